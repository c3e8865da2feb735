import QtQuick
import QtQuick.Controls
import app.lib 1.0

// The order the list is shown and played in. The folders' order is the list's own (as the
// folders give it, with moves by hand); the others sort it, and leave that order to come back.
ComboBox {
    id: chooser
    required property var player
    implicitHeight: 48
    textRole: "text"
    valueRole: "key"
    model: [
        { key: TrackSorter.FolderOrder, text: qsTr("Folders' order") },
        { key: TrackSorter.Title, text: qsTr("Title") },
        { key: TrackSorter.Artist, text: qsTr("Artist") },
        { key: TrackSorter.Album, text: qsTr("Album") },
        { key: TrackSorter.Length, text: qsTr("Length") }
    ]
    // The choices are in the keys' own order.
    currentIndex: player.sortKey
    onActivated: player.sortBy(currentValue)
    // Each choice a finger's height, as every other control.
    delegate: ItemDelegate {
        required property var modelData
        required property int index
        width: chooser.width
        implicitHeight: 48
        text: modelData.text
        highlighted: chooser.highlightedIndex === index
        font.bold: chooser.currentIndex === index
    }
    Accessible.name: qsTr("Sort by")
    ToolTip.visible: hovered
    ToolTip.delay: 500
    ToolTip.text: qsTr("Sort by (Ctrl+Shift+S)")
}
