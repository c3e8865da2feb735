import QtQuick
import QtTest
import bb.multimedia 1.0
import "../../../assets"
import "../../../assets/tracks.js" as Tracks

// What plays, and when, on generated folders of WAV files against the real bridge and engine:
// a start that finds its saved track gone, the tracks the engine has already taken to join
// when the list changes, Play at the end of the list, Previous over broken files, shuffle
// while folders are collected, and items handed over from outside.
TestCase {
    id: testCase
    name: "Playback"

    property url probe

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

    function init() {
        Fixture.clearSettings()
        failOnWarning(/TypeError|ReferenceError|SyntaxError|RangeError|\.(qml|js):\d+/)
    }

    function makePlayer() {
        var player = createTemporaryObject(playerComponent, testCase)
        verify(player !== null)
        return player
    }

    function destroyAndWait(player) {
        var gone = false
        player.Component.destruction.connect(function () { gone = true })
        player.destroy()
        tryVerify(function () { return gone }, 5000, "the player was destroyed")
    }

    function collected(player) {
        tryVerify(function () { return !player.collecting }, 20000, "the chosen folders were collected")
    }

    function spy(target, signalName) {
        return createTemporaryObject(spyComponent, testCase, { target: target, signalName: signalName })
    }

    function urlOf(path) {
        probe = Tracks.toUrl(path)
        return String(probe)
    }

    function names(player) {
        var out = []
        for (var i = 0; i < player.model.count; ++i)
            out.push(player.model.get(i).name)
        return out
    }

    function failures(player) {
        var out = []
        for (var i = 0; i < player.model.count; ++i)
            out.push(player.model.get(i).failure)
        return out
    }

    // A fresh folder of WAV files, name -> length in ms (0 for a file that is no sound at all).
    function makeTracks(dir, files) {
        var path = Fixture.makeDir(dir)
        for (var name in files) {
            if (files[name] > 0)
                verify(Fixture.writeWav(path + "/" + name, files[name]))
            else
                verify(Fixture.writeText(path + "/" + name, "this is no sound at all"))
        }
        return path
    }

    // ---- a start whose saved track is gone ----------------------------------------------

    function test_aMissingSavedTrackIsNotFoundAndNothingPlays_data() {
        return [
            // The file was renamed: its row is marked, the next track is selected.
            { tag: "file renamed", away: "/card/A/01.wav", selected: 1, marked: [true, false, false],
              said: "/card/A/01.wav" },
            // Its folder is away: the next track there is selected, no row is marked.
            { tag: "folder away", away: "/card/A", selected: 2, marked: [false, false, false],
              said: "/card/A" },
            // The whole card is away: nothing to select, no row is marked.
            { tag: "card away", away: "/card", selected: 0, marked: [false, false, false],
              said: "/card/A" }
        ]
    }

    // Live folders off: a file renamed or a folder moved during the test stays in the list, for
    // the player to find missing.
    function stopFollowingFolders(player) {
        verify(typeof player.liveFolders === "boolean", "the player offers live folders")
        player.liveFolders = false
    }

    function test_aMissingSavedTrackIsNotFoundAndNothingPlays(data) {
        var root = Fixture.makeDir("missing " + data.tag)
        verify(Fixture.writeWav(root + "/card/A/01.wav", 3000))
        verify(Fixture.writeWav(root + "/card/A/02.wav", 3000))
        verify(Fixture.writeWav(root + "/card/B/03.wav", 3000))
        var first = playerComponent.createObject(testCase)
        first.chooseFolders([root + "/card"])
        collected(first)
        first.play(0)
        tryVerify(function () { return first.playing && first.position > 1000 }, 10000, "the first track plays")
        first.pause()
        var saved = first.position
        destroyAndWait(first)
        verify(Fixture.rename(root + data.away, root + data.away + " away"))

        var player = makePlayer()
        // The player's own answer to a missing track, not the folders followed on disk.
        stopFollowingFolders(player)
        var controls = createTemporaryObject(controlsComponent, testCase, { player: player })
        var started = spy(player.mediaPlayer, "playbackStateChanged")
        tryVerify(function () { return player.message.indexOf("not found") >= 0 }, 10000,
                  "says the track is not found: " + player.message)
        verify(player.message.indexOf(root + data.said) >= 0, player.message)
        tryCompare(player, "currentIndex", data.selected, 5000)
        // The selected track has loaded, and still nothing was started.
        tryVerify(function () { return player.mediaPlayer.mediaStatus === AudioEngine.LoadedMedia
                                       || data.selected === 0 }, 10000)
        verify(!player.playing)
        for (var i = 0; i < started.count; ++i)
            verify(started.signalArguments[i][0] !== AudioEngine.PlayingState, "nothing was started")
        verify(controls.playbackStatus !== "Playing")
        compare(failures(player).map(function (f) { return f.length > 0 }), data.marked)

        // Once it is back, what is selected plays.
        verify(Fixture.rename(root + data.away + " away", root + data.away))
        player.togglePlay()
        tryVerify(function () { return player.playing && player.position > 200 }, 10000, "plays")
        compare(player.currentIndex, data.selected)
        // The saved track itself goes on where it was left, not from its start.
        if (data.selected === 0)
            verify(player.position >= saved, "went on at " + saved + ", not from " + player.position)
        compare(controls.playbackStatus, "Playing")
        player.stop()
    }

    // Played on purpose, a track that is not there is passed over for the next one that is.
    function test_nextOverAMissingTrackPlaysTheOneAfter_data() {
        return [
            { tag: "file renamed", away: "/A/02.wav", marked: true },
            { tag: "folder away", away: "/A", marked: false }
        ]
    }

    function test_nextOverAMissingTrackPlaysTheOneAfter(data) {
        var root = Fixture.makeDir("next over " + data.tag)
        verify(Fixture.writeWav(root + "/01.wav", 8000))
        verify(Fixture.writeWav(root + "/A/02.wav", 8000))
        verify(Fixture.writeWav(root + "/B/03.wav", 8000))
        var player = makePlayer()
        // The player's own answer to a missing track, not the folders followed on disk.
        stopFollowingFolders(player)
        player.chooseFolders([root])
        collected(player)
        compare(names(player), ["02.wav", "03.wav", "01.wav"])
        player.play(2)
        tryVerify(function () { return player.playing }, 5000)
        player.setRepeatMode(Tracks.RepeatAll)
        verify(Fixture.rename(root + data.away, root + data.away + " away"))
        player.next()
        tryCompare(player, "currentIndex", 1, 10000)
        tryVerify(function () { return player.playing && player.position > 200 }, 10000, "the one after plays")
        verify(player.message.indexOf("not found") >= 0, player.message)
        compare(player.model.get(0).failure.length > 0, data.marked)
        verify(Fixture.rename(root + data.away + " away", root + data.away))
        player.stop()
    }

    // ---- the engine's last second ---------------------------------------------------------

    // Each case changes the list (or stops) once the engine has taken the second track to
    // join after the first, and names the track that is joined next.
    function test_aChangeWhileTheNextTrackIsTakenDecidesAgain_data() {
        return [
            { tag: "play next", change: function (p) { p.playNext(3) }, joined: "04.wav", gapless: false,
              after: "02.wav" },
            { tag: "remove the taken row", change: function (p) { p.removeTrack(1) }, joined: "03.wav",
              gapless: false },
            { tag: "remove a row before it", change: function (p) { p.removeTrack(0) }, joined: "02.wav",
              gapless: true, rowBefore: true },
            { tag: "remove a row after it", change: function (p) { p.removeTrack(3) }, joined: "02.wav",
              gapless: true },
            { tag: "stop, then play", change: function (p) { p.stopPlayback(); p.togglePlay() },
              joined: "02.wav", gapless: false }
        ]
    }

    function test_aChangeWhileTheNextTrackIsTakenDecidesAgain(data) {
        var dir = makeTracks("taken " + data.tag, { "00.wav": 3000, "01.wav": 3000, "02.wav": 8000,
                                                    "03.wav": 8000, "04.wav": 8000 })
        var player = makePlayer()
        player.chooseFolders([dir])
        collected(player)
        // 01 plays, at the top of the list unless a case needs a row before it.
        if (!data.rowBefore)
            player.removeTrack(0)
        compare(player.model.get(0).name, data.rowBefore ? "00.wav" : "01.wav")
        var advanced = spy(player.mediaPlayer, "advanced")
        var stops = 0
        var changed = ""
        // Right as the engine takes the next track (after the player has answered it), so
        // that the change falls inside the last second however busy the machine is.
        player.mediaPlayer.nextSourceTaken.connect(function () {
            if (changed.length > 0)
                return
            changed = player.currentPath
            player.mediaPlayer.playbackStateChanged.connect(function () { if (!player.playing) stops += 1 })
            data.change(player)
        })
        player.play(data.rowBefore ? 1 : 0)
        var playing = player.currentPath
        tryVerify(function () { return changed.length > 0 }, 10000, "the engine took the next track")
        compare(changed, playing, "taken while the first track played")
        compare(player.currentPath, playing, "the change left the current track")
        tryVerify(function () { return advanced.count > 0 }, 15000, "the next track was joined")
        compare(String(advanced.signalArguments[0][0]), urlOf(dir + "/" + data.joined))
        // The list shows what sounds.
        compare(player.currentPath, dir + "/" + data.joined)
        compare(player.model.get(player.currentIndex).name, data.joined)
        if (data.gapless)
            compare(stops, 0, "the track already taken was joined, without a break")
        // And what follows is queued from there.
        // (After a queued track, the list goes on after the track it followed.)
        var after = data.after ? urlOf(dir + "/" + data.after)
                               : urlOf(player.model.get(player.upcomingIndex(player.currentIndex)).path)
        tryVerify(function () { return String(player.mediaPlayer.nextSource) === after }, 5000,
                  "queued: " + after + ", not " + player.mediaPlayer.nextSource)
        player.stop()
    }

    // ---- Play at the end of the list ----------------------------------------------------

    function test_playAtTheEndStartsOver_data() {
        return [
            { tag: "the list", restart: false, repeat: Tracks.RepeatOff, plays: 0 },
            { tag: "the list after a restart", restart: true, repeat: Tracks.RepeatOff, plays: 0 },
            { tag: "the track with repeat one", restart: false, repeat: Tracks.RepeatOne, plays: 1 },
            { tag: "the track with repeat one after a restart", restart: true, repeat: Tracks.RepeatOne, plays: 1 }
        ]
    }

    function test_playAtTheEndStartsOver(data) {
        var dir = makeTracks("end " + data.tag, { "01.wav": 3000, "02.wav": 3000 })
        var player = playerComponent.createObject(testCase)
        player.chooseFolders([dir])
        collected(player)
        player.play(1)
        tryVerify(function () { return player.mediaPlayer.mediaStatus === AudioEngine.EndOfMedia }, 10000,
                  "the list played to its end")
        compare(player.currentIndex, 1)
        verify(!player.playing)
        if (data.restart) {
            destroyAndWait(player)
            player = playerComponent.createObject(testCase)
            compare(player.currentIndex, 1)
        }
        var controls = createTemporaryObject(controlsComponent, testCase, { player: player })
        verify(controls.playbackStatus !== "Playing")
        player.setRepeatMode(data.repeat)
        controls.playRequested()
        compare(player.currentIndex, data.plays)
        compare(controls.playbackStatus, "Playing")
        tryVerify(function () { return player.position > 300 }, 10000, "it plays")
        var at = player.position
        tryVerify(function () { return player.position > at + 200 }, 10000, "and goes on playing")
        verify(player.playing)
        compare(controls.playbackStatus, "Playing")
        compare(player.currentIndex, data.plays)
        player.stop()
        destroyAndWait(player)
    }

    // A place saved at the very end of a track (as earlier versions kept an ended list) is
    // the end of it: Play goes on with what follows, or starts the list over after the last.
    function test_aPlaceSavedAtATracksEndGoesOn_data() {
        return [
            { tag: "the last track", saved: 1, plays: 0 },
            { tag: "a track before another", saved: 0, plays: 1 }
        ]
    }

    function test_aPlaceSavedAtATracksEndGoesOn(data) {
        var dir = makeTracks("saved at the end of " + data.tag, { "01.wav": 3000, "02.wav": 3000 })
        var first = playerComponent.createObject(testCase)
        first.chooseFolders([dir])
        collected(first)
        first.load(data.saved)
        first.pendingPosition = 3000
        destroyAndWait(first)
        var player = makePlayer()
        compare(player.currentIndex, data.saved)
        compare(player.shownPosition, 3000)
        tryVerify(function () { return player.mediaPlayer.duration > 0 }, 10000, "the track was loaded")
        player.togglePlay()
        compare(player.currentIndex, data.plays)
        tryVerify(function () { return player.playing && player.position > 300 }, 10000, "it plays")
        player.stop()
    }

    // ---- Previous over broken files -----------------------------------------------------

    function test_previousPassesOverBrokenRows() {
        var dir = makeTracks("previous", { "01.wav": 8000, "02 broken.wav": 0, "03.wav": 8000 })
        var player = makePlayer()
        player.chooseFolders([dir])
        collected(player)
        player.play(2)
        tryVerify(function () { return player.playing }, 5000)
        var moves = []
        player.currentIndexChanged.connect(function () { moves.push(player.currentIndex) })
        // Not known to be broken yet: it is tried, found broken, and passed over backwards.
        player.previous()
        tryCompare(player, "currentIndex", 0, 10000)
        tryVerify(function () { return player.playing && player.position > 200 }, 10000, "the first plays")
        verify(player.model.get(1).failure.length > 0, "the broken row is marked")
        compare(moves, [1, 0])
        // Known to be broken, it is passed over at once.
        player.play(2)
        moves = []
        player.previous()
        compare(player.currentIndex, 0)
        compare(moves, [0])
        tryVerify(function () { return player.playing && player.position > 200 }, 10000)
        player.stop()
    }

    // ---- shuffle while folders are collected --------------------------------------------

    function test_shufflePlayWhileCollecting_data() {
        return [
            { tag: "first collection", reload: false },
            { tag: "reload without a current track", reload: true }
        ]
    }

    function test_shufflePlayWhileCollecting(data) {
        var dir = makeTracks("shuffle collecting " + data.tag, { "01.wav": 8000, "02.wav": 8000, "03.wav": 8000 })
        var player = makePlayer()
        player.setShuffle(true)
        if (data.reload) {
            player.chooseFolders([dir])
            collected(player)
            compare(player.currentIndex, -1)
        }
        var pressed = false
        player.listChanged.connect(function () {
            if (!pressed && player.collecting && player.model.count > 0) {
                pressed = true
                player.togglePlay()
            }
        })
        if (data.reload)
            player.collect()
        else
            player.chooseFolders([dir])
        collected(player)
        verify(pressed, "Play was pressed while the folders were collected")
        verify(player.currentIndex >= 0, "a track was started")
        tryVerify(function () { return player.playing && player.position > 200 }, 10000, "it plays")
        compare(player.shuffleOrder.length, 3)
        compare(player.shuffleOrder[0], player.currentIndex, "the order goes on from it")
        player.stop()
    }

    // ---- items handed over --------------------------------------------------------------

    function test_itemsHandedOverOneByOneKeepTheirOrder_data() {
        return [
            // A second start sends one message per item; the first item is a folder, so the
            // others wait for its collection.
            { tag: "while collecting", items: ["/F", "/loose/x.wav", "/loose/y.wav"],
              list: ["f1.wav", "f2.wav", "x.wav", "y.wav"], plays: "f1.wav" },
            { tag: "nothing collected", items: ["/loose/x.wav", "/loose/y.wav", "/loose/z.wav"],
              list: ["x.wav", "y.wav", "z.wav"], plays: "x.wav" }
        ]
    }

    function test_itemsHandedOverOneByOneKeepTheirOrder(data) {
        var root = Fixture.makeDir("handed over " + data.tag)
        var files = ["/F/f1.wav", "/F/f2.wav", "/loose/x.wav", "/loose/y.wav", "/loose/z.wav"]
        files.forEach(function (f) { verify(Fixture.writeWav(root + f, 8000)) })
        var player = makePlayer()
        var controls = createTemporaryObject(controlsComponent, testCase, { player: player })
        data.items.forEach(function (item) { controls.openRequested(urlOf(root + item)) })
        collected(player)
        compare(names(player), data.list)
        tryCompare(player, "currentPath", player.model.get(data.list.indexOf(data.plays)).path, 5000)
        tryVerify(function () { return player.playing }, 5000)
        player.stop()
    }

    // A hand-over of its own, after the last one's run has passed, plays its first item.
    function test_aLaterHandOverPlaysItsOwnFirst() {
        var dir = makeTracks("later hand-over", { "x.wav": 8000, "y.wav": 8000 })
        var player = makePlayer()
        player.handOverGap = 0
        player.openHandedOver([urlOf(dir + "/x.wav")])
        compare(player.currentPath, dir + "/x.wav")
        player.openHandedOver([urlOf(dir + "/y.wav")])
        compare(player.currentPath, dir + "/y.wav")
        compare(names(player), ["x.wav", "y.wav"])
        player.stop()
    }
}
