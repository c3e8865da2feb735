import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "tracks.js" as Tracks

// Position, the play buttons, shuffle, repeat and volume.
ColumnLayout {
    id: bar
    required property var player
    // The smallest touch target: about 9 mm on a phone.
    readonly property int fingerSize: 48
    spacing: 0
    // Streams and files whose length is not known yet show an empty bar and "-:--", not a
    // full bar at 0:00.
    readonly property bool lengthKnown: player.duration > 0

    RowLayout {
        Layout.fillWidth: true
        Layout.leftMargin: 8
        Layout.rightMargin: 8
        Label { objectName: "positionLabel"; text: Tracks.formatTime(bar.player.shownPosition) }
        Slider {
            id: seekSlider
            objectName: "seekSlider"
            Layout.fillWidth: true
            Layout.preferredHeight: bar.fingerSize
            from: 0
            to: Math.max(1, bar.player.duration)
            enabled: bar.player.currentIndex >= 0
            // Bound to `to` as well: a value set before the duration is known was clamped.
            value: pressed ? value : (bar.lengthKnown ? Math.min(bar.player.shownPosition, to) : 0)
            onMoved: bar.player.seek(value)
            Accessible.name: qsTr("Position")
        }
        Label {
            objectName: "lengthLabel"
            text: bar.lengthKnown ? Tracks.formatTime(bar.player.duration) : "-:--"
        }
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.leftMargin: 8
        Layout.rightMargin: 8
        spacing: 4

        ToolButton {
            Layout.minimumWidth: bar.fingerSize
            Layout.minimumHeight: bar.fingerSize
            objectName: "shuffleButton"
            text: "\u21C4"
            checkable: true
            checked: bar.player.shuffle
            onClicked: bar.player.setShuffle(checked)
            ToolTip.visible: hovered
            ToolTip.text: qsTr("Shuffle")
            Accessible.name: qsTr("Shuffle")
        }
        Item { Layout.fillWidth: true }
        ToolButton {
            Layout.minimumWidth: bar.fingerSize
            Layout.minimumHeight: bar.fingerSize
            text: "\u25C0\u25C0"
            font.pixelSize: 22
            onClicked: bar.player.previous()
            ToolTip.visible: hovered
            ToolTip.text: qsTr("Previous")
            Accessible.name: qsTr("Previous")
        }
        RoundButton {
            objectName: "playButton"
            text: bar.player.playing ? "\u275A\u275A" : "\u25B6"
            font.pixelSize: 26
            implicitWidth: 64
            implicitHeight: 64
            highlighted: true
            onClicked: bar.player.togglePlay()
            Accessible.name: bar.player.playing ? qsTr("Pause") : qsTr("Play")
        }
        ToolButton {
            Layout.minimumWidth: bar.fingerSize
            Layout.minimumHeight: bar.fingerSize
            text: "\u25B6\u25B6"
            font.pixelSize: 22
            onClicked: bar.player.next()
            ToolTip.visible: hovered
            ToolTip.text: qsTr("Next")
            Accessible.name: qsTr("Next")
        }
        Item { Layout.fillWidth: true }
        ToolButton {
            Layout.minimumWidth: bar.fingerSize
            Layout.minimumHeight: bar.fingerSize
            objectName: "repeatButton"
            text: bar.player.repeatMode === Tracks.RepeatOne ? "\u21BB1" : "\u21BB"
            checked: bar.player.repeatMode !== Tracks.RepeatOff
            onClicked: bar.player.cycleRepeat()
            ToolTip.visible: hovered
            ToolTip.text: bar.player.repeatMode === Tracks.RepeatOne ? qsTr("Repeat one")
                        : bar.player.repeatMode === Tracks.RepeatAll ? qsTr("Repeat all") : qsTr("Repeat off")
            Accessible.name: ToolTip.text
        }
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.leftMargin: 8
        Layout.rightMargin: 8
        Label { text: qsTr("Volume") }
        Slider {
            objectName: "volumeSlider"
            Layout.fillWidth: true
            Layout.preferredHeight: bar.fingerSize
            from: 0
            to: 1
            value: bar.player.volume
            onMoved: bar.player.setVolume(value)
            Accessible.name: qsTr("Volume")
        }
    }
}
