import QtQuick
import app.lib 1.0

// The controller's calls that the views use, over a real list model; play and playNext do
// what the play queue does to the rows, and every call is noted.
QtObject {
    id: player
    property TrackListModel model: TrackListModel {}
    property var folders: []
    property var endings: [".mp3"]
    property int currentIndex: -1
    property bool collecting: false
    property var calls: []
    property var messages: []

    function note(call) { calls = calls.concat([call]) }
    function play(row) { note("play " + row); currentIndex = row }
    function playNext(row) {
        note("playNext " + row)
        if (row < 0 || row >= model.count || row === currentIndex)
            return
        var to = currentIndex < 0 ? 0 : row < currentIndex ? currentIndex : currentIndex + 1
        model.move(row, to, 1)
        if (row < currentIndex && to >= currentIndex)
            --currentIndex
    }
    function removeTrack(row) { note("remove " + row) }
    readonly property bool rowsMovable: model.sortKey === TrackSorter.FolderOrder
    function sortBy(key) { model.sortKey = key }
    function moveRow(from, to) {
        note("moveRow " + from + " " + to)
        if (!rowsMovable)
            return false
        model.move(from, to, 1)
        return true
    }
    function addFolder(path) { note("addFolder " + path); return true }
    function addTrack(path, name) { note("addTrack " + path); return -1 }
    function indexOfFile(path) { return model.indexOfPath(path) }
    function say(text) { messages = messages.concat([text]) }
    function paths() {
        var result = []
        for (var i = 0; i < model.count; ++i)
            result.push(model.pathAt(i))
        return result
    }
}
