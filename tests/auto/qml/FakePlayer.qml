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
