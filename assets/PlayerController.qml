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
    property var folders: []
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
    property int pendingPosition: 0
    property int failuresInRow: 0
    property string failedSource: ""
    property var resolver: null
    // Tracks added one by one while a list was being resolved: path -> row.
    property var appended: ({})
    // Collected batches handed to the resolver, oldest first, as { first: row, count }: it
    // numbers each batch from 0 and reports its files in order. (A map by path would grow
    // with the list, and with it the script engine's garbage collection pauses.)
    property var resolveBatches: []
    property bool restoring: false
    // The collection under the chosen folders runs in the background; collectedCount counts
    // the rows it has brought so far, for the views to show while it runs.
    property bool collecting: false
    property int collectedCount: 0
    // Paths come canonical: a file that overlapping folders (or links) reach twice is one row.
    property var collectSeen: ({})
    // The old list stays shown until the first rows of the new one arrive.
    property bool collectReplaces: false
    // The current track, playing on, while the new list has not brought its row yet.
    property string keptPath: ""
    // What played before the last quit, { path, position }, while a collection that replaced
    // the list being restored has not brought its row yet.
    property var restoreWhenCollected: null
    // Items opened from outside that wait for the collection their folders started, in the
    // order they were handed over.
    property var openWhenCollected: []
    // A second start hands its items over one message each: messages that follow each other
    // within handOverGap ms are one hand-over, whose first item plays (handOverPlayed once it
    // did).
    property int handOverGap: 2000
    property double lastHandOver: 0
    property bool handOverPlayed: false
    // Whether the current track was asked to play: a track that fails to load unasked (the one
    // restored at start) gives way to the next one, which waits too.
    property bool playWanted: false
    // The way a broken track is passed over: 1 forward, -1 back (it was reached by Previous).
    property int skipStep: 1
    // The last track played to its end and nothing followed: Play starts over.
    property bool listEnded: false

    signal listChanged()

    function say(text) {
        message = text
        messageSerial += 1
        console.log("player:", text)
    }

    // ---- list ------------------------------------------------------------------------------

    function chooseFolders(paths) {
        folders = paths.slice()
        saveSettings()
        collect()
    }

    // Adds a folder unless the chosen ones already hold all of it; says so then. Returns
    // whether the folder was added.
    function addFolder(path) {
        if (coversFolder(path)) {
            say(qsTr("%1 is already in the list").arg(path))
            return false
        }
        var list = folders.slice()
        list.push(path)
        chooseFolders(list)
        return true
    }

    // Whether the chosen folders hold everything under path: it is one of them or lies inside
    // one, as given or with its links resolved. Decided by the paths alone, never by walking
    // the folders: a folder that reaches the same files some other way is added, and its rows,
    // which carry canonical paths, are not listed twice.
    function coversFolder(path) {
        var wanted = [Tracks.normalise(path), collector.canonicalPath(path)]
        for (var i = 0; i < folders.length; ++i) {
            var chosen = [Tracks.normalise(folders[i]), collector.canonicalPath(folders[i])]
            for (var k = 0; k < 2; ++k) {
                if (wanted[k].length > 0 && chosen[k].length > 0 && Tracks.isWithin(wanted[k], chosen[k]))
                    return true
            }
        }
        return false
    }

    function removeFolder(path) {
        chooseFolders(folders.filter(function (f) { return f !== path }))
    }

    // Collects every track under the chosen folders, in folder order, in the background: the
    // rows arrive in batches, and a new collection replaces the one running.
    function collect() {
        if (!bridge)
            return
        if (folders.length === 0) {
            setRows([], true)
            return
        }
        collectSeen = {}
        collectedCount = 0
        collectReplaces = true
        collecting = true
        collector.collect(folders, endings)
        // A list still coming is not kept: a start before it is whole collects it again.
        trackModel.expectList()
    }

    function cancelCollection() {
        collector.cancel()
        collecting = false
        collectReplaces = false
        collectSeen = {}
        keptPath = ""
        openWhenCollected = []
        restoreWhenCollected = null
    }

    // The first rows of a new collection replace the list; the current track plays on and is
    // current again once its row arrives.
    function clearForCollection() {
        collectReplaces = false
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
        if (resolver)
            resolver.abort()
        appended = {}
        resolveBatches = []
        // The saved list stays the old one until the new one is whole.
        trackModel.startList()
        // What the engine took to join stays taken: queueNext() finds its row again, if any.
        currentIndex = -1
        queue.clear()
    }

    function onCollected(entries) {
        var seen = collectSeen
        var rows = []
        for (var i = 0; i < entries.length; ++i) {
            var entry = entries[i]
            if (entry.type === "file" && seen[entry.path] !== true) {
                seen[entry.path] = true
                rows.push(Tracks.makeRow(entry.path, entry.name))
            }
        }
        if (collectReplaces)
            clearForCollection()
        appendRows(rows)
    }

    // One batch of collected rows goes to the end of the list in one step, and to the resolver.
    function appendRows(rows) {
        if (rows.length === 0)
            return
        var base = trackModel.count
        var kept = -1
        var restored = -1
        var restoredPath = restoreWhenCollected !== null ? restoreWhenCollected.path : ""
        // Rows whose tags are cached come labelled; only the others go to the resolver.
        trackModel.append(rows)
        for (var i = 0; (keptPath.length > 0 || restoredPath.length > 0) && i < rows.length; ++i) {
            if (rows[i].path === keptPath) {
                kept = base + i
                break
            }
            if (rows[i].path === restoredPath) {
                restored = base + i
                break
            }
        }
        collectedCount += rows.length
        connectResolver()
        if (resolver) {
            // Known before the hand-over: a file that cannot be read is reported at once.
            resolveBatches.push({ first: base, count: rows.length })
            if (!trackModel.enqueueUnresolved(resolver, base, rows.length))
                resolveBatches.pop()
        }
        if (restored >= 0) {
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
        } else if (currentIndex >= 0 && currentIndex === base - 1 && !shuffle) {
            // The row after the current one has just arrived.
            queueNext()
        }
        listChanged()
    }

    function onCollectionFinished(count) {
        if (collectReplaces)
            clearForCollection()
        collecting = false
        collectSeen = {}
        restoreWhenCollected = null
        trackModel.commitList()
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
        if (openWhenCollected.length > 0) {
            var items = openWhenCollected
            openWhenCollected = []
            finishOpening(items)
        }
    }

    FolderCollector {
        id: collector
        onBatch: function (entries) { controller.onCollected(entries) }
        onFinished: function (count) { controller.onCollectionFinished(count) }
        onNamesLeftOut: function (count) {
            controller.say(qsTr("%n file(s) or folder(s) with names in another encoding were left out", "", count))
        }
    }

    // keepCurrent: the track that is current stays so (and plays on) when the new rows hold it.
    function setRows(rows, keepCurrent) {
        if (collecting)
            cancelCollection()
        var kept = -1
        for (var i = 0; keepCurrent && currentPath.length > 0 && i < rows.length && kept < 0; ++i) {
            if (rows[i].path === currentPath)
                kept = i
        }
        if (kept < 0)
            stop()
        if (resolver)
            resolver.abort()
        appended = {}
        resolveBatches = []
        trackModel.setRows(rows)
        currentIndex = kept
        queue.clear()
        queue.reshuffle()
        refreshCurrent()
        if (kept >= 0) {
            queueNext()
            saveStateLater()
        }
        resolvePending()
        listChanged()
    }

    // Every row as a plain object, in order.
    function rows() {
        return trackModel.rows()
    }

    function appendTrack(path, name) {
        var row = Tracks.makeRow(path, name)
        // Added while the folders are collected: it stays, and the collection does not list it again.
        if (collectReplaces)
            clearForCollection()
        if (collecting)
            collectSeen[row.path] = true
        trackModel.append(row)
        var index = trackModel.count - 1
        // Only the new track goes to the resolver, which numbers it 0: it is found by its path.
        // A file whose tags are cached is labelled already.
        connectResolver()
        if (resolver && !trackModel.valueAt(index, "resolved")) {
            appended[row.path] = index
            trackModel.enqueueUnresolved(resolver, index, 1)
        }
        // At the end of the list the new track may be the next one.
        if (currentIndex >= 0)
            queueNext()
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
        appended = {}
        resolveBatches = []
        resolvePending()
        listChanged()
        saveStateLater()
    }

    // The file's canonical path (links resolved), or the path itself where there is none.
    function canonicalFile(path) {
        var text = String(path)
        if (Tracks.hasScheme(text))
            return text
        var canonical = collector.canonicalPath(text)
        return canonical.length > 0 ? canonical : text
    }

    // The first row under the folder, as given or with its links resolved, or -1: where the
    // folder's own tracks start, found in the list instead of walking the folder again.
    function firstRowUnder(folder) {
        return trackModel.indexUnder([Tracks.normalise(folder), collector.canonicalPath(folder)])
    }

    // The first row that holds the file, or -1.
    function indexOfFile(path) {
        var given = trackModel.indexOfPath(String(path))
        var canonical = trackModel.indexOfPath(canonicalFile(path))
        return given < 0 ? canonical : canonical < 0 ? given : Math.min(given, canonical)
    }

    // The rows whose title, artist, album or file name hold every word of text, ignoring case
    // and accents; at most limit of them, in list order.
    function findRows(text, limit) {
        return trackModel.findRows(text, limit)
    }

    // A file picked from outside the list (a search hit): the row that already holds it, or
    // a new one at the end. Returns the row.
    function addTrack(path, name) {
        var index = indexOfFile(path)
        if (index >= 0)
            return index
        appendTrack(canonicalFile(path), name)
        return trackModel.count - 1
    }

    // ---- metadata --------------------------------------------------------------------------

    function connectResolver() {
        if (resolver || !bridge || typeof bridge.trackMetaDataResolver !== "function")
            return
        resolver = bridge.trackMetaDataResolver()
    }

    // The resolver outlives this object (the bridge owns it): a Connections lets go of it
    // when this object goes, where a connect() would leave a dangling handler behind.
    Connections {
        target: controller.resolver
        ignoreUnknownSignals: true
        function onTrackMetaDataResolved(index, path, meta_data) {
            controller.onTrackMetaDataResolved(index, path, meta_data)
        }
    }

    // Hands every unresolved row to the resolver; resolved rows go as placeholders so
    // that the reported indices stay the model's.
    function resolvePending() {
        connectResolver()
        if (!resolver)
            return
        resolver.abort()
        trackModel.enqueueUnresolved(resolver)
    }

    // The row of a report on a collected batch, or -1: the oldest batch still reporting, or
    // the one after it when the report fits that one (the older has then reported all it will).
    function batchRow(index, path) {
        var batches = resolveBatches
        for (var k = 0; k < batches.length && k < 2; ++k) {
            var row = batches[k].first + index
            if (index < batches[k].count && trackModel.pathAt(row) === path) {
                batches.splice(0, k)
                if (index === batches[0].count - 1)
                    batches.shift()
                return row
            }
        }
        return -1
    }

    function onTrackMetaDataResolved(index, path, meta_data) {
        // A report for a list that was replaced meanwhile names another path: drop it.
        if (trackModel.pathAt(index) !== path) {
            var alone = appended[path]
            delete appended[path]
            index = alone !== undefined ? alone : batchRow(index, path)
            if (trackModel.pathAt(index) !== path)
                return
        }
        // The model keeps the labels, and caches them for as long as the file stays as it is.
        trackModel.setLabels(index, meta_data)
        if (index === currentIndex)
            refreshCurrent()
    }

    // ---- playback --------------------------------------------------------------------------

    // Plays a track the user picked; in shuffle mode the play order starts afresh from it.
    function play(index) {
        if (!(index >= 0 && index < trackModel.count))
            return
        if (shuffle)
            queue.reshuffleFrom(index)
        start(index)
    }

    // Plays the track that the play order reached.
    function start(index) {
        queue.start(index)
        loadCurrent()
        resume()
    }

    // Makes a track current without starting it.
    function load(index) {
        queue.load(index)
        loadCurrent()
    }

    // The queue made a track current and queued what follows it with the engine (first: loading
    // a short track may read it to its end at once; a new source gives up what the engine had
    // taken to join): the engine gets its source.
    function loadCurrent() {
        keptPath = ""
        pendingPosition = 0
        failedSource = ""
        playWanted = false
        skipStep = 1
        listEnded = false
        // A track picked meanwhile wins over passing over one that failed.
        skipTimer.stop()
        media.source = queue.urlOf(currentIndex)
        refreshCurrent()
        saveStateLater()
    }

    // Plays the current source. One that failed is loaded afresh: its file may be back.
    function resume() {
        if (media.mediaStatus === AudioEngine.InvalidMedia && currentIndex >= 0 && keptPath.length === 0)
            load(currentIndex)
        playWanted = true
        failedSource = ""
        skipTimer.stop()
        media.play()
    }

    function togglePlay() {
        if (playing) {
            pause()
        } else if (currentIndex >= 0 && listEnded) {
            startOver()
        } else if (currentIndex >= 0 && pendingPosition > 0 && duration > 0 && pendingPosition >= duration) {
            // Restored at the very end of the track (earlier versions saved an ended list so):
            // what follows it plays.
            var following = repeatMode === Tracks.RepeatOne ? -1 : queue.following(repeatMode === Tracks.RepeatAll)
            if (following >= 0)
                start(following)
            else
                startOver()
        } else if (currentIndex >= 0 || keptPath.length > 0) {
            resume()
        } else if (trackModel.count > 0) {
            // Without a drawn order (the folders are collected) any row may come first, and
            // the order is drawn from it.
            play(queue.firstRow(false))
        }
    }

    // Play once the list has played to its end: the track again with repeat one, else the
    // list from the start of its order.
    function startOver() {
        if (repeatMode === Tracks.RepeatOne)
            start(currentIndex)
        else
            play(queue.firstRow(true))
    }

    function pause() {
        playWanted = false
        media.pause()
        saveState()
    }

    // Stops playback but keeps the track, to start again from its beginning. The engine
    // gives up a track it had taken to join: what follows is queued afresh.
    function stopPlayback() {
        playWanted = false
        media.stop()
        queue.dropTaken()
        queueNext()
        saveState()
    }

    function stop() {
        keptPath = ""
        playWanted = false
        listEnded = false
        media.stop()
        queue.clearNext()
        media.source = ""
    }

    function seek(ms) {
        if (currentIndex < 0)
            return
        var target = Math.max(0, Math.min(ms, duration > 0 ? duration : ms))
        // A place picked in the ended track is where Play goes on.
        listEnded = false
        // Before the track was started the restored position is still pending: move that.
        // A track that cannot seek yet (just started) takes the position once it can.
        if (pendingPosition > 0 || !media.seekable)
            pendingPosition = Math.max(1, target)
        if (media.seekable) {
            // Seeking reloads the track, and the one taken to join is queued again untaken.
            queue.dropTaken()
            media.position = target
        }
    }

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

    // Why a track's file cannot be opened when it is not there: "folder" when its folder is
    // away, "file" when the folder is there without it, "" when it is there (or is no local
    // file).
    function absence(path) {
        if (!bridge || path.length === 0 || Tracks.hasScheme(path))
            return ""
        var folder = Tracks.segments(Tracks.folderOf(path))
        if (!bridge.dirExists(folder))
            return "folder"
        var name = Tracks.fileName(path)
        var there = bridge.getDirContent(folder, [name]).some(function (e) { return e.name === name })
        return there ? "" : "file"
    }

    // Brings the engine's queued track in line with the play order after it, or the list,
    // changed.
    function queueNext() {
        queue.queueNext()
    }

    // The engine took the queued row to join: it asks for the one after it.
    function onNextTaken(url) {
        queue.take(url)
    }

    // The queued row now sounds, joined without a gap: it becomes current, playing on.
    function onAdvanced(url) {
        var index = queue.advance(url)
        listEnded = false
        // While the list is collected, what now plays is current once its row arrives.
        keptPath = index < 0 && collecting ? Tracks.pathFromUrl(String(url)) : ""
        if (index < 0) {
            queueNext()
            return
        }
        pendingPosition = 0
        failedSource = ""
        failuresInRow = 0
        refreshCurrent()
        saveStateLater()
        queueNext()
    }

    // The queued row will not be joined (it does not decode, or went missing): it is marked
    // like a broken track that played, and the one after it is queued instead. A file that
    // is not there is "not found"; where its whole folder is away, its row stays unmarked.
    function onNextFailed(url, reason) {
        var index = queue.refuse(url)
        if (index >= 0 && index !== currentIndex) {
            var path = trackModel.pathAt(index)
            var missing = absence(path)
            if (missing.length > 0) {
                notFound(index, missing)
            } else {
                var why = qsTr("Not a playable audio file") + (reason.length > 0 ? " (" + reason + ")" : "")
                say(qsTr("Cannot play %1, skipped").arg(Tracks.displayTitle(trackModel.get(index))))
                console.log("player: cannot play", path, reason)
                trackModel.setProperty(index, "failure", why)
            }
        }
        queueNext()
    }

    // Says that a row's file (missing "file") or its folder (missing "folder") is not there;
    // a missing file's row is marked, the rows of a folder that is away are not.
    function notFound(index, missing) {
        var path = trackModel.pathAt(index)
        if (missing === "folder") {
            say(qsTr("The folder %1 was not found").arg(Tracks.folderOf(path)))
        } else {
            say(qsTr("%1 was not found").arg(path))
            trackModel.setProperty(index, "failure", qsTr("The file is not there"))
        }
        console.log("player: not found:", path)
    }

    // A track restored at a position goes there once it plays and can seek.
    function applyPendingPosition() {
        if (pendingPosition > 0 && playing && media.seekable) {
            media.position = pendingPosition
            pendingPosition = 0
        }
    }

    function next() {
        var index = followingIndex(true)
        if (index >= 0)
            start(index)
    }

    function previous() {
        if (position > 3000) {
            seek(0)
            return
        }
        var index = previousIndex()
        if (index >= 0) {
            load(index)
            // A broken track found on the way back is passed over backwards too.
            skipStep = -1
            resume()
        }
    }

    function onEndOfTrack() {
        failuresInRow = 0
        if (repeatMode === Tracks.RepeatOne) {
            // Playing a source that ended starts it from its beginning.
            resume()
            return
        }
        var index = followingIndex(repeatMode === Tracks.RepeatAll)
        if (index >= 0) {
            start(index)
        } else {
            media.stop()
            playWanted = false
            listEnded = true
            saveState()
        }
    }

    // The current track failed to load or play. A missing file or folder is "not found"
    // (see notFound()); anything else marks the row as broken. The track after it in the
    // direction of travel that can be played is then taken: played when this one was asked
    // to play, else only made current.
    function onBroken(reason) {
        var source = String(media.source)
        if (source === "" || failedSource === source)
            return
        failedSource = source
        // The engine gave up what it had taken to join.
        queue.dropTaken()
        var missing = currentIndex >= 0 ? absence(currentPath) : ""
        if (missing.length > 0) {
            notFound(currentIndex, missing)
            skipTimer.restart()
            return
        }
        failuresInRow += 1
        say(qsTr("Cannot play %1, skipped").arg(currentTitle))
        console.log("player: cannot play", currentPath, reason)
        if (currentIndex >= 0 && currentIndex < trackModel.count)
            trackModel.setProperty(currentIndex, "failure", reason)
        if (failuresInRow >= trackModel.count) {
            failuresInRow = 0
            say(qsTr("None of the tracks can be played"))
            stop()
            return
        }
        skipTimer.restart()
    }

    function skipBroken() {
        if (currentIndex < 0)
            return
        var back = skipStep < 0
        var index = back ? previousIndex() : playableFrom(currentIndex, 1)
        if (index < 0 || index === currentIndex)
            return
        if (!playWanted) {
            load(index)
        } else if (back) {
            load(index)
            skipStep = -1
            resume()
        } else {
            start(index)
        }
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
    // line or a second start): a folder joins the chosen ones, audio files are added, a play
    // list is opened; the first of them plays. Anything else is refused with a message. The
    // folders join first; the rest waits until their tracks are collected, and so does
    // whatever is handed over meanwhile, after it in order.
    function openItems(items) {
        openAll(items, false)
    }

    // One message of a second start (the media controls' OpenUri): it joins the hand-over
    // of the messages just before it, whose first item plays.
    function openHandedOver(items) {
        var now = Date.now()
        var joins = now - lastHandOver < handOverGap
        lastHandOver = now
        openAll(items, joins)
    }

    function openAll(items, joinsLast) {
        if (!joinsLast && openWhenCollected.length === 0)
            handOverPlayed = false
        var paths = []
        for (var i = 0; i < items.length; ++i) {
            var text = String(items[i])
            var path = text.indexOf("file://") === 0 ? Tracks.pathFromUrl(text) : text
            paths.push({ text: text, given: path, path: path.charAt(0) === "/" ? Tracks.normalise(path) : path })
        }
        paths.forEach(function (item) {
            if (bridge && item.path.charAt(0) === "/" && bridge.dirExists(Tracks.segments(item.path)))
                addFolder(item.path)
        })
        if (collecting)
            openWhenCollected = openWhenCollected.concat(paths)
        else
            finishOpening(paths)
    }

    // Opens the items in order; the first that brings a row plays, unless its hand-over
    // played one already. (A play list among them replaces the rows found before it.)
    function finishOpening(paths) {
        var found = []
        for (var i = 0; i < paths.length; ++i) {
            var path = paths[i].path
            var row = path.charAt(0) === "/" ? openItem(path) : -2
            if (row === -2)
                say(qsTr("Cannot open %1: it is no folder, audio file or play list").arg(paths[i].given.length > 0 ? paths[i].given : paths[i].text))
            if (row >= 0)
                found.push({ row: row, path: trackModel.pathAt(row) })
        }
        for (var k = 0; k < found.length && !handOverPlayed; ++k) {
            var at = trackModel.pathAt(found[k].row) === found[k].path ? found[k].row : trackModel.indexOfPath(found[k].path)
            if (at >= 0) {
                handOverPlayed = true
                play(at)
            }
        }
    }

    // One item of openItems, its folder already chosen: the row to play, -1 for none, -2 when
    // it cannot be opened.
    function openItem(path) {
        if (!bridge)
            return -2
        if (bridge.dirExists(Tracks.segments(path)))
            return firstRowUnder(path)
        // Not a folder: this looks at the one file, if it is there.
        var there = bridge.fetchFilesRecursively([path], []).length > 0
        if (there && /\.m3u8?$/i.test(path))
            return loadList(path) ? 0 : -1
        var lower = path.toLowerCase()
        if (there && endings.some(function (e) { return lower.endsWith(String(e).toLowerCase()) }))
            return addTrack(path, Tracks.fileName(path))
        return -2
    }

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
            lastListPath = 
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
        if (resolver)
            resolver.abort()
        appended = {}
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

    AudioEngine {
        id: media
        volume: 0.8
        replayGainMode: controller.replayGainMode
        replayGainPreamp: controller.replayGainPreamp
        replayGainFallback: controller.replayGainFallback

        onMediaStatusChanged: {
            if (mediaStatus === AudioEngine.EndOfMedia)
                controller.onEndOfTrack()
        }
        onPlaybackStateChanged: {
            controller.applyPendingPosition()
            controller.saveStateLater()
        }
        onMetaDataChanged: controller.useEmbeddedArt(media.metaData)
        onSeekableChanged: controller.applyPendingPosition()
        // A track that really plays ends a run of broken ones.
        onPositionChanged: if (media.position > 0 && controller.failuresInRow > 0) controller.failuresInRow = 0
        // The engine reports each failure once, for the source that failed: where that was a
        // track taken to join, it is the current one now.
        onErrorOccurred: function (error, errorString) {
            var index = controller.rowOfUrl(source)
            if (index >= 0 && index !== controller.currentIndex) {
                controller.currentIndex = index
                controller.refreshCurrent()
            }
            controller.onBroken(qsTr("Not a playable audio file") + (errorString.length > 0 ? " (" + errorString + ")" : ""))
        }
        onNextSourceTaken: function (taken) { controller.onNextTaken(taken) }
        onAdvanced: function (joined) { controller.onAdvanced(joined) }
        onNextSourceFailed: function (next, reason) { controller.onNextFailed(next, reason) }
        // The output's failure is not the track's: the engine holds the track where it was and
        // goes on once the output is back.
        onOutputFailed: controller.say(qsTr("No sound output: paused until it is back"))
        onOutputAvailableChanged: if (media.outputAvailable) controller.say(qsTr("The sound output is back"))
        onOutputDeviceLost: function (name) {
            controller.say(qsTr("%1 is gone: playing through the default output").arg(name))
        }
    }

    Timer { id: skipTimer; interval: 300; onTriggered: controller.skipBroken() }
}
