import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "tracks.js" as Tracks

// The header above the first row of a folder in the list: the folder's picture and name, the
// artist and album when all its tracks agree, how many tracks and how long. A tap plays the
// folder from there.
Rectangle {
    id: header
    objectName: "folderHeader"
    // {folder, name, first, count, duration, artist, album} of the run, or null.
    property var run: null
    property string cover: ""
    signal playRequested()
    signal menuRequested()
    height: 56
    color: palette.alternateBase
    Accessible.role: Accessible.Button
    Accessible.name: run ? qsTr("Play the folder %1").arg(run.name) : ""

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        spacing: 12
        Item {
            Layout.preferredWidth: 40
            Layout.preferredHeight: 40
            Image {
                id: picture
                anchors.fill: parent
                source: header.cover
                visible: status === Image.Ready
                sourceSize: Qt.size(80, 80)
                asynchronous: true
                fillMode: Image.PreserveAspectCrop
            }
            FolderIcon {
                anchors.centerIn: parent
                visible: !picture.visible
                color: header.palette.windowText
                opacity: 0.5
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                objectName: "folderHeaderName"
                Layout.fillWidth: true
                text: header.run ? header.run.name : ""
                font.bold: true
                elide: Text.ElideMiddle
            }
            Label {
                objectName: "folderHeaderDetails"
                Layout.fillWidth: true
                opacity: 0.7
                font.pixelSize: 12
                elide: Text.ElideRight
                text: {
                    var run = header.run
                    if (!run)
                        return ""
                    var parts = [run.artist, run.album].filter(function (s) { return s.length > 0 })
                    parts.push(qsTr("%n track(s)", "", run.count))
                    if (run.duration > 0)
                        parts.push(Tracks.formatTime(run.duration))
                    return parts.join(" \u00B7 ")
                }
            }
        }
    }
    MouseArea {
        anchors.fill: parent
        onClicked: header.playRequested()
        onPressAndHold: header.menuRequested()
    }
}
