import QtQuick
import bb.multimedia 1.0
import app.lib 1.0
import "tracks.js" as Tracks

// The player's logic without any look: the track list, playback, play order, play lists,
// metadata, folder pictures, phone calls and what survives a restart. The views bind to it.
Item {
    id: controller

    // The scene bridge (ApplicationUI) and its settings store.
    property var bridge: null
    property var store: bridge ? bridge.settings() : null
    property string keyPrefix: "player/"

    readonly property alias model: trackModel
    readonly property alias mediaPlayer: media
    property alias folders: feed.folders
    property var endings: Tracks.defaultEndings.slice()
    // The play order lives in the queue; these are its face for the views and the tests.
    property alias currentIndex: queue.currentIndex
    property alias shuffle: queue.shuffle
    property alias repeatMode: queue.repeatMode
    property alias shuffleOrder: queue.shuffleOrder
    property alias history: queue.history
    // Playback settings. The output device is the user's choice, kept even while that device
    // is away; the engine's outputDevice says which output is in use.
    property string outputDevice: "default"
    property int replayGainMode: AudioEngine.ReplayGainTrack
    property real replayGainPreamp: 0
    property real replayGainFallback: 0
    readonly property real gainLimit: 15
    property alias volume: media.volume
    readonly property int position: media.position
    readonly property int duration: media.duration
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
    property string lastListPath: ""

    property bool resumeAfterCall: false
    // Playback's state lives in the player below; these are its face for the views and tests.
    property alias pendingPosition: player.pendingPosition
    readonly property alias failuresInRow: player.failuresInRow
    // The metadata resolver, asked of the bridge when first needed (see LibraryFeed).
    property alias resolver: feed.resolver
    property bool restoring: false
    // The collection under the chosen folders runs in the background; collectedCount counts
    // the rows it has brought so far, for the views to show while it runs.
    readonly property alias collecting: feed.collecting
    readonly property alias collectedCount: feed.collectedCount
    // The current track, playing on, while the new list has not brought its row yet.
    property alias keptPath: player.keptPath
    // What played before the last quit, { path, position }, while a collection that replaced
    // the list being restored has not brought its row yet.
    property var restoreWhenCollected: null
    // A second start hands its items over one message each: messages that follow each other
    // within handOverGap ms are one hand-over, whose first item plays.
    property alias handOverGap: feed.handOverGap
    // The last track played to its end and nothing followed: Play starts over.
    property alias listEnded: player.listEnded

    signal listChanged()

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

    // The collection's first rows are about to replace the list: the current track plays on
    // and is current again once its row arrives.
    function onCollectionReplacing() {
        // The saved list was still coming back: the rest of it is not read, and what played
        // then is current again once the new list brings its row.
        if (pendingRestore !== null) {
            var state = pendingRestore.state
            pendingRestore = null
            collectAgain = false
            if (String(state.currentPath).length > 0)
                restoreWhenCollected = { path: String(state.currentPath), position: Math.max(0, Number(state.position) || 0) }
        }
        if (currentIndex >= 0)
            keptPath = currentPath
        if (keptPath.length === 0)
            stop()
        // What the engine took to join stays taken: queueNext() finds its row again, if any.
        currentIndex = -1
        queue.clear()
    }

    // A batch of collected rows is in the list: the kept or restored track may be among them.
    function onRowsArrived(first, count) {
        var kept = keptPath.length > 0 ? feed.rowIn(keptPath, first, count) : -1
        var restored = restoreWhenCollected !== null ? feed.rowIn(restoreWhenCollected.path, first, count) : -1
        if (restored >= 0 && (kept < 0 || restored < kept)) {
            var position = restoreWhenCollected.position
            restoreWhenCollected = null
            load(restored)
            pendingPosition = position
        } else if (kept >= 0) {
            keptPath = ""
            currentIndex = kept
            refreshCurrent()
            queueNext()
            saveStateLater()
        } else if (currentIndex >= 0 && currentIndex === first - 1 && !shuffle) {
            // The row after the current one has just arrived.
            queueNext()
        }
        listChanged()
    }

    function onCollectionEnded(count) {
        restoreWhenCollected = null
        if (keptPath.length > 0) {
            // The new list does not hold the current track: it stops.
            keptPath = ""
            stop()
            refreshCurrent()
            saveStateLater()
        }
        if (shuffle)
            queue.reshuffle()
        if (currentIndex >= 0)
            queueNext()
        listChanged()
        if (count === 0)
            say(qsTr("No tracks found in the chosen folders"))
    }

    function onCollectionCancelled() {
        keptPath = ""
        restoreWhenCollected = null
    }

    LibraryFeed {
        id: feed
        model: trackModel
        bridge: controller.bridge
        endings: controller.endings
        currentRow: controller.currentIndex
        onFoldersChanged: controller.saveSettings()
        onFolderCovered: function (path) { controller.say(qsTr("%1 is already in the list").arg(path)) }
        onCollectionReplacing: controller.onCollectionReplacing()
        onRowsArrived: function (first, count) { controller.onRowsArrived(first, count) }
        onCollectionEnded: function (count) { controller.onCollectionEnded(count) }
        onCollectionCancelled: controller.onCollectionCancelled()
        onRowsReplacing: controller.stop()
        onRowsReplaced: {
            controller.currentIndex = -1
            queue.clear()
            queue.reshuffle()
            controller.refreshCurrent()
            controller.listChanged()
        }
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

    // Moves a row to play right after the current track (to the top when none is current).
    function playNext(index) {
        if (index < 0 || index >= trackModel.count || index === currentIndex)
            return
        queue.playNext(index)
        rowsRearranged()
    }

    // Takes a row out of the list; taking the current track out stops it.
    function removeTrack(index) {
        if (index < 0 || index >= trackModel.count)
            return
        if (index === currentIndex)
            stop()
        queue.remove(index)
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

    function seekBy(ms) {
        seek(shownPosition + ms)
    }

    function setVolume(value) {
        media.volume = Math.max(0, Math.min(1, value))
        saveSettingsLater()
    }

    function setOutputDevice(id) {
        outputDevice = id && id.length > 0 ? id : "default"
        media.outputDevice = outputDevice
        saveSettings()
    }

    function setReplayGainMode(mode) {
        replayGainMode = validGainMode(mode)
        saveSettings()
    }

    function setReplayGainPreamp(decibels) {
        replayGainPreamp = validGain(decibels)
        saveSettingsLater()
    }

    function setReplayGainFallback(decibels) {
        replayGainFallback = validGain(decibels)
        saveSettingsLater()
    }

    function validGainMode(mode) {
        var value = Number(mode)
        return value === AudioEngine.ReplayGainOff || value === AudioEngine.ReplayGainAlbum ? value
                                                                                              : AudioEngine.ReplayGainTrack
    }

    // In dB, in half steps, within the range the settings offer; 0 for what is not a number.
    function validGain(decibels) {
        var value = Number(decibels)
        if (decibels === null || decibels === "" || !isFinite(value))
            return 0
        return Math.round(Math.max(-gainLimit, Math.min(gainLimit, value)) * 2) / 2
    }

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
        if (currentIndex < 0 || currentIndex >= trackModel.count) {
            currentTitle = ""; currentArtist = ""; currentAlbum = ""; currentPath = ""; artUrl = ""
            return
        }
        var row = trackModel.get(currentIndex)
        currentTitle = Tracks.displayTitle(row)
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

    // ---- play lists ------------------------------------------------------------------------

    function saveList(path) {
        if (trackModel.count === 0) {
            say(qsTr("The list is empty, nothing to save"))
            return false
        }
        var target = String(path).trim()
        if (target.length === 0) {
            say(qsTr("Give a file name for the play list"))
            return false
        }
        if (!/\.m3u8?$/i.test(target))
            target += ".m3u"
        // A name without its folder would land in the program's own folder, unseen.
        if (target.charAt(0) !== "/") {
            say(qsTr("Cannot save the play list as \"%1\": that names no file").arg(String(path)))
            return false
        }
        if (!bridge.exportM3uFile(rows(), target)) {
            say(qsTr("Could not save the play list to %1").arg(target))
            return false
        }
        lastListPath = target
        saveSettings()
        say(qsTr("Saved %n track(s) to %1", "", trackModel.count).arg(target))
        return true
    }

    // Marks the rows whose file is not there (a play list may name files that moved or went);
    // they stay in the list. Returns how many.
    function markMissing(rows) {
        var listings = {}
        var missing = 0
        for (var i = 0; i < rows.length; ++i) {
            if (Tracks.hasScheme(rows[i].path))
                continue
            var folder = Tracks.folderOf(rows[i].path)
            if (listings[folder] === undefined) {
                var names = {}
                bridge.getDirContent(Tracks.segments(folder), []).forEach(function (e) {
                    if (e.type === "file")
                        names[e.name] = true
                })
                listings[folder] = names
            }
            if (listings[folder][Tracks.fileName(rows[i].path)] !== true) {
                rows[i].failure = qsTr("The file is not there")
                missing += 1
            }
        }
        return missing
    }

    function loadList(path) {
        var result = bridge.importM3uFile(path)
        if (result === false || !Array.isArray(result)) {
            say(qsTr("Cannot read the play list %1").arg(path))
            return false
        }
        if (result.length === 0) {
            say(qsTr("The play list %1 holds no tracks").arg(path))
            return false
        }
        var rows = result.map(function (entry) {
            var resolved = Tracks.resolveEntry(entry.path, path)
            return Tracks.makeRow(resolved, Tracks.fileName(resolved))
        })
        var missing = markMissing(rows)
        setRows(rows)
        lastListPath = path
        saveSettings()
        var loaded = qsTr("Loaded %n track(s) from %1", "", rows.length).arg(path)
        say(missing > 0 ? loaded + " " + qsTr("(%n not found)", "", missing) : loaded)
        return true
    }

    // ---- opened from outside --------------------------------------------------------------

    // What the user handed the program (paths or file URLs, from a file manager, the command
    // line or a second start), see LibraryFeed: folders join the chosen ones, files are added,
    // a play list is opened (loadList), and the first of them plays.
    function openItems(items) { feed.openItems(items) }
    // One message of a second start (the media controls' OpenUri).
    function openHandedOver(items) { feed.openHandedOver(items) }

    // ---- phone calls -----------------------------------------------------------------------

    function onPhoneActivity(active) {
        if (active) {
            if (playing) {
                resumeAfterCall = true
                media.pause()
            }
        } else if (resumeAfterCall) {
            resumeAfterCall = false
            media.play()
        }
    }

    Connections {
        target: controller.bridge
        ignoreUnknownSignals: true
        function onPhoneActivityChanged(phone_active) { controller.onPhoneActivity(phone_active) }
    }

    // ---- settings --------------------------------------------------------------------------

    function key(name) { return keyPrefix + name }

    function saveSettings() {
        if (!store || restoring)
            return
        store.setValue(key("folders"), JSON.stringify(folders))
        store.setValue(key("endings"), JSON.stringify(endings))
        store.setValue(key("volume"), media.volume)
        store.setValue(key("shuffle"), shuffle)
        store.setValue(key("repeat"), repeatMode)
        store.setValue(key("lastListPath"), lastListPath)
        store.setValue(key("outputDevice"), outputDevice)
        store.setValue(key("replayGainMode"), replayGainMode)
        store.setValue(key("replayGainPreamp"), replayGainPreamp)
        store.setValue(key("replayGainFallback"), replayGainFallback)
    }

    // The list writes itself to the library database as it changes; what plays, and where,
    // goes there too. A list that played to its end is kept at the place -1.
    function saveState() {
        if (!store || restoring)
            return
        var place = currentIndex < 0 ? 0 : listEnded ? -1 : Math.max(position, pendingPosition)
        trackModel.saveState(currentIndex, currentPath, place)
        // The shuffled order is kept beside the list, not in the settings: it is as long.
        queue.saveOrder()
    }

    function saveAll() {
        saveSettings()
        saveState()
        trackModel.flush()
    }

    function saveStateLater() { stateTimer.restart() }
    function saveSettingsLater() { settingsTimer.restart() }

    function restore() {
        if (!store)
            return
        restoring = true
        var list = Tracks.parseJsonList(store.value(key("folders"), ""))
        folders = list ? list.filter(function (f) { return typeof f === "string" }) : []
        list = Tracks.parseJsonList(store.value(key("endings"), ""))
        if (list && list.length > 0)
            endings = list
        var vol = Number(store.value(key("volume"), 0.8))
        media.volume = isNaN(vol) ? 0.8 : Math.max(0, Math.min(1, vol))
        shuffle = store.boolValue(key("shuffle"), false)
        var rep = Number(store.value(key("repeat"), 0))
        repeatMode = rep >= 0 && rep <= 2 ? rep : Tracks.RepeatOff
        lastListPath = String(store.value(key("lastListPath"), ""))
        // An earlier version could keep a bare ".m3u" here: it names no folder to start in.
        if (lastListPath.charAt(0) !== "/")
            lastListPath = ""
        replayGainMode = validGainMode(store.value(key("replayGainMode"), AudioEngine.ReplayGainTrack))
        replayGainPreamp = validGain(store.value(key("replayGainPreamp"), 0))
        replayGainFallback = validGain(store.value(key("replayGainFallback"), 0))
        var device = store.value(key("outputDevice"), "default")
        outputDevice = typeof device === "string" && device.length > 0 ? device : "default"
        media.outputDevice = outputDevice
        var opened = trackModel.open()
        var state = restoreList(opened)
        restoring = false
        // A long list comes in over a few turns; what played is restored once it is all there.
        if (state === null)
            pendingRestore = { opened: opened, state: trackModel.storedState() }
        else
            finishRestore(opened, state)
    }

    // What was playing, for the list as restored: null once it is done.
    property var pendingRestore: null
    // The last start ended while folders were being collected: they are collected again.
    property bool collectAgain: false
    Connections {
        target: trackModel
        function onLoaded() {
            // Also when a change to the list read the rest at once: the change runs first.
            if (controller.pendingRestore !== null)
                Qt.callLater(controller.finishPendingRestore)
        }
        function onDatabaseLost(kind) { controller.onListLost(kind) }
        // Told once until a write succeeds; the model keeps trying and the saved list stays whole.
        function onSaveFailed(reason) {
            controller.say(reason === "full" ? qsTr("Could not save the list: no space left")
                                             : qsTr("Could not save the list: the data folder cannot be written"))
        }
    }

    // The saved list turned out damaged after it was read: the model has emptied itself.
    function onListLost(kind) {
        pendingRestore = null
        stop()
        feed.abortResolving()
        currentIndex = -1
        queue.clear()
        refreshCurrent()
        listChanged()
        say(kind === "corrupt"
            ? qsTr("The saved list was damaged and has been put aside. Reload the folders to list them again.")
            : qsTr("The list cannot be saved in the data folder; it lasts until the player closes."))
    }

    function finishPendingRestore() {
        var pending = pendingRestore
        pendingRestore = null
        if (pending !== null)
            finishRestore(pending.opened, pending.state)
    }

    function finishRestore(opened, state) {
        // The row at the saved place, or else the one that holds the saved track: the list may
        // have changed after the place was saved (a kill between the two, or a change while
        // a long list came in).
        var path = String(state.currentPath)
        var index = Number(state.currentIndex)
        if (trackModel.pathAt(index) !== path || path.length === 0)
            index = path.length > 0 ? trackModel.indexOfPath(path) : -1
        // The shuffled order comes back first: loading a track draws one where none is.
        if (currentIndex < 0)
            queue.restoreSavedOrder()
        if (currentIndex < 0 && index >= 0 && index < trackModel.count) {
            load(index)
            var place = Number(state.position) || 0
            listEnded = place < 0
            pendingPosition = Math.max(0, place)
        }
        if (opened === "corrupt" || opened === "newer") {
            // The folders stay; the list starts empty until they are collected again.
            say(opened === "corrupt"
                ? qsTr("The saved list was damaged and has been put aside. Reload the folders to list them again.")
                : qsTr("The saved list comes from a newer version and has been put aside. Reload the folders to list them again."))
            return
        }
        if (opened === "unavailable")
            say(qsTr("The list cannot be saved in the data folder; it lasts until the player closes."))
        else if (opened === "full")
            say(qsTr("Could not save the list: no space left"))
        else if (opened === "busy")
            say(qsTr("Another player keeps the saved list: this one's list lasts until it closes."))
        // A collection asked for meanwhile brings the list and its labels itself.
        if (!collecting && (trackModel.count === 0 || collectAgain) && folders.length > 0)
            collect()
        else if (!collecting)
            resolvePending()
        collectAgain = false
    }

    // Puts the saved list in the model; returns what played then: {currentIndex, currentPath,
    // position}, or null while a long list is still coming in.
    function restoreList(opened) {
        // The folders were being collected when the player last stopped: the list saved before
        // stays on show (a part of the new one never does) and the folders are collected again.
        collectAgain = trackModel.listUnfinished()
        // Earlier versions kept the list in the settings: it is taken over once, and dropped
        // from there only once the database holds a list.
        var names = ["tracks", "currentIndex", "currentPath", "position"]
        if (trackModel.hasStoredList()) {
            names.forEach(function (name) { store.remove(key(name)) })
            return trackModel.load() ? trackModel.storedState() : null
        }
        if (collectAgain)
            return { currentIndex: -1, currentPath: "", position: 0 }
        if (opened !== "" && opened !== "unavailable" && opened !== "busy" && opened !== "full")
            return { currentIndex: -1, currentPath: "", position: 0 }
        var state = { currentIndex: Number(store.value(key("currentIndex"), -1)),
                      currentPath: String(store.value(key("currentPath"), "")),
                      position: Number(store.value(key("position"), 0)) }
        trackModel.setRows(Tracks.unpackRows(String(store.value(key("tracks"), ""))))
        if (trackModel.isOpen()) {
            trackModel.saveState(state.currentIndex, state.currentPath, state.position)
            // Not written (a full device): the settings keep it, and a later start cleans up.
            if (trackModel.flush())
                names.forEach(function (name) { store.remove(key(name)) })
        }
        return state
    }

    Component.onCompleted: restore()
    Component.onDestruction: saveAll()
    // At quit the bridge, and with it the store, is gone before this object: save while
    // both are still there.
    Connections {
        target: Qt.application
        function onAboutToQuit() { controller.saveAll() }
    }

    Timer { id: stateTimer; interval: 1000; onTriggered: controller.saveState() }
    Timer { id: settingsTimer; interval: 500; onTriggered: controller.saveSettings() }
    // While playing, the position is kept now and then, so a crash loses little.
    Timer { interval: 5000; repeat: true; running: controller.playing; onTriggered: controller.saveState() }

    TrackListModel { id: trackModel }

    PlayQueue {
        id: queue
        model: trackModel
        engine: media
    }

    // Measures the loudness of tracks without gain tags for the engine, while no collection runs.
    LoudnessScanner {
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
        replayGainMode: controller.replayGainMode
        replayGainPreamp: controller.replayGainPreamp
        replayGainFallback: controller.replayGainFallback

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
