import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The playing track's picture and names.
Item {
    id: panel
    required property var player
    property bool large: true
    // What the engine hears of the playing track (AudioEngine's trackDetails).
    readonly property var details: player && player.mediaPlayer ? player.mediaPlayer.trackDetails : ({})
    // The narrow panel leaves the channels to the dialog, so that the gain still fits 360 px.
    readonly property string detailsLine: detailsDialog.summary(details, !large)

    function showDetails() {
        var scanner = player.loudnessScanner
        detailsDialog.loudness = scanner && player.currentPath ? scanner.loudnessDetails(player.currentPath) : ({})
        detailsDialog.open()
    }

    TrackDetailsDialog {
        id: detailsDialog
        details: panel.details
        trackTitle: panel.player.currentTitle
        artist: panel.player.currentArtist
        album: panel.player.currentAlbum
        path: panel.player.currentPath
    }

    Shortcut {
        sequence: "Ctrl+I"
        enabled: panel.detailsLine.length > 0
        onActivated: panel.showDetails()
    }

    component DetailsButton: ToolButton {
        objectName: "trackDetailsButton"
        implicitWidth: 48
        implicitHeight: 48
        focusPolicy: Qt.StrongFocus
        enabled: panel.detailsLine.length > 0
        Accessible.name: qsTr("Track details")
        ToolTip.visible: hovered
        ToolTip.text: qsTr("Track details (Ctrl+I)")
        onClicked: panel.showDetails()
        contentItem: Item {
            Rectangle {
                anchors.centerIn: parent
                width: 24
                height: 24
                radius: 12
                color: "transparent"
                border.color: parent.parent.palette.buttonText
                border.width: 2
                opacity: parent.parent.enabled ? 0.8 : 0.3
                Label {
                    anchors.centerIn: parent
                    text: "i"
                    font.bold: true
                    font.pixelSize: 15
                }
            }
        }
    }

    // A finger swiped across the panel: to the left for the next track, to the right for the
    // previous one. Mostly sideways and at least this far, so that a tap or a slip does nothing.
    MouseArea {
        objectName: "nowPlayingSwipe"
        anchors.fill: parent
        readonly property real threshold: Math.min(96, width / 5)
        property point start
        onPressed: function (mouse) { start = Qt.point(mouse.x, mouse.y) }
        onReleased: function (mouse) {
            var dx = mouse.x - start.x
            // A tap shows what the track is.
            if (Math.abs(dx) < 16 && Math.abs(mouse.y - start.y) < 16) {
                if (panel.detailsLine.length > 0)
                    panel.showDetails()
                return
            }
            if (Math.abs(dx) < threshold || Math.abs(dx) < 2 * Math.abs(mouse.y - start.y))
                return
            if (dx < 0)
                panel.player.next()
            else
                panel.player.previous()
        }
    }

    GridLayout {
        anchors.fill: parent
        anchors.margins: 8
        columns: panel.large ? 1 : 2
        columnSpacing: 12

        Rectangle {
            Layout.preferredWidth: panel.large ? parent.width : 80
            Layout.preferredHeight: Layout.preferredWidth
            Layout.alignment: Qt.AlignTop
            color: "#2d2f33"
            radius: 6
            Image {
                id: art
                objectName: "artImage"
                anchors.fill: parent
                anchors.margins: 2
                fillMode: Image.PreserveAspectFit
                asynchronous: true
                // One picture at a time is shown; keeping old ones in the cache gains nothing.
                cache: false
                source: panel.player.artUrl
                // Decoded at about the size shown (twice that, for dense screens): in the narrow
                // panel's 80-pixel square a 512-pixel picture held 1 MiB for nothing.
                sourceSize.width: panel.large ? 512 : 160
                sourceSize.height: panel.large ? 512 : 160
            }
            Label {
                anchors.centerIn: parent
                visible: art.status !== Image.Ready
                text: "\u266B"
                color: "#9aa0a6"
                font.pixelSize: parent.height * 0.4
            }
        }

        ColumnLayout {
            id: info
            Layout.fillWidth: true
            Layout.alignment: panel.large ? Qt.AlignTop : Qt.AlignVCenter
            spacing: 2
            Label {
                objectName: "titleLabel"
                Layout.fillWidth: true
                text: panel.player.currentTitle.length > 0 ? panel.player.currentTitle : qsTr("Nothing playing")
                font.pixelSize: 20
                font.bold: true
                elide: Text.ElideRight
            }
            Label {
                Layout.fillWidth: true
                text: panel.player.currentArtist
                visible: text.length > 0
                elide: Text.ElideRight
            }
            Label {
                Layout.fillWidth: true
                // The album, with the year and the genre where the tags give them.
                text: [panel.player.currentAlbum, panel.details.year ? String(panel.details.year) : "",
                       panel.details.genre || ""].filter(function (part) { return part.length > 0 }).join(" \u00b7 ")
                visible: text.length > 0
                opacity: 0.7
                elide: Text.ElideRight
            }
            RowLayout {
                Layout.fillWidth: true
                visible: panel.detailsLine.length > 0
                spacing: 0
                Label {
                    objectName: "trackDetailsLine"
                    Layout.fillWidth: true
                    text: panel.detailsLine
                    font.pixelSize: panel.large ? 12 : 11
                    opacity: 0.7
                    elide: Text.ElideRight
                }
                DetailsButton { visible: panel.large }
            }
        }

    }
}
