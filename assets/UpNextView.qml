import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The tracks queued to play next, apart from the list: each can move up or down, leave the
// queue, or play now. Keys: Up/Down choose, Ctrl+Up/Ctrl+Down move the chosen one, Delete
// takes it out, Enter plays it.
FocusScope {
    id: view
    property var player: null
    readonly property var queue: player ? player.upNext : null
    readonly property int count: queue ? queue.count : 0

    // Moves the entry and keeps the keyboard on it.
    function move(from, to) {
        if (to < 0 || to >= count || !player.moveQueued(from, to))
            return
        entries.currentIndex = to
    }

    function remove(index) {
        if (index < 0 || index >= count)
            return
        player.removeQueued(index)
        entries.currentIndex = Math.min(index, count - 1)
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Label {
                Layout.fillWidth: true
                text: qsTr("%n track(s) play before the list goes on", "", view.count)
                visible: view.count > 0
                elide: Text.ElideRight
                opacity: 0.7
            }
            Button {
                objectName: "clearQueue"
                text: qsTr("Clear")
                visible: view.count > 0
                implicitHeight: 48
                flat: true
                onClicked: view.player.clearQueue()
            }
        }

        ListView {
            id: entries
            objectName: "upNextEntries"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            focus: true
            model: view.queue
            keyNavigationEnabled: true
            ScrollBar.vertical: ScrollBar {}

            Keys.onPressed: function (event) {
                var at = entries.currentIndex
                if (at < 0)
                    return
                if ((event.key === Qt.Key_Up || event.key === Qt.Key_Down) && (event.modifiers & Qt.ControlModifier)) {
                    view.move(at, at + (event.key === Qt.Key_Up ? -1 : 1))
                    event.accepted = true
                } else if (event.key === Qt.Key_Delete) {
                    view.remove(at)
                    event.accepted = true
                } else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                    view.player.playQueued(at)
                    event.accepted = true
                }
            }

            delegate: ItemDelegate {
                id: entry
                required property int index
                required property string title
                required property string artist
                width: ListView.view.width
                implicitHeight: Math.max(48, implicitContentHeight + 2 * padding)
                focusPolicy: Qt.NoFocus
                readonly property bool listRow: true
                onClicked: {
                    ListView.view.currentIndex = index
                    ListView.view.forceActiveFocus()
                    view.player.playQueued(index)
                }
                contentItem: RowLayout {
                    spacing: 0
                    Column {
                        Layout.fillWidth: true
                        Label {
                            width: parent.width
                            text: (entry.index + 1) + ". " + entry.title
                            elide: Text.ElideRight
                        }
                        Label {
                            width: parent.width
                            text: entry.artist
                            visible: text.length > 0
                            opacity: 0.7
                            font.pixelSize: 12
                            elide: Text.ElideRight
                        }
                    }
                    ToolButton {
                        objectName: "moveUp"
                        text: "\u25B2"
                        implicitWidth: 48
                        implicitHeight: 48
                        enabled: entry.index > 0
                        Accessible.name: qsTr("Move up")
                        onClicked: view.move(entry.index, entry.index - 1)
                    }
                    ToolButton {
                        objectName: "moveDown"
                        text: "\u25BC"
                        implicitWidth: 48
                        implicitHeight: 48
                        enabled: entry.index < view.count - 1
                        Accessible.name: qsTr("Move down")
                        onClicked: view.move(entry.index, entry.index + 1)
                    }
                    ToolButton {
                        objectName: "removeQueued"
                        text: "\u2715"
                        implicitWidth: 48
                        implicitHeight: 48
                        Accessible.name: qsTr("Remove from the queue")
                        onClicked: view.remove(entry.index)
                    }
                }
                // The keyboard's row, while the queue has the focus.
                Rectangle {
                    anchors.fill: parent
                    visible: entry.ListView.isCurrentItem && entries.activeFocus
                    color: "transparent"
                    border.width: 2
                    border.color: entry.palette.windowText
                }
            }
        }
    }

    Label {
        anchors.centerIn: parent
        width: parent.width - 32
        visible: view.count === 0
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        opacity: 0.7
        text: qsTr("Nothing queued. \"Play next\" and \"Add to queue\" in the menu of a track or a folder put tracks here; they play before the list goes on.")
    }
}
