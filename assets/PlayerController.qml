import QtQuick
import bb.multimedia 1.0
import app.lib 1.0
import "tracks.js" as Tracks

// The player as the views see it: the track list, playback, play order, play lists, metadata,
// folder pictures, phone calls and what survives a restart. The logic lives in the C++ parts
// below (LibraryFeed, PlayQueue, QueuePlayer, PlayerSession, PlayListFiles); this document wires
// them together, gives the views their properties and calls, and turns reports into messages.
Item {
    id: controller

    // The scene bridge (ApplicationUI) and its settings store.
    property var bridge: null
    property var store: bridge ? bridge.settings() : null
    property alias keyPrefix: session.keyPrefix

    readonly property alias model: trackModel
    readonly property alias mediaPlayer: media
    // The background loudness measuring: what it knows of a file, and how far it has come.
    readonly property alias loudnessScanner: scanner
    property alias folders: feed.folders
    // The list follows changes in the chosen folders on disk (kept with the settings).
    property alias liveFolders: feed.liveFolders
    property alias endings: session.endings
    // The play order lives in the queue; these are its face for the views and the tests.
    property alias currentIndex: queue.currentIndex
    property alias shuffle: queue.shuffle
    property alias repeatMode: queue.repeatMode
    property alias shuffleOrder: queue.shuffleOrder
    property alias history: queue.history
    // The tracks queued to play next, apart from the list (UpNextQueue: path, title, artist, row).
    readonly property var upNext: queue.upNext
    // The order the list is shown and played in (a TrackSorter key; kept with the settings).
    readonly property alias sortKey: trackModel.sortKey
    // Rows are moved by hand in the list's own order only: a sorted list puts them back.
    readonly property bool rowsMovable: trackModel.sortKey === TrackSorter.FolderOrder
    // Playback settings. The output device is the user's choice, kept even while that device
    // is away; the engine's outputDevice says which output is in use.
    property alias outputDevice: session.outputDevice
    property alias replayGainMode: session.replayGainMode
    property alias replayGainPreamp: session.replayGainPreamp
    property alias replayGainFallback: session.replayGainFallback
    readonly property real gainLimit: 15
    property alias volume: media.volume
    readonly property int position: media.position
    // The engine's length once it knows it; before that (a track restored paused at its place)
    // the length its row was given, so that the seek bar shows the place within it.
    readonly property int duration: media.duration > 0 ? media.duration : currentLength
    property int currentLength: 0
    // Where the track stands for the user: a restored position counts before playback seeks to it.
    readonly property int shownPosition: pendingPosition > 0 ? pendingPosition : media.position
    readonly property bool playing: media.playbackState === AudioEngine.PlayingState

    // What plays now, for the views and the cover.
    property string currentTitle: ""
    property string currentArtist: ""
    property string currentAlbum: ""
    property string currentPath: ""
    property string artUrl: ""

    property string message: ""
    property int messageSerial: 0
    property alias lastListPath: session.lastListPath

    readonly property alias resumeAfterCall: player.resumeAfterCall
    // Playback's state lives in the player below; these are its face for the views and tests.
    property alias pendingPosition: player.pendingPosition
    readonly property alias failuresInRow: player.failuresInRow
    // The metadata resolver, asked of the bridge when first needed (see LibraryFeed).
    property alias resolver: feed.resolver
    readonly property alias restoring: session.restoring
    // The collection under the chosen folders runs in the background; collectedCount counts
    // the rows it has brought so far, for the views to show while it runs.
    readonly property alias collecting: feed.collecting
    readonly property alias collectedCount: feed.collectedCount
    // The current track, playing on, while the new list has not brought its row yet.
    property alias keptPath: player.keptPath
    // What played before the last quit, { path, position }, while a collection that replaced
    // the list being restored has not brought its row yet (see PlayerSession).
    readonly property alias restoreWhenCollected: session.restoreWhenCollected
    // A second start hands its items over one message each: messages that follow each other
    // within handOverGap ms are one hand-over, whose first item plays.
    property alias handOverGap: feed.handOverGap
    // The last track played to its end and nothing followed: Play starts over.
    property alias listEnded: player.listEnded

    signal listChanged()
    // A folder went on where it had stopped (see FolderResume): at position ms of the track titled.
    signal folderResumed(string folder, string title, real position)

    function say(text) {
        message = text
        messageSerial += 1
        console.log("player:", text)
    }

    // ---- list ------------------------------------------------------------------------------

    // The folders, their collection and the labels live in the feed; what plays follows here.
    function chooseFolders(paths) { feed.chooseFolders(paths) }
    // Returns whether the folder was added: not when the chosen ones hold all of it already.
    function addFolder(path) { return feed.addFolder(path) }
    function coversFolder(path) { return feed.coversFolder(path) }
    function removeFolder(path) { feed.removeFolder(path) }
    function collect() { feed.reload() }
    function cancelCollection() { feed.cancel() }

    LibraryFeed {
        id: feed
        model: trackModel
        bridge: controller.bridge
        endings: session.endings
        currentRow: controller.currentIndex
        queue: queue
        onFoldersChanged: controller.saveSettings()
        onLiveFoldersChanged: controller.saveSettings()
        onFolderAway: function (folder, tracks) {
            controller.say(qsTr("%1 is gone: its %n track(s) stay in the list until it is back", "", tracks).arg(folder))
        }
        onFolderCovered: function (path) { controller.say(qsTr("%1 is already in the list").arg(path)) }
        // What plays follows the collection, and a list given whole, in the session.
        onCurrentLabelled: controller.refreshCurrent()
        // At the end of the list the new track may be the next one.
        onTrackAppended: if (controller.currentIndex >= 0) controller.queueNext()
        onPlayRequested: function (row) { controller.play(row) }
        onListRequested: function (path) { controller.loadList(path) }
        onCannotOpen: function (item) {
            controller.say(qsTr("Cannot open %1: it is no folder, audio file or play list").arg(item))
        }
        onNamesLeftOut: function (count) {
            controller.say(qsTr("%n file(s) or folder(s) with names in another encoding were left out", "", count))
        }
    }

    // A list given whole replaces the rows; what played stops.
    function setRows(rows) {
        feed.replaceRows(rows)
    }

    // Every row as a plain object, in order.
    function rows() {
        return trackModel.rows()
    }

    function appendTrack(path, name) {
        feed.appendTrack(String(path), String(name || Tracks.fileName(path)))
    }

    // ---- the queue -------------------------------------------------------------------------

    // Queues rows' tracks, in the order given: to play right after the current track (ahead
    // of what is queued), or after what is queued. The list stays as it is.
    function playNext(index) { playRowsNext([index]) }
    function addToQueue(index) { queueRows([index]) }
    function playRowsNext(rows) { queue.upNext.playNext(validRows(rows)) }
    function queueRows(rows) { queue.upNext.add(validRows(rows)) }
    function validRows(rows) {
        return rows.filter(function (row) { return row >= 0 && row < trackModel.count })
    }
    function moveQueued(from, to) { return queue.upNext.move(from, to) }
    function removeQueued(index) { queue.upNext.remove(index) }
    function clearQueue() { queue.upNext.clear() }
    // Plays a queued track now; it leaves the queue as it starts.
    function playQueued(index) {
        var row = queue.upNext.rowAt(index)
        if (row < 0)
            return
        if (index > 0)
            queue.upNext.move(index, 0)
        player.start(row)
    }

    function sortBy(key) { trackModel.sortKey = key }

    // Moves a row to another place by hand (a drag, or Ctrl+Up/Down); false when it did not
    // move. A sorted list has no place of the user's to keep it at: it says so.
    function moveRow(from, to) {
        if (!rowsMovable) {
            say(qsTr("Rows can be moved in the folders' order only"))
            return false
        }
        if (from < 0 || to < 0 || from >= trackModel.count || to >= trackModel.count || from === to)
            return false
        trackModel.move(from, to, 1)
        rowsRearranged()
        return true
    }

    // Takes a row out of the list; taking the current track out stops it.
    function removeTrack(index) {
        if (!player.remove(index))
            return
        refreshCurrent()
        rowsRearranged()
    }

    // Rows changed places: the resolver's pending reports name the old places, so it starts
    // afresh with the unresolved rows where they stand now.
    function rowsRearranged() {
        queueNext()
        resolvePending()
        listChanged()
        saveStateLater()
    }

    // The file's canonical path (links resolved), or the path itself where there is none.
    function canonicalFile(path) { return feed.canonicalFile(String(path)) }
    // The first row under the folder, as given or with its links resolved, or -1.
    function firstRowUnder(folder) { return feed.firstRowUnder(folder) }
    // The first row that holds the file, or -1.
    function indexOfFile(path) { return feed.indexOfFile(String(path)) }

    // The rows whose title, artist, album or file name hold every word of text, ignoring case
    // and accents; at most limit of them, in list order.
    function findRows(text, limit) {
        return trackModel.findRows(text, limit)
    }

    // A file picked from outside the list (a search hit): the row that already holds it, or
    // a new one at the end. Returns the row.
    function addTrack(path, name) { return feed.addTrack(String(path), String(name)) }

    // ---- metadata --------------------------------------------------------------------------

    // Hands every unresolved row to the resolver afresh; the feed numbers them as the model.
    function resolvePending() { feed.resolvePending() }
    function onTrackMetaDataResolved(index, path, meta_data) { feed.onTrackMetaDataResolved(index, path, meta_data) }

    // ---- playback --------------------------------------------------------------------------

    // Playback goes through the player (QueuePlayer), which alone decides what plays next.
    function play(index) { player.play(index) }
    function start(index) { player.start(index) }
    function load(index) { player.load(index) }
    function resume() { player.resume() }
    function togglePlay() { player.togglePlay() }
    function startOver() { player.startOver() }
    function pause() { player.pause() }
    function stopPlayback() { player.stopPlayback() }
    function stop() { player.stop() }

    function seek(ms) { player.seek(ms) }
    // From where the track stands for the user (shownPosition).
    function seekBy(ms) { player.seekBy(ms) }

    // The playback settings are checked, kept and saved by the session.
    function setVolume(value) { session.useVolume(value) }
    function setOutputDevice(id) { session.useOutputDevice(id || "") }
    function setReplayGainMode(mode) { session.useReplayGainMode(mode) }
    function setReplayGainPreamp(decibels) { session.useReplayGainPreamp(decibels) }
    function setReplayGainFallback(decibels) { session.useReplayGainFallback(decibels) }

    function setShuffle(on) {
        shuffle = on
        queue.reshuffle()
        queueNext()
        saveSettings()
    }

    function cycleRepeat() {
        setRepeatMode((repeatMode + 1) % 3)
    }

    function setRepeatMode(mode) {
        repeatMode = mode
        saveSettings()
        queueNext()
    }

    // The play order's answers, for the views and the tests (see PlayQueue).
    function followingIndex(wrap) { return queue.following(wrap) }
    function upcomingIndex(from) { return queue.upcoming(from) }
    function playableFrom(index, step) { return queue.playableFrom(index, step) }
    function previousIndex() { return queue.previous() }
    function rowOfUrl(url) { return queue.rowOfUrl(url) }

    // Brings the engine's queued track in line with the play order after it, or the list,
    // changed.
    function queueNext() {
        player.queueNext()
    }

    function next() {
        player.next()
    }

    function previous() {
        player.previous()
    }

    function refreshCurrent() {
        // A track that plays on outside a new list keeps what it showed.
        if (currentIndex < 0 && keptPath.length > 0 && keptPath === currentPath)
            return
        if (currentIndex < 0 || currentIndex >= trackModel.count) {
            currentTitle = ""; currentArtist = ""; currentAlbum = ""; currentPath = ""; artUrl = ""
            currentLength = 0
            return
        }
        var row = trackModel.get(currentIndex)
        currentTitle = Tracks.displayTitle(row)
        currentLength = Math.max(0, row.duration || 0)
        currentArtist = row.artist
        currentAlbum = row.album
        if (currentPath !== row.path) {
            currentPath = row.path
            artUrl = folderCover(row.path)
        }
    }

    // The track's own picture, when its file carries one, wins over the folder's.
    function useEmbeddedArt(metaData) {
        var picture = metaData.coverArtImage
        // Its own bytes go with it, so that a file made of it keeps them as they are.
        var url = picture ? String(ArtworkStore.put(picture, metaData.coverArtData)) : ""
        if (url.length > 0)
            artUrl = url
    }

    // The folder's own picture beside a track, or "".
    function folderCover(path) {
        if (!bridge || Tracks.hasScheme(path))
            return ""
        var entries = bridge.getDirContent(Tracks.segments(Tracks.folderOf(path)), [".jpg", ".png"])
        var found = Tracks.pickCover(entries)
        return found ? Tracks.toUrl(found) : ""
    }

    // ---- resume by folder ------------------------------------------------------------------

    // Where folders go on where they stopped: 0 automatic (long tracks), 1 always, 2 never.
    readonly property alias resumeFolders: session.resumeFolders
    // Goes up when a folder's place changed: the views ask folderProgress() again.
    readonly property alias resumeRevision: folderResume.revision
    function setResumeFolders(mode) { session.useResumeFolders(mode) }
    // Plays the folder where it stopped; false (nothing played) when no place is kept for it.
    function resumeFolder(path) { return folderResume.resumeFolder(String(path)) }
    // Plays the folder of the row: where it stopped, else from that row.
    function playFolderFrom(row) {
        if (!folderResume.resumeFolder(Tracks.folderOf(trackModel.pathAt(row))))
            play(row)
    }
    function startOverFolder(path) { folderResume.startOver(String(path)) }
    // {title, position, fraction} of a started folder, or an empty object.
    function folderProgress(path) { return folderResume.progress(String(path)) }

    FolderResume {
        id: folderResume
        model: trackModel
        queue: queue
        player: player
        engine: media
        mode: session.resumeFolders
        collecting: controller.collecting || controller.pendingRestore || controller.restoring
        onResumed: function (folder, title, position) { controller.folderResumed(folder, title, position) }
    }

    // ---- play lists ------------------------------------------------------------------------

    // Play-list files are read and written by PlayListFiles; a list read in replaces the rows.
    function saveList(path) { return listFiles.save(String(path)) }
    function loadList(path) { return listFiles.load(String(path)) }

    // ---- opened from outside --------------------------------------------------------------

    // What the user handed the program (paths or file URLs, from a file manager, the command
    // line or a second start), see LibraryFeed: folders join the chosen ones, files are added,
    // a play list is opened (loadList), and the first of them plays.
    function openItems(items) { feed.openItems(items) }
    // One message of a second start (the media controls' OpenUri).
    function openHandedOver(items) { feed.openHandedOver(items) }

    // ---- phone calls -----------------------------------------------------------------------

    // What plays pauses for a call and goes on after it (see QueuePlayer).
    function onPhoneActivity(active) { player.phoneActivity(active) }

    Connections {
        target: controller.bridge
        ignoreUnknownSignals: true
        function onPhoneActivityChanged(phone_active) { controller.onPhoneActivity(phone_active) }
    }

    // ---- settings --------------------------------------------------------------------------

    // The settings, the saved list and the place in it, and the way back to them at a start,
    // are the session's (PlayerSession).
    function key(name) { return keyPrefix + name }
    function saveSettings() { session.saveSettings() }
    function saveState() { session.saveState() }
    function saveAll() {
        session.saveAll()
        folderResume.save()
    }
    function saveStateLater() { session.saveStateLater() }
    function saveSettingsLater() { session.saveSettingsLater() }
    function restore() { session.restore() }

    // A long saved list is still coming in: what played is made current once it is all there.
    readonly property alias pendingRestore: session.pendingRestore
    // The last start ended while folders were being collected: they are collected again.
    readonly property alias collectAgain: session.collectAgain

    PlayerSession {
        id: session
        store: controller.store
        model: trackModel
        queue: queue
        player: player
        feed: feed
        engine: media
        playing: controller.playing
        onCurrentChanged: controller.refreshCurrent()
        onListChanged: controller.listChanged()
        onMessage: function (text) { controller.say(text) }
    }

    PlayListFiles {
        id: listFiles
        bridge: controller.bridge
        model: trackModel
        feed: feed
        onUsed: function (path) {
            controller.lastListPath = path
            controller.saveSettings()
        }
        onMessage: function (text) { controller.say(text) }
    }

    Component.onCompleted: restore()
    Component.onDestruction: saveAll()
    // At quit the bridge, and with it the store, is gone before this object: save while
    // both are still there.
    Connections {
        target: Qt.application
        function onAboutToQuit() { controller.saveAll() }
    }

    TrackListModel {
        id: trackModel
        // Sorted: the queue follows by itself; the resolver's pending reports name the old places.
        onReordered: {
            controller.resolvePending()
            controller.listChanged()
            controller.saveStateLater()
        }
    }

    PlayQueue {
        id: queue
        model: trackModel
        engine: media
    }

    // Measures the loudness of tracks without gain tags for the engine, while no collection runs.
    LoudnessScanner {
        id: scanner
        model: trackModel
        engine: media
        paused: controller.collecting
    }

    QueuePlayer {
        id: player
        queue: queue
        engine: media
        collecting: controller.collecting
        onTrackChanged: controller.refreshCurrent()
        onSaveRequested: function (now) {
            if (now)
                controller.saveState()
            else
                controller.saveStateLater()
        }
        onMessage: function (text) { controller.say(text) }
    }

    AudioEngine {
        id: media
        volume: 0.8
        replayGainMode: session.replayGainMode
        replayGainPreamp: session.replayGainPreamp
        replayGainFallback: session.replayGainFallback

        // The player answers the engine's reports on the tracks (see QueuePlayer).
        onPlaybackStateChanged: controller.saveStateLater()
        onMetaDataChanged: controller.useEmbeddedArt(media.metaData)
        // The output's failure is not the track's: the engine holds the track where it was and
        // goes on once the output is back.
        onOutputFailed: controller.say(qsTr("No sound output: paused until it is back"))
        onOutputAvailableChanged: if (media.outputAvailable) controller.say(qsTr("The sound output is back"))
        onOutputDeviceLost: function (name) {
            controller.say(qsTr("%1 is gone: playing through the default output").arg(name))
        }
    }
}
