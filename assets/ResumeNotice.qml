import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "tracks.js" as Tracks

// Tells that a folder went on where it had stopped ("Continuing at 12:34 of Chapter 7"), with
// Start over to play the folder from its beginning instead. It shows for a while after each
// resume, longer while the pointer or the keys are on it; Start over takes a tap, Tab and
// Enter, or Ctrl+Home while the notice is up; Escape closes it.
Rectangle {
    id: notice
    objectName: "resumeNotice"
    required property var player
    // How long the notice stays up, in ms.
    property int showTime: 8000
    property string folder: ""
    property string title: ""
    property real position: 0
    readonly property string text: qsTr("Continuing at %1 of %2").arg(Tracks.formatTime(position)).arg(title)

    implicitWidth: row.implicitWidth + 24
    implicitHeight: Math.max(48, row.implicitHeight) + 16
    radius: 8
    color: "#323639"
    visible: false

    function show(folder, title, position) {
        notice.folder = folder
        notice.title = title
        notice.position = position
        visible = true
        hideTimer.restart()
    }
    function hide() {
        visible = false
        hideTimer.stop()
    }
    function startOver() {
        hide()
        player.startOverFolder(folder)
    }

    Connections {
        target: notice.player
        function onFolderResumed(folder, title, position) { notice.show(folder, title, position) }
    }
    Timer {
        id: hideTimer
        interval: notice.showTime
        onTriggered: {
            if (startOverButton.activeFocus || hover.hovered)
                restart()
            else
                notice.hide()
        }
    }
    HoverHandler { id: hover }
    Shortcut {
        sequence: "Ctrl+Home"
        enabled: notice.visible
        onActivated: notice.startOver()
    }

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        spacing: 12
        Label {
            objectName: "resumeNoticeText"
            Layout.fillWidth: true
            text: notice.text
            wrapMode: Text.Wrap
            color: "white"
        }
        Button {
            id: startOverButton
            objectName: "resumeStartOver"
            text: qsTr("Start over")
            implicitHeight: 48
            Layout.minimumWidth: 48
            activeFocusOnTab: true
            Accessible.name: qsTr("Start the folder over")
            ToolTip.visible: hovered
            ToolTip.text: qsTr("Play the folder from its beginning (Ctrl+Home)")
            ToolTip.delay: 500
            onClicked: notice.startOver()
            Keys.onReturnPressed: notice.startOver()
            Keys.onEnterPressed: notice.startOver()
            Keys.onEscapePressed: notice.hide()
        }
    }
}
