import QtQuick
import app.lib 1.0

// The controller's calls that the views use, over a real list model and a real play queue;
// every call is noted.
QtObject {
    id: player
    property TrackListModel model: TrackListModel {}
    property PlayQueue queue: PlayQueue { model: player.model }
    readonly property var upNext: queue.upNext
    property var folders: []
    property var endings: [".mp3"]
    property int currentIndex: -1
    property bool collecting: false
    property var calls: []
    property var messages: []

    function note(call) { calls = calls.concat([call]) }
    function play(row) { note("play " + row); currentIndex = row }
    // Resume by folder: the folders listened to before, by path, as {title, position, fraction}.
    property var started: ({})
    property int resumeRevision: 0
    signal folderResumed(string folder, string title, real position)
    function resumeFolder(path) {
        note("resumeFolder " + path)
        return started[path] !== undefined
    }
    function playFolderFrom(row) { note("playFolderFrom " + row); currentIndex = row }
    function startOverFolder(path) { note("startOver " + path) }
    function folderProgress(path) { return started[path] || {} }
    function playNext(row) { playRowsNext([row]) }
    function addToQueue(row) { queueRows([row]) }
    function playRowsNext(rows) { note("playNext " + rows.join(",")); queue.upNext.playNext(rows) }
    function queueRows(rows) { note("queue " + rows.join(",")); queue.upNext.add(rows) }
    function moveQueued(from, to) { return queue.upNext.move(from, to) }
    function removeQueued(index) { queue.upNext.remove(index) }
    function clearQueue() { queue.upNext.clear() }
    function playQueued(index) {
        var row = queue.upNext.rowAt(index)
        if (index > 0)
            queue.upNext.move(index, 0)
        note("start " + row)
        queue.start(row)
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
