import QtQuick
import QtTest
import bb.multimedia 1.0
import "../../../assets"
import "../../../assets/tracks.js" as Tracks

// The player's logic on generated folders of short WAV files, against the real bridge.
TestCase {
    id: testCase
    name: "Player"

    property string music: ""
    property string longDir: ""
    property url probe
    readonly property var expectedNames: ["01 first.wav", "02 second.wav", "03 plain.wav", "04 broken.wav", "05 last.wav"]

    Component {
        id: playerComponent
        PlayerController { bridge: ApplicationUI }
    }
    Component {
        id: controlsComponent
        MediaControls {}
    }
    Component {
        id: spyComponent
        SignalSpy {}
    }
    Component {
        id: folderDialogComponent
        FolderDialog { bridge: ApplicationUI }
    }

    function initTestCase() {
        music = Fixture.makeDir("music")
        verify(Fixture.writeWav(music + "/A/01 first.wav", 1200, "Alpha", "Ann", "First", 1))
        verify(Fixture.writeWav(music + "/A/02 second.wav", 1200, "Beta", "Ann", "First", 2))
        verify(Fixture.writePicture(music + "/A/cover.png"))
        verify(Fixture.writeWav(music + "/B/03 plain.wav", 1200))
        verify(Fixture.writeText(music + "/B/04 broken.wav", "this is no sound at all"))
        verify(Fixture.writeWav(music + "/B/05 last.wav", 1200))
        verify(Fixture.writeText(music + "/notes.txt", "not a track"))
        longDir = Fixture.makeDir("long")
        verify(Fixture.writeWav(longDir + "/long.wav", 8000, "Long", "", "", 0))
    }

    function init() {
        Fixture.clearSettings()
        // A script error or a warning from a document is a failure, not a line in the log.
        failOnWarning(/TypeError|ReferenceError|SyntaxError|RangeError|\.(qml|js):\d+/)
    }

    // Destroys a player and returns once it is gone (it saves its state as it goes).
    function destroyAndWait(player) {
        var gone = false
        player.Component.destruction.connect(function () { gone = true })
        player.destroy()
        tryVerify(function () { return gone }, 5000, "the player was destroyed")
    }

    // Waits until the background collection of the chosen folders has ended.
    function collected(player) {
        tryVerify(function () { return !player.collecting }, 20000, "the chosen folders were collected")
    }

    function makePlayer() {
        var player = createTemporaryObject(playerComponent, testCase)
        verify(player !== null)
        return player
    }

    function names(player) {
        var out = []
        for (var i = 0; i < player.model.count; ++i)
            out.push(player.model.get(i).name)
        return out
    }

    function paths(player) {
        var out = []
        for (var i = 0; i < player.model.count; ++i)
            out.push(player.model.get(i).path)
        return out
    }

    function test_chooseFolderFillsListInFolderOrder() {
        // A resolver that never reports: every row still shows what it shows before its tags.
        var bridge = createTemporaryObject(scriptedBridgeComponent, testCase)
        var player = createTemporaryObject(playerComponent, testCase, { bridge: bridge })
        player.chooseFolders([music])
        collected(player)
        compare(names(player), expectedNames)
        compare(player.model.get(0).path, music + "/A/01 first.wav")
        // Before any tags arrive a track shows its file name.
        compare(Tracks.displayTitle(player.model.get(2)), "03 plain.wav")
    }

    // A folder of 600 (empty) tracks in two sub-folders and a long track of its own, which
    // comes last: more than one batch of the background collection. Made once.
    property string many: ""
    function manyTracks() {
        if (many.length === 0) {
            var dir = Fixture.makeDir("many")
            for (var i = 0; i < 600; ++i)
                verify(Fixture.writeText(dir + (i < 300 ? "/a/" : "/b/") + ("00" + i).slice(-3) + ".wav", ""))
            verify(Fixture.writeWav(dir + "/z long.wav", 8000, "Long"))
            many = dir
        }
        return many
    }

    // Each file once, in the order of the synchronous collection.
    function collectedNow(folders, endings) {
        var seen = {}
        var out = []
        ApplicationUI.fetchFilesRecursively(folders, endings).forEach(function (e) {
            if (seen[e.path] !== true) {
                seen[e.path] = true
                out.push(e.path)
            }
        })
        return out
    }

    function test_collectedRowsArriveInBatchesInOrder() {
        var dir = manyTracks()
        var bridge = createTemporaryObject(scriptedBridgeComponent, testCase)
        var player = createTemporaryObject(playerComponent, testCase, { bridge: bridge })
        // The same folder twice, and one inside it: each file is one row.
        var folders = [dir, dir + "/b", dir]
        var expected = collectedNow(folders, player.endings)
        compare(expected.length, 601)
        var steps = []
        player.listChanged.connect(function () {
            if (!player.collecting)
                return
            var now = paths(player)
            steps.push({ count: now.length, shown: player.collectedCount,
                         inOrder: now.join("\n") === expected.slice(0, now.length).join("\n") })
        })
        player.chooseFolders(folders)
        verify(player.collecting)
        collected(player)
        compare(paths(player), expected)
        verify(steps.length >= 3, "the rows came in batches: " + steps.length)
        for (var i = 0; i < steps.length; ++i) {
            verify(steps[i].inOrder, "rows so far are the start of the list, at step " + i)
            compare(steps[i].shown, steps[i].count, "the running count")
            verify(i === 0 || steps[i].count > steps[i - 1].count)
        }
        // The resolver got every row once, in order, a batch at a time.
        verify(bridge.batches.length >= 3, bridge.batches.length)
        var handed = []
        bridge.batches.forEach(function (batch) { batch.forEach(function (e) { handed.push(e.path) }) })
        compare(handed, expected)
        // Reports name rows by their place in their batch, batch after batch; one whose place
        // does not fit is dropped.
        bridge.resolver.trackMetaDataResolved(0, expected[599], { title: "Misplaced" })
        compare(player.model.get(599).title, "")
        bridge.batches.forEach(function (batch) {
            batch.forEach(function (e, i) {
                bridge.resolver.trackMetaDataResolved(i, e.path, { title: "T " + Tracks.fileName(e.path) })
            })
        })
        for (var r = 0; r < expected.length; ++r)
            compare(player.model.get(r).title, "T " + Tracks.fileName(expected[r]))
        bridge.resolver.trackMetaDataResolved(0, expected[599], { title: "Misplaced" })
        compare(player.model.get(599).title, "T 599.wav")
    }

    function test_aNewChoiceWhileCollectingReplacesIt() {
        var dir = manyTracks()
        var bridge = createTemporaryObject(scriptedBridgeComponent, testCase)
        var player = createTemporaryObject(playerComponent, testCase, { bridge: bridge })
        var replaced = false
        // The second choice comes while the first batch is being taken in, its rest still to come.
        player.listChanged.connect(function () {
            if (!replaced && player.collecting && player.model.count > 0) {
                replaced = true
                player.chooseFolders([music + "/B"])
            }
        })
        player.chooseFolders([dir])
        collected(player)
        verify(replaced)
        compare(paths(player), collectedNow([music + "/B"], player.endings))
        compare(player.collectedCount, 3)
        compare(player.folders, [music + "/B"])
    }

    function test_reloadKeepsPlayingATrackThatComesInALaterBatch() {
        var dir = manyTracks()
        var bridge = createTemporaryObject(scriptedBridgeComponent, testCase)
        var player = createTemporaryObject(playerComponent, testCase, { bridge: bridge })
        player.chooseFolders([dir])
        collected(player)
        compare(player.model.get(600).path, dir + "/z long.wav")
        player.play(600)
        tryVerify(function () { return player.playing && player.position > 300 }, 10000)
        var stops = 0
        player.mediaPlayer.playbackStateChanged.connect(function () { if (!player.playing) stops += 1 })
        var whileCollecting = []
        player.listChanged.connect(function () { if (player.collecting) whileCollecting.push(player.currentIndex) })
        player.collect()
        collected(player)
        compare(whileCollecting[0], -1, "the first rows did not hold the track")
        compare(player.currentIndex, 600)
        compare(player.currentPath, dir + "/z long.wav")
        var position = player.position
        tryVerify(function () { return player.position > position + 200 }, 10000, "plays on")
        compare(stops, 0, "never stopped")
        player.stop()
    }

    function test_aListStillComingIsCollectedAgainAtStart() {
        var dir = manyTracks()
        var bridge = createTemporaryObject(scriptedBridgeComponent, testCase)
        var first = playerComponent.createObject(testCase, { bridge: bridge })
        first.chooseFolders([music + "/B"])
        collected(first)
        first.saveAll()
        // Gone before the new list is whole: the old list is shown again, never a part of the
        // new one, and the folders are collected again.
        first.chooseFolders([dir])
        verify(first.collecting)
        destroyAndWait(first)
        var second = createTemporaryObject(playerComponent, testCase, { bridge: bridge })
        compare(second.folders, [dir])
        verify(second.collecting, "collects again")
        compare(second.model.count, 3, "the list saved before is there while the folders are collected")
        collected(second)
        compare(second.model.count, 601)
    }

    function test_noTracksSaysSoOnceCollected_data() {
        return [
            { tag: "empty folder", files: [] },
            { tag: "no track among the files", files: ["notes.txt", "sub/cover.jpg"] }
        ]
    }

    function test_noTracksSaysSoOnceCollected(data) {
        var dir = Fixture.makeDir("none " + data.tag)
        data.files.forEach(function (f) { verify(Fixture.writeText(dir + "/" + f, "x")) })
        var bridge = createTemporaryObject(scriptedBridgeComponent, testCase)
        var player = createTemporaryObject(playerComponent, testCase, { bridge: bridge })
        player.chooseFolders([music + "/B"])
        collected(player)
        compare(player.model.count, 3)
        var serial = player.messageSerial
        player.chooseFolders([dir])
        compare(player.messageSerial, serial, "nothing is said before the collection ends")
        compare(player.model.count, 3, "the old list stays until the new one comes")
        collected(player)
        compare(player.model.count, 0)
        compare(player.messageSerial, serial + 1)
        compare(player.message, "No tracks found in the chosen folders")
    }

    function test_namesInAnotherEncodingAreCounted() {
        var dir = Fixture.makeDir("other encoding")
        verify(Fixture.writeWav(dir + "/good.wav", 1200))
        verify(Fixture.writeLatin1Named(dir, "caf\u00e9.wav"))
        verify(Fixture.writeLatin1Named(dir + "/sub", "na\u00efve.wav"))
        verify(Fixture.writeLatin1Named(dir, "notes \u00e9t\u00e9.txt"))
        var bridge = createTemporaryObject(scriptedBridgeComponent, testCase)
        var player = createTemporaryObject(playerComponent, testCase, { bridge: bridge })
        player.chooseFolders([dir])
        collected(player)
        compare(names(player), ["good.wav"])
        // The text file would not have been listed anyway.
        compare(player.message, "2 file(s) or folder(s) with names in another encoding were left out")
    }

    function test_overlappingFoldersListEachFileOnce_data() {
        return [
            { tag: "folder inside a chosen one", folders: ["/A", ""], count: 5 },
            { tag: "chosen one inside the folder", folders: ["", "/B"], count: 5 },
            { tag: "same folder twice", folders: ["/B", "/B"], count: 3 },
            { tag: "through a link", folders: ["", "/../linked-music/B"], count: 5 }
        ]
    }

    function test_overlappingFoldersListEachFileOnce(data) {
        var linked = music + "/../linked-music"
        if (!Fixture.exists(linked))
            verify(Fixture.makeLink(music, linked))
        var player = makePlayer()
        player.chooseFolders(data.folders.map(function (f) { return music + f }))
        collected(player)
        compare(player.model.count, data.count)
        var seen = {}
        paths(player).forEach(function (p) {
            verify(seen[p] === undefined, "listed twice: " + p)
            seen[p] = true
        })
    }

    function test_addingACoveredFolderChangesNothing() {
        var linked = music + "/../linked-music"
        if (!Fixture.exists(linked))
            verify(Fixture.makeLink(music, linked))
        var player = makePlayer()
        player.chooseFolders([music])
        collected(player)
        player.load(1)
        var covered = [music, music + "/A", music + "/B/", linked + "/B"]
        for (var i = 0; i < covered.length; ++i) {
            var serial = player.messageSerial
            verify(!player.addFolder(covered[i]), covered[i])
            verify(player.messageSerial > serial, "says so for " + covered[i])
            verify(player.message.indexOf(covered[i]) >= 0, player.message)
            compare(player.folders, [music])
            compare(player.model.count, 5)
            compare(player.currentIndex, 1, "what plays stays")
        }
        // A folder with tracks of its own is added.
        verify(player.addFolder(longDir))
        collected(player)
        compare(player.folders, [music, longDir])
        compare(player.model.count, 6)
    }

    function test_aHitAlreadyInTheListIsThatRow() {
        var linked = music + "/../linked-music"
        if (!Fixture.exists(linked))
            verify(Fixture.makeLink(music, linked))
        var player = makePlayer()
        player.chooseFolders([music])
        collected(player)
        compare(player.addTrack(music + "/A/02 second.wav", "02 second.wav"), 1)
        compare(player.addTrack(linked + "/B/05 last.wav", "05 last.wav"), 4, "the same file through a link")
        compare(player.model.count, 5)
        compare(player.addTrack(longDir + "/long.wav", "long.wav"), 5)
        compare(player.addTrack(longDir + "/long.wav", "long.wav"), 5)
        compare(paths(player).length, 6)
    }

    function test_playListKeepsATrackItHoldsTwice() {
        var player = makePlayer()
        var dir = Fixture.makeDir("twice")
        verify(Fixture.writeText(dir + "/twice.m3u", music + "/A/01 first.wav\n" + music + "/B/03 plain.wav\n"
                                 + music + "/A/01 first.wav\n"))
        verify(player.loadList(dir + "/twice.m3u"))
        compare(paths(player), [music + "/A/01 first.wav", music + "/B/03 plain.wav", music + "/A/01 first.wav"])
        verify(player.saveList(dir + "/again.m3u"))
        compare(Fixture.readText(dir + "/again.m3u"), paths(player).join("\n") + "\n")
    }

    function test_reloadKeepsPlayingTheTrackItStillHolds() {
        var player = makePlayer()
        player.chooseFolders([music, longDir])
        collected(player)
        player.play(5)
        tryVerify(function () { return player.playing && player.position > 300 }, 10000)
        var stops = 0
        player.mediaPlayer.playbackStateChanged.connect(function () { if (!player.playing) stops += 1 })
        player.removeFolder(music)
        collected(player)
        compare(player.model.count, 1)
        compare(player.currentIndex, 0, "the playing track is found at its new row")
        compare(player.currentPath, longDir + "/long.wav")
        player.collect()
        collected(player)
        compare(player.currentIndex, 0)
        var position = player.position
        tryVerify(function () { return player.position > position + 200 }, 10000, "plays on")
        compare(stops, 0, "never stopped")
        // Once the track is gone from the list, playback stops.
        player.removeFolder(longDir)
        collected(player)
        compare(player.currentIndex, -1)
        tryVerify(function () { return !player.playing }, 5000)
    }

    function test_metadataArrives() {
        var player = makePlayer()
        player.chooseFolders([music])
        collected(player)
        tryCompare(player.model.get(0), "title", "Alpha", 10000)
        tryCompare(player.model.get(1), "trackNumber", 2, 10000)
        compare(player.model.get(0).artist, "Ann")
        compare(player.model.get(0).album, "First")
        tryCompare(player.model.get(4), "resolved", true, 10000)
        // An untagged track shows its name, without the track number and the ending.
        compare(Tracks.displayTitle(player.model.get(2)), "plain")
        // A track added later (a search hit) gets its tags too.
        player.appendTrack(longDir + "/long.wav", "long.wav")
        tryCompare(player.model.get(5), "title", "Long", 10000)
    }

    // The bridge with a resolver the test drives, to check what the scene does with reports.
    Component {
        id: scriptedBridgeComponent
        QtObject {
            id: scriptedBridge
            property var batches: []
            property int aborts: 0
            property QtObject resolver: QtObject {
                signal trackMetaDataResolved(int index, string path, var meta_data)
                function enqueue(list) { scriptedBridge.batches.push(list) }
                function abort() { scriptedBridge.aborts += 1 }
            }
            signal phoneActivityChanged(bool phone_active)
            function settings() { return ApplicationUI.settings() }
            function fetchFilesRecursively(paths, endings) { return ApplicationUI.fetchFilesRecursively(paths, endings) }
            function getDirContent(segments, endings) { return ApplicationUI.getDirContent(segments, endings) }
            function dirExists(segments) { return ApplicationUI.dirExists(segments) }
            function trackMetaDataResolver() { return resolver }
        }
    }

    function test_resolverReportsFillTheList() {
        var bridge = createTemporaryObject(scriptedBridgeComponent, testCase)
        var player = createTemporaryObject(playerComponent, testCase, { bridge: bridge })
        player.chooseFolders([music])
        collected(player)
        var batch = bridge.batches[bridge.batches.length - 1]
        compare(batch.length, 5)
        compare(batch[3].path, music + "/B/04 broken.wav")
        compare(batch[3].type, "file")
        player.load(1)
        bridge.resolver.trackMetaDataResolved(1, music + "/A/02 second.wav",
                                              { title: "Beta", artist: "Ann", album: "First", track: 2 })
        compare(player.model.get(1).title, "Beta")
        compare(player.model.get(1).trackNumber, 2)
        compare(player.currentTitle, "Beta", "the playing track's names follow")
        compare(player.currentArtist, "Ann")
        // An empty report (no tags in time) leaves the file name showing.
        bridge.resolver.trackMetaDataResolved(2, music + "/B/03 plain.wav", undefined)
        verify(player.model.get(2).resolved)
        compare(Tracks.displayTitle(player.model.get(2)), "03 plain.wav")
        // A late report for a list that was replaced names another path and changes nothing.
        bridge.resolver.trackMetaDataResolved(0, "/elsewhere/x.mp3", { title: "Stale" })
        compare(player.model.get(0).title, "")
        bridge.resolver.trackMetaDataResolved(7, music + "/A/01 first.wav", { title: "Out of range" })
        compare(player.model.get(0).title, "")
        player.stop()
    }

    function test_resolvedRowsAreNotAskedForAgainAfterARestart() {
        var bridge = createTemporaryObject(scriptedBridgeComponent, testCase)
        var first = playerComponent.createObject(testCase, { bridge: bridge })
        first.chooseFolders([music])
        collected(first)
        bridge.resolver.trackMetaDataResolved(0, music + "/A/01 first.wav", { title: "Alpha", track: 1 })
        destroyAndWait(first)
        var second = createTemporaryObject(playerComponent, testCase, { bridge: bridge })
        compare(second.model.get(0).title, "Alpha")
        var batch = bridge.batches[bridge.batches.length - 1]
        compare(batch.length, 5, "positions still match the list")
        compare(batch[0].type, "resolved", "resolved rows are passed over")
        compare(batch[1].type, "file")
    }

    // Collecting again asks the resolver only for files it has not read, or that changed since.
    function test_reloadLabelsUnchangedFilesFromTheCache() {
        var bridge = createTemporaryObject(scriptedBridgeComponent, testCase)
        var player = createTemporaryObject(playerComponent, testCase, { bridge: bridge })
        var dir = Fixture.makeDir("cached")
        verify(Fixture.writeWav(dir + "/a.wav", 100))
        verify(Fixture.writeWav(dir + "/b.wav", 100))
        verify(Fixture.writeWav(dir + "/c.wav", 100))
        player.chooseFolders([dir])
        collected(player)
        bridge.resolver.trackMetaDataResolved(0, dir + "/a.wav", { title: "Alpha", artist: "Ann", track: 1 })
        bridge.resolver.trackMetaDataResolved(1, dir + "/b.wav", { title: "Beta" })
        verify(Fixture.writeWav(dir + "/b.wav", 300), "b changes after it was read")
        player.collect()
        collected(player)
        compare(player.model.get(0).title, "Alpha", "labelled at once")
        compare(player.model.get(0).artist, "Ann")
        compare(player.model.get(0).trackNumber, 1)
        compare(player.model.get(1).title, "", "a changed file is read again")
        var batch = bridge.batches[bridge.batches.length - 1]
        compare(batch.map(function (e) { return e.type }), ["resolved", "file", "file"])
    }

    function test_theListLivesInTheDatabaseNotTheSettings() {
        var first = playerComponent.createObject(testCase)
        first.chooseFolders([music])
        collected(first)
        first.removeTrack(3)
        first.playNext(3)
        first.load(2)
        var kept = paths(first)
        destroyAndWait(first)
        var store = ApplicationUI.settings()
        compare(store.value("player/tracks"), undefined)
        compare(store.value("player/currentIndex"), undefined)
        compare(store.value("player/folders"), JSON.stringify([music]), "settings stay in the settings")
        var second = makePlayer()
        compare(paths(second), kept)
        compare(second.currentIndex, 2)
        compare(second.currentPath, kept[2])
    }

    // A list saved by an earlier version, in the settings, is taken over once.
    function test_anOldListInTheSettingsIsTakenOver() {
        var store = ApplicationUI.settings()
        var rows = [Tracks.makeRow(music + "/A/01 first.wav", "", { title: "Alpha", track: 1, resolved: true }),
                    Tracks.makeRow(music + "/B/03 plain.wav", "")]
        store.setValue("player/tracks", Tracks.packRows(rows))
        store.setValue("player/currentIndex", 1)
        store.setValue("player/currentPath", music + "/B/03 plain.wav")
        store.setValue("player/position", 700)
        var first = playerComponent.createObject(testCase)
        compare(paths(first), [music + "/A/01 first.wav", music + "/B/03 plain.wav"])
        compare(first.model.get(0).title, "Alpha")
        compare(first.currentIndex, 1)
        compare(first.shownPosition, 700)
        compare(store.value("player/tracks"), undefined, "the old key is gone")
        compare(store.value("player/position"), undefined)
        destroyAndWait(first)
        var second = makePlayer()
        compare(paths(second), [music + "/A/01 first.wav", music + "/B/03 plain.wav"])
        compare(second.model.get(0).title, "Alpha")
        compare(second.currentIndex, 1)
    }

    // A long list is read back over a few turns: what played comes back once it is all in,
    // and a change made meanwhile waits for the rest.
    function test_aLongListComesInOverAFewTurns() {
        var store = ApplicationUI.settings()
        var rows = []
        for (var i = 0; i < 12000; ++i)
            rows.push(Tracks.makeRow("/nowhere/f" + Math.floor(i / 20) + "/t" + i + ".mp3", "",
                                     { title: "T" + i, resolved: true }))
        store.setValue("player/tracks", Tracks.packRows(rows))
        store.setValue("player/currentIndex", 11500)
        store.setValue("player/currentPath", rows[11500].path)
        destroyAndWait(playerComponent.createObject(testCase))

        var second = makePlayer()
        verify(second.model.count < 12000, "the rest comes on later turns")
        tryCompare(second.model, "count", 12000, 10000)
        tryCompare(second, "currentIndex", 11500, 10000)
        compare(second.currentTitle, "T11500")
        destroyAndWait(second)

        var third = makePlayer()
        third.removeTrack(0)
        compare(third.model.count, 11999, "the whole list, less the row taken out")
        compare(third.model.get(0).path, rows[1].path)
        compare(third.model.get(11998).path, rows[11999].path)
        tryCompare(third, "currentIndex", 11499, 10000)
    }

    // "Reload folders" at once after a start, while the saved list is still coming back: the
    // new list comes whole, in order and alone (no row of the old one stays), becomes the
    // saved one only once it is whole, and what played is current again once its row comes.
    function test_aReloadWhileTheSavedListComesBackReplacesIt() {
        var dir = manyTracks()
        var store = ApplicationUI.settings()
        var expected = collectedNow([dir], Tracks.defaultEndings)
        compare(expected.length, 601)
        // A saved list of 12,000 rows whose last ones are the folder's, the last track current.
        var rows = []
        for (var i = 0; i < 12000 - expected.length; ++i)
            rows.push(Tracks.makeRow("/nowhere/f" + Math.floor(i / 20) + "/t" + i + ".mp3", "",
                                     { title: "T" + i, resolved: true }))
        expected.forEach(function (path) { rows.push(Tracks.makeRow(path, "")) })
        store.setValue("player/tracks", Tracks.packRows(rows))
        store.setValue("player/currentIndex", 11999)
        store.setValue("player/currentPath", dir + "/z long.wav")
        store.setValue("player/position", 700)
        store.setValue("player/folders", JSON.stringify([dir]))
        var bridge = createTemporaryObject(scriptedBridgeComponent, testCase)
        destroyAndWait(playerComponent.createObject(testCase, { bridge: bridge }))

        var player = playerComponent.createObject(testCase, { bridge: bridge })
        verify(player.model.count < 12000, "the saved list is still coming back")
        var batchesBefore = bridge.batches.length
        player.collect()
        collected(player)
        compare(paths(player), expected)
        compare(player.currentIndex, 600, "what played is current again")
        compare(player.currentPath, dir + "/z long.wav")
        compare(player.shownPosition, 700)
        // Collected once: the restore did not start it over, nor hand the resolver a list of its own.
        var handed = []
        bridge.batches.slice(batchesBefore).forEach(function (batch) {
            batch.forEach(function (e) { if (e.type === "file") handed.push(e.path) })
        })
        compare(handed, expected)
        destroyAndWait(player)

        var again = makePlayer()
        verify(!again.collecting, "the saved list is whole: nothing to collect again")
        tryCompare(again.model, "count", expected.length, 10000)
        compare(paths(again), expected)
        compare(again.currentIndex, 600)
    }

    function test_folderBrowserListsFoldersOrPlayLists() {
        verify(Fixture.writeText(music + "/B/mix.m3u", "05 last.wav\n"))
        var dialog = createTemporaryObject(folderDialogComponent, testCase)
        dialog.browse(music)
        compare(dialog.folder, music)
        compare(dialog.entries.map(function (e) { return e.name }), ["A", "B"])
        dialog.mode = "file"
        dialog.endings = [".m3u"]
        dialog.browse(music + "/B")
        compare(dialog.entries.map(function (e) { return e.name }), ["mix.m3u"])
        dialog.browse(music + "/does-not-exist")
        compare(dialog.folder, "/")
        // The root offers no pseudo file systems.
        var rootNames = dialog.entries.map(function (e) { return e.name })
        verify(rootNames.indexOf("tmp") >= 0, rootNames)
        for (var name of ["proc", "sys", "dev", "run"])
            verify(rootNames.indexOf(name) < 0, name + " is offered")
        // Where removable drives are mounted under /run, those stay offered.
        var mounts = createTemporaryQmlObject("import QtQml; QtObject {"
            + " function dirExists(segments) { return true }"
            + " function getDirContent(segments, endings) { return ["
            + " { name: 'home', path: '/home', type: 'dir' }, { name: 'proc', path: '/proc', type: 'dir' },"
            + " { name: 'run', path: '/run', type: 'dir' } ] } }", testCase)
        var withDrives = createTemporaryObject(folderDialogComponent, testCase, { bridge: mounts })
        withDrives.browse("/")
        compare(withDrives.entries.map(function (e) { return e.path }), ["/home", "/run/media"])
    }

    function test_playMovesPosition() {
        var player = makePlayer()
        player.chooseFolders([longDir])
        collected(player)
        player.play(0)
        tryVerify(function () { return player.playing }, 5000)
        tryVerify(function () { return player.position > 300 }, 10000, "position moves while playing")
        tryCompare(player, "currentTitle", "Long", 5000)
        player.seek(5000)
        tryVerify(function () { return player.position >= 5000 }, 5000, "seek moves the position")
        player.pause()
        tryVerify(function () { return !player.playing }, 5000)
    }

    function test_nextAndPrevious() {
        var player = makePlayer()
        player.chooseFolders([music])
        collected(player)
        player.play(0)
        player.next()
        compare(player.currentIndex, 1)
        compare(player.currentPath, music + "/A/02 second.wav")
        player.previous()
        compare(player.currentIndex, 0)
        // At the list's ends: without repeat, previous stays; with repeat all, it wraps.
        player.previous()
        compare(player.currentIndex, 0)
        player.cycleRepeat()
        player.cycleRepeat()
        compare(player.repeatMode, Tracks.RepeatAll)
        player.previous()
        compare(player.currentIndex, 4)
        player.next()
        compare(player.currentIndex, 0)
    }

    function test_shuffleVisitsEveryTrackOnceAndGoesBack() {
        var player = makePlayer()
        player.chooseFolders([music])
        collected(player)
        player.setShuffle(true)
        player.play(2)
        var seen = [2]
        for (var i = 0; i < 4; ++i) {
            player.next()
            seen.push(player.currentIndex)
        }
        compare(seen.slice().sort(), [0, 1, 2, 3, 4])
        player.previous()
        compare(player.currentIndex, seen[3])
        player.stop()
    }

    function test_endOfTrackMovesOn() {
        var player = makePlayer()
        player.chooseFolders([music])
        collected(player)
        // Every track the player moves to, so that a busy machine that ends short tracks
        // quickly cannot hide the order between two looks.
        var moves = []
        player.currentIndexChanged.connect(function () { moves.push(player.currentIndex) })
        player.play(0)
        tryVerify(function () { return moves.indexOf(1) >= 0 }, 10000, "the first track ended and the second began")
        var after = moves.slice(moves.indexOf(0) + 1)
        compare(after[0], 1)
        player.stop()
    }

    function test_repeatOneReplaysTheTrack() {
        var player = makePlayer()
        player.chooseFolders([music])
        collected(player)
        player.cycleRepeat()
        compare(player.repeatMode, Tracks.RepeatOne)
        player.play(0)
        tryVerify(function () { return player.position > 800 }, 10000)
        tryVerify(function () { return player.position > 0 && player.position < 500 && player.playing }, 10000,
                  "the track starts again")
        compare(player.currentIndex, 0)
    }

    function test_brokenTrackIsSkippedWithAMessage() {
        var player = makePlayer()
        player.chooseFolders([music])
        collected(player)
        var moves = []
        player.currentIndexChanged.connect(function () { moves.push(player.currentIndex) })
        player.play(3)
        tryVerify(function () { return moves.indexOf(4) >= 0 }, 10000, "the broken track was skipped")
        compare(moves.slice(moves.indexOf(3) + 1)[0], 4)
        verify(player.message.indexOf("04 broken.wav") >= 0, player.message)
        // The row keeps the reason, for the list to show.
        verify(player.model.get(3).failure.length > 0, "the broken row is marked")
        compare(player.model.get(4).failure, "")
        compare(player.rows()[3].failure, player.model.get(3).failure)
        player.stop()
    }

    // The engine tells a lost output apart from a broken track; the player says so and leaves
    // the track as it is.
    function test_aLostOutputIsNotTheTracks() {
        var player = makePlayer()
        player.chooseFolders([music])
        collected(player)
        player.play(0)
        tryVerify(function () { return player.position > 200 }, 10000)
        player.mediaPlayer.outputFailed("Disconnected: Connection terminated")
        verify(player.message.indexOf("No sound output") >= 0, player.message)
        compare(player.model.get(0).failure, "")
        compare(player.currentIndex, 0)
        player.mediaPlayer.outputAvailableChanged(true)
        verify(player.message.indexOf("sound output is back") >= 0, player.message)
        player.stop()
    }

    function test_lastTrackEndsPlaybackWithoutRepeat() {
        var player = makePlayer()
        player.chooseFolders([music + "/B"])
        collected(player)
        player.play(2)
        tryVerify(function () { return player.position > 500 }, 10000)
        tryVerify(function () { return !player.playing }, 10000)
        compare(player.currentIndex, 2)
    }

    // A row's file as the engine names it.
    function urlOfRow(player, index) {
        probe = Tracks.toUrl(player.model.get(index).path)
        return String(probe)
    }

    function queued(player) {
        return String(player.mediaPlayer.nextSource)
    }

    // What the engine was given to join after the current track: its nextSource, or what it
    // has already taken from there (it may take the next track at any time while one plays).
    property var takenUrls: []
    function watchTaken(player) {
        takenUrls = []
        player.mediaPlayer.nextSourceTaken.connect(function (url) { testCase.takenUrls.push(String(url)) })
    }
    function compareQueued(player, index) {
        var expected = index >= 0 ? urlOfRow(player, index) : ""
        tryVerify(function () { return queued(player) === expected || takenUrls.indexOf(expected) >= 0 }, 5000,
                  "queued: " + expected + ", not " + queued(player))
        takenUrls = []
    }

    // A folder of tracks long enough that the engine takes none of them to join while these
    // checks look (a short one is read to its end, and its next one taken, while it loads).
    function longTracks(name, count) {
        var dir = Fixture.makeDir(name)
        for (var n = 1; n <= count; ++n)
            verify(Fixture.writeWav(dir + "/0" + n + ".wav", 8000))
        return dir
    }

    function test_theEngineQueuesTheFollowingRow() {
        var player = makePlayer()
        watchTaken(player)
        compare(String(player.mediaPlayer.nextSource), "", "playback goes through the engine, nothing queued yet")
        player.chooseFolders([longTracks("ordered", 5)])
        collected(player)
        player.load(0)
        compareQueued(player, 1)
        player.next()
        compare(player.currentIndex, 1)
        compareQueued(player, 2)
        player.previous()
        compare(player.currentIndex, 0)
        compareQueued(player, 1)
        // A track queued to play next is what the engine takes next, wherever its row is.
        player.playNext(4)
        compare(player.model.get(4).name, "05.wav")
        compareQueued(player, 4)
        player.removeTrack(1)
        compare(player.model.get(3).name, "05.wav")
        compareQueued(player, 3)
        player.clearQueue()
        compareQueued(player, 1)
        player.play(2)
        compareQueued(player, 3)
        player.stop()
        compareQueued(player, -1)
    }

    function test_theQueuedRowFollowsRepeatAtTheEnd() {
        var player = makePlayer()
        watchTaken(player)
        var dir = longTracks("repeated", 3)
        player.chooseFolders([dir])
        collected(player)
        player.load(2)
        compareQueued(player, -1)
        player.setRepeatMode(Tracks.RepeatAll)
        compareQueued(player, 0)
        player.setRepeatMode(Tracks.RepeatOne)
        compareQueued(player, 2)
        player.setRepeatMode(Tracks.RepeatOff)
        compareQueued(player, -1)
        // A track added behind the last one follows it.
        verify(Fixture.writeWav(dir + "/added/added.wav", 8000))
        player.addTrack(dir + "/added/added.wav", "added.wav")
        compare(player.model.count, 4)
        compareQueued(player, 3)
        player.stop()
    }

    function test_theQueuedRowFollowsTheShuffledOrder() {
        var player = makePlayer()
        watchTaken(player)
        player.chooseFolders([longTracks("shuffled", 6)])
        collected(player)
        player.load(0)
        compareQueued(player, 1)
        player.setShuffle(true)
        for (var i = 0; i < 4; ++i) {
            var at = player.shuffleOrder.indexOf(player.currentIndex)
            compareQueued(player, player.shuffleOrder[at + 1])
            player.next()
        }
        player.setShuffle(false)
        compareQueued(player, player.currentIndex + 1 < 6 ? player.currentIndex + 1 : -1)
        player.stop()
    }

    function test_aBrokenQueuedRowIsPassedOver() {
        var dir = longTracks("passed", 2)
        verify(Fixture.writeText(dir + "/015 broken.wav", "this is no sound at all"))
        var player = makePlayer()
        watchTaken(player)
        player.chooseFolders([dir])
        collected(player)
        compare(player.model.get(1).name, "015 broken.wav")
        player.load(0)
        // The broken row is tried ahead of its turn, refused, marked, and the next one queued.
        tryVerify(function () { return player.model.get(1).failure.length > 0 }, 10000, "the broken row is marked")
        compareQueued(player, 2)
        verify(player.message.indexOf("015 broken.wav") >= 0, player.message)
        compare(player.currentIndex, 0)
        // Known to be broken, it is passed over when the order comes back to it.
        player.setRepeatMode(Tracks.RepeatAll)
        player.load(2)
        compareQueued(player, 0)
        player.stop()
    }

    function test_theEngineJoinsTheNextRowWithoutStopping() {
        var player = makePlayer()
        player.chooseFolders([music + "/A"])
        collected(player)
        var advanced = createTemporaryObject(spyComponent, testCase, { target: player.mediaPlayer, signalName: "advanced" })
        var stops = 0
        player.play(0)
        tryVerify(function () { return player.playing }, 5000)
        player.mediaPlayer.playbackStateChanged.connect(function () { if (!player.playing) stops += 1 })
        tryCompare(player, "currentIndex", 1, 10000)
        compare(advanced.count, 1, "the second track was joined, not started")
        compare(String(advanced.signalArguments[0][0]), urlOfRow(player, 1))
        compare(stops, 0, "playback went on through the join")
        compare(player.currentPath, music + "/A/02 second.wav")
        compare(queued(player), "", "the end of the list queues nothing")
        verify(player.history.indexOf(0) >= 0, "previous goes back to the first")
        tryVerify(function () { return !player.playing }, 10000, "the last track ends playback")
        compare(player.currentIndex, 1)
    }

    function test_saveAndReloadList() {
        var player = makePlayer()
        player.chooseFolders([music])
        collected(player)
        var dir = Fixture.makeDir("lists")
        verify(player.saveList(dir + "/all"))
        compare(player.lastListPath, dir + "/all.m3u")
        compare(Fixture.readText(dir + "/all.m3u"), paths(player).join("\n") + "\n")
        var saved = paths(player)
        player.chooseFolders([])
        collected(player)
        compare(player.model.count, 0)
        verify(player.loadList(dir + "/all.m3u"))
        compare(paths(player), saved)
        compare(names(player), expectedNames)
    }

    function test_loadListResolvesRelativeEntries() {
        var player = makePlayer()
        var list = music + "/A/mix.m3u"
        verify(Fixture.writeText(list, "#EXTM3U\n02 second.wav\r\n../B/03 plain.wav\n  # note\nfile://"
                                 + encodeURI(music + "/B/05 last.wav") + "\n" + music + "/A/01 first.wav\n"))
        verify(player.loadList(list))
        compare(paths(player), [music + "/A/02 second.wav", music + "/B/03 plain.wav",
                                music + "/B/05 last.wav", music + "/A/01 first.wav"])
        compare(player.model.get(1).name, "03 plain.wav")
    }

    function test_missingListEntriesAreKeptAndMarked() {
        var player = makePlayer()
        var list = Fixture.makeDir("missing") + "/gaps.m3u8"
        verify(Fixture.writeText(list, music + "/A/01 first.wav\n" + music + "/A/gone.wav\n"
                                 + "/no/such/folder/x.mp3\n" + music + "/B/03 plain.wav\n"))
        verify(player.loadList(list))
        compare(player.model.count, 4, "nothing is dropped")
        compare(player.model.get(0).failure, "")
        verify(player.model.get(1).failure.length > 0, "a missing file is marked")
        verify(player.model.get(2).failure.length > 0, "so is one in a missing folder")
        compare(player.model.get(3).failure, "")
        verify(player.message.indexOf("2") >= 0, player.message)
    }

    function test_unreadableListKeepsTheListAndSaysSo() {
        var player = makePlayer()
        player.chooseFolders([music])
        collected(player)
        verify(!player.loadList(music + "/missing.m3u"))
        verify(player.message.indexOf("missing.m3u") >= 0, player.message)
        compare(player.model.count, 5)
        verify(Fixture.writeText(music + "/empty.m3u", "#EXTM3U\n\n"))
        var serial = player.messageSerial
        verify(!player.loadList(music + "/empty.m3u"))
        verify(player.messageSerial > serial)
        compare(player.model.count, 5)
        verify(!player.saveList(music + "/no-such-folder/list.m3u"))
        verify(!Fixture.exists(music + "/no-such-folder/list.m3u"))
    }

    // Hits arrive in walk order, and a folder's own files come after its sub-folders: once
    // "zz second.wav" at the root is in, every hit of the search has arrived.
    function makeSearchTree() {
        var dir = Fixture.makeDir("search")
        verify(Fixture.writeWav(dir + "/A/02 second.wav", 200))
        verify(Fixture.writeText(dir + "/A/second.txt", "not a track"))
        verify(Fixture.writeWav(dir + "/Second/x.wav", 200))
        verify(Fixture.writeWav(dir + "/zz second.wav", 200))
        return dir
    }

    function makeSearchPane(dir) {
        var component = Qt.createComponent(Qt.resolvedUrl("../../../assets/SearchPane.qml"))
        compare(component.status, Component.Ready, component.errorString())
        var pane = createTemporaryObject(component, testCase, { root: dir })
        verify(pane !== null)
        return pane
    }

    function hitPaths(pane) {
        var out = []
        for (var i = 0; i < pane.hits.count; ++i)
            out.push(pane.hits.get(i).path)
        return out
    }

    function awaitLastHit(pane, path) {
        tryVerify(function () { return pane.hits.count > 0 && pane.hits.get(pane.hits.count - 1).path === path },
                  10000, "the search's last hit arrived")
    }

    function test_searchShowsHits() {
        var dir = makeSearchTree()
        var pane = makeSearchPane(dir)
        // Only playable files are hits: the text file and the matching folder are not.
        pane.search("SECOND")
        awaitLastHit(pane, dir + "/zz second.wav")
        compare(hitPaths(pane), [dir + "/A/02 second.wav", dir + "/zz second.wav"])
        pane.search("")
        awaitLastHit(pane, dir + "/zz second.wav")
        compare(hitPaths(pane), [dir + "/A/02 second.wav", dir + "/Second/x.wav", dir + "/zz second.wav"])
    }

    // Hits that a replaced search had found arrive after the new search has started, ahead of
    // its own hits, looking like any other hit.
    function test_searchDropsHitsOfAReplacedSearch() {
        var dir = makeSearchTree()
        var pane = makeSearchPane(dir)
        pane.search("x")
        pane.search("SECOND")
        var finder = findChild(pane, "searchFinder")
        verify(finder !== null)
        // A hit of the text searched before, two from outside the root (one beside it), and
        // one that answers the new search too and is found by it again.
        finder.fileFound({ name: "x.wav", path: dir + "/Second/x.wav", type: "file" })
        finder.fileFound({ name: "y second.wav", path: "/elsewhere/y second.wav", type: "file" })
        finder.fileFound({ name: "second.wav", path: dir + "-other/second.wav", type: "file" })
        finder.fileFound({ name: "02 second.wav", path: dir + "/A/02 second.wav", type: "file" })
        awaitLastHit(pane, dir + "/zz second.wav")
        compare(hitPaths(pane), [dir + "/A/02 second.wav", dir + "/zz second.wav"])
    }

    SignalSpy { id: rowSpy; signalName: "rowRequested" }
    SignalSpy { id: doneSpy; signalName: "done" }

    function test_searchAsYouTypeInTheListThenTheFolders() {
        var player = makePlayer()
        player.chooseFolders([music])
        collected(player)
        tryCompare(player.model.get(1), "title", "Beta", 10000)
        var component = Qt.createComponent(Qt.resolvedUrl("../../../assets/SearchPane.qml"))
        compare(component.status, Component.Ready, component.errorString())
        var pane = createTemporaryObject(component, testCase, { player: player, roots: [music, longDir] })
        var field = findChild(pane, "searchField")
        rowSpy.target = pane
        rowSpy.clear()
        doneSpy.target = pane
        doneSpy.clear()

        // An artist, without Enter: the list's tracks by it, and no file from outside.
        field.text = "ANN"
        tryCompare(pane.listHits, "count", 2, 5000)
        compare(pane.listHits.get(0).title, "Alpha")
        compare(pane.listHits.get(0).folder, music + "/A")
        compare(pane.listHits.get(1).artist, "Ann")
        verify(!pane.nothingFound)
        // What the background search reports is offered only when the list does not hold it.
        pane.found({ type: "file", name: "05 last.wav", path: music + "/B/05 last.wav" })
        compare(pane.hits.count, 0)
        pane.found({ type: "file", name: "notes.txt", path: music + "/notes.txt" })
        compare(pane.hits.count, 0)

        // A file name only found outside the list comes in the second group.
        field.text = "long"
        tryCompare(pane.hits, "count", 1, 10000)
        compare(pane.listHits.count, 0)
        compare(pane.hits.get(0).path, longDir + "/long.wav")

        field.text = "no such thing"
        tryVerify(function () { return pane.nothingFound }, 5000, "says there is nothing")

        // Enter plays the first hit at once.
        field.text = "beta"
        field.accepted()
        compare(rowSpy.count, 1)
        compare(rowSpy.signalArguments[0][0], 1)
        compare(doneSpy.count, 1)
    }

    function test_settingsSurviveARestart() {
        var first = playerComponent.createObject(testCase)
        first.chooseFolders([music, longDir])
        collected(first)
        first.setVolume(0.3)
        first.setShuffle(true)
        first.cycleRepeat()
        first.cycleRepeat()
        first.load(5)
        first.mediaPlayer.play()
        tryVerify(function () { return first.position > 600 }, 10000)
        first.pause()
        var position = first.position
        var order = first.shuffleOrder.map(function (row) { return paths(first)[row] })
        compare(order.length, 6)
        destroyAndWait(first)

        var second = makePlayer()
        compare(second.folders, [music, longDir])
        compare(second.endings, Tracks.defaultEndings)
        fuzzyCompare(second.volume, 0.3, 0.001)
        compare(second.shuffle, true)
        compare(second.repeatMode, Tracks.RepeatAll)
        compare(second.lastListPath, "", "no list was saved")
        compare(paths(second).length, 6)
        compare(second.currentIndex, 5)
        // The shuffled order comes back with the list, from the list's database.
        compare(second.shuffleOrder.map(function (row) { return paths(second)[row] }), order)
        tryCompare(second, "currentTitle", "Long", 5000)
        verify(!second.playing)
        second.mediaPlayer.play()
        tryVerify(function () { return second.position >= position - 50 }, 10000, "resumes where it stopped")
        second.pause()
    }

    function test_mediaControlsAfterARestart() {
        var first = playerComponent.createObject(testCase)
        first.chooseFolders([longDir])
        collected(first)
        first.load(0)
        first.seek(3000)
        tryVerify(function () { return first.model.get(0).duration > 0 }, 10000, "the row's length is known")
        var length = first.model.get(0).duration
        first.destroy()
        wait(50)

        var player = makePlayer()
        var controls = createTemporaryObject(controlsComponent, testCase, { player: player })
        verify(controls !== null)
        compare(player.currentIndex, 0)
        compare(controls.playbackStatus, "Paused", "the restored track waits at its place")
        compare(controls.position, 3000)
        compare(player.duration, length, "the seek bar knows the length before the engine does")
        controls.playRequested()
        tryVerify(function () { return player.playing && player.position >= 3000 }, 10000, "plays on from there")
        compare(controls.playbackStatus, "Playing")
        controls.pauseRequested()
        tryCompare(controls, "playbackStatus", "Paused", 5000)
    }

    function test_mediaControlsFollowShuffleAndRepeat() {
        var player = makePlayer()
        player.chooseFolders([music])
        collected(player)
        var controls = createTemporaryObject(controlsComponent, testCase, { player: player })
        compare(controls.shuffle, false)
        compare(controls.loopStatus, "None")
        controls.shuffleRequested(true)
        compare(player.shuffle, true)
        compare(controls.shuffle, true)
        var modes = [["Track", Tracks.RepeatOne], ["Playlist", Tracks.RepeatAll], ["None", Tracks.RepeatOff]]
        for (var i = 0; i < modes.length; ++i) {
            controls.loopStatusRequested(modes[i][0])
            compare(player.repeatMode, modes[i][1])
            compare(controls.loopStatus, modes[i][0])
        }
        // Changed in the window, the controls follow.
        player.cycleRepeat()
        compare(controls.loopStatus, "Track")
        player.setShuffle(false)
        compare(controls.shuffle, false)
        // And the choice outlives the player.
        controls.loopStatusRequested("Playlist")
        compare(player.store.value("player/repeat", -1), Tracks.RepeatAll)
    }

    function test_phoneCallPausesAndResumes() {
        var player = makePlayer()
        player.chooseFolders([longDir])
        collected(player)
        player.play(0)
        tryVerify(function () { return player.playing && player.position > 100 }, 10000)
        ApplicationUI.phoneActivityChanged(true)
        // Paused, not stopped: the track keeps its place.
        compare(player.mediaPlayer.playbackState, AudioEngine.PausedState)
        var held = player.position
        ApplicationUI.phoneActivityChanged(true)
        ApplicationUI.phoneActivityChanged(false)
        // The end of the call resumes at once, before this returns.
        compare(player.mediaPlayer.playbackState, AudioEngine.PlayingState)
        verify(player.position >= held - 50, "resumed where the call paused it")
        // Paused by the user: a call does not start it afterwards (that, too, would show at once).
        player.pause()
        compare(player.mediaPlayer.playbackState, AudioEngine.PausedState)
        ApplicationUI.phoneActivityChanged(true)
        ApplicationUI.phoneActivityChanged(false)
        compare(player.mediaPlayer.playbackState, AudioEngine.PausedState)
        verify(!player.playing)
    }

    function test_folderPictureIsTheArt() {
        var player = makePlayer()
        player.chooseFolders([music])
        collected(player)
        player.load(0)
        compare(player.artUrl, Tracks.toUrl(music + "/A/cover.png"))
        player.load(2)
        compare(player.artUrl, "")
    }

    function test_embeddedPictureWinsOverTheFolders() {
        var dir = Fixture.makeDir("art")
        verify(Fixture.writePicturedMp3(dir + "/pictured.mp3", "Pictured"))
        verify(Fixture.writePicture(dir + "/cover.png"))
        var player = makePlayer()
        player.chooseFolders([dir])
        collected(player)
        player.play(0)
        tryVerify(function () { return String(player.artUrl).indexOf("image://") === 0 }, 10000,
                  "the picture in the file is shown")
        player.pause()
    }

    function test_findRowsIgnoresCaseAndAccents_data() {
        return [
            { tag: "artist", text: "marlow", rows: [1, 3] },
            { tag: "album", text: "QUIET", rows: [2, 3] },
            { tag: "accent in the title", text: "winter", rows: [2] },
            { tag: "accent in the query", text: "Wïnter", rows: [2] },
            { tag: "file name", text: "harbour", rows: [0] },
            { tag: "words anywhere", text: "marlow hours", rows: [3] },
            { tag: "nothing", text: "zzz", rows: [] },
            { tag: "blank", text: "  ", rows: [] }
        ]
    }

    function test_findRowsIgnoresCaseAndAccents(data) {
        var bridge = createTemporaryObject(scriptedBridgeComponent, testCase)
        var player = createTemporaryObject(playerComponent, testCase, { bridge: bridge })
        var dir = Fixture.makeDir("find")
        var files = ["a.wav", "b.wav", "c.wav", "02 Harbour.wav"]
        files.forEach(function (f) { verify(Fixture.writeWav(dir + "/" + f, 100)) })
        player.chooseFolders([dir])
        collected(player)
        compare(names(player), ["02 Harbour.wav", "a.wav", "b.wav", "c.wav"])
        var tags = [null, { title: "Morning", artist: "Jo Marlow", album: "First" },
                    { title: "Wïnter", artist: "Ann", album: "Quiet Hours" },
                    { title: "Rain", artist: "MARLOW", album: "Quiet hours" }]
        for (var i = 1; i < 4; ++i)
            bridge.resolver.trackMetaDataResolved(i, player.model.get(i).path, tags[i])
        compare(player.findRows(data.text, 100), data.rows)
        compare(player.findRows("a", 1).length, 1, "at most the limit")
    }

    function test_parseBuildDate_data() {
        return [
            { tag: "two-digit day", text: "Dec 16 2026", year: 2026, month: 11, day: 16 },
            { tag: "padded day", text: "Jan  5 2027", year: 2027, month: 0, day: 5 },
            { tag: "other form", text: "2026-12-16", year: 0 },
            { tag: "unknown month", text: "Foo 16 2026", year: 0 },
            { tag: "empty", text: "", year: 0 }
        ]
    }

    function test_parseBuildDate(data) {
        var date = Tracks.parseBuildDate(data.text)
        if (data.year === 0) {
            compare(date, null)
            return
        }
        compare(date.getFullYear(), data.year)
        compare(date.getMonth(), data.month)
        compare(date.getDate(), data.day)
        // Shown the way the language writes dates.
        var german = date.toLocaleDateString(Qt.locale("de_DE"), Locale.LongFormat)
        verify(german.indexOf(data.day + ".") >= 0 && german.indexOf(String(data.year)) >= 0, german)
    }

    function test_dateFormatWithoutWeekday_data() {
        return [
            { tag: "German", format: "dddd, d. MMMM yyyy", result: "d. MMMM yyyy" },
            { tag: "English", format: "dddd, MMMM d, yyyy", result: "MMMM d, yyyy" },
            { tag: "no weekday", format: "d MMMM yyyy", result: "d MMMM yyyy" },
            { tag: "weekday alone", format: "dddd", result: "dddd" }
        ]
    }

    function test_dateFormatWithoutWeekday(data) {
        compare(Tracks.dateFormatWithoutWeekday(data.format), data.result)
    }

    function test_pathFromUrl() {
        compare(Tracks.pathFromUrl("file:///home/ann/M%C3%BCsik%20x"), "/home/ann/Müsik x")
        compare(Tracks.pathFromUrl("http://h/x"), "")
        compare(Tracks.pathFromUrl(""), "")
    }

    function test_openItemsFromOutside() {
        var player = makePlayer()
        var dir = Fixture.makeDir("opened")
        verify(Fixture.writeText(dir + "/mix.m3u8", music + "/B/05 last.wav\n" + music + "/A/01 first.wav\n"))
        verify(Fixture.writeText(dir + "/notes.txt", "no music"))

        // A folder joins the chosen ones and its first track plays.
        player.openItems([Tracks.toUrl(music + "/B")])
        collected(player)
        compare(player.folders, [music + "/B"])
        compare(player.currentPath, music + "/B/03 plain.wav")
        // Files are added (or found in the list) and the first of them plays.
        player.openItems([longDir + "/long.wav", music + "/B/05 last.wav"])
        collected(player)
        compare(player.model.count, 4)
        compare(player.currentPath, longDir + "/long.wav")
        // A play list replaces the list; the track that plays goes on, and the play list's
        // first track follows it.
        player.openItems([dir + "/mix.m3u8"])
        collected(player)
        compare(paths(player), [music + "/B/05 last.wav", music + "/A/01 first.wav"])
        compare(player.currentIndex, -1)
        compare(player.keptPath, longDir + "/long.wav")
        compare(player.currentPath, longDir + "/long.wav", "it is still shown as playing")
        verify(player.playing)
        compare(player.rowOfUrl(player.mediaPlayer.nextSource), 0)
        // Anything else is refused, and says so.
        var refused = [dir + "/notes.txt", dir + "/missing.mp3", "relative/path.mp3", "http://example.org/a.mp3"]
        for (var i = 0; i < refused.length; ++i) {
            var serial = player.messageSerial
            player.openItems([refused[i]])
            collected(player)
            verify(player.messageSerial > serial, refused[i])
            verify(player.message.indexOf(refused[i]) >= 0, player.message)
            compare(player.model.count, 2)
        }
        // A folder with a file: the file waits until the folder's tracks are in, then joins
        // them, and the folder's first track plays.
        player.openItems([longDir, music + "/A/02 second.wav"])
        verify(player.collecting)
        collected(player)
        compare(player.folders, [music + "/B", longDir])
        compare(paths(player), [music + "/B/03 plain.wav", music + "/B/04 broken.wav", music + "/B/05 last.wav",
                                longDir + "/long.wav", music + "/A/02 second.wav"])
        compare(player.currentPath, longDir + "/long.wav")
        player.stop()
    }

    function test_guessHome() {
        compare(Tracks.guessHome("/home/ann/.local/share/ZurivOruru/Vindrel/logs/log", []), "/home/ann")
        compare(Tracks.guessHome("/tmp/x/logs/log", [{ type: "dir", path: "/home/bob", name: "bob" }]), "/home/bob")
        compare(Tracks.guessHome("/tmp/x/logs/log", []), "/home")
    }
}
