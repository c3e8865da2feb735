import QtQuick
import QtTest
import "../../../assets"
import "../../../assets/tracks.js" as Tracks

// The real main document in a phone-sized portrait window and in a desktop window; each
// picture is kept beside the test binary for a look.
TestCase {
    id: testCase
    name: "Layout"
    width: 1280
    height: 1280
    when: windowShown
    visible: true

    function init() {
        Fixture.clearSettings()
        // A script error or a warning from a document is a failure, not a line in the log.
        failOnWarning(/TypeError|ReferenceError|SyntaxError|RangeError|\.(qml|js):\d+/)
    }

    // The last test's pictures leave their textures to deferred deletion: let it run.
    function cleanupTestCase() {
        wait(50)
    }

    // Just what the transport bar reads of the player.
    Component {
        id: playerStub
        QtObject {
            property int duration: 0
            property int shownPosition: 0
            property int currentIndex: 0
            property bool playing: true
            property bool shuffle: false
            property int repeatMode: 0
            property real volume: 1
            function seek(ms) {}
            function next() {}
            function previous() {}
            function togglePlay() {}
            function cycleRepeat() {}
            function setShuffle(on) {}
            function setVolume(value) {}
        }
    }

    Component {
        id: transportBar
        TransportBar {}
    }

    function test_seekBar_data() {
        return [
            { tag: "length known", duration: 200000, position: 50000, value: 50000, length: "3:20" },
            { tag: "length not known yet", duration: 0, position: 5000, value: 0, length: "-:--" },
            { tag: "length unknown (-1)", duration: -1, position: 5000, value: 0, length: "-:--" },
            { tag: "past the known end", duration: 1000, position: 5000, value: 1000, length: "0:01" }
        ]
    }

    // A track whose length is not known shows an empty bar, not a full one at 0:00.
    function test_seekBar(data) {
        var player = createTemporaryObject(playerStub, testCase,
                                           { duration: data.duration, shownPosition: data.position })
        var bar = createTemporaryObject(transportBar, testCase, { player: player, width: 400 })
        verify(bar !== null)
        var slider = findChild(bar, "seekSlider")
        compare(slider.value, data.value)
        compare(findChild(bar, "lengthLabel").text, data.length)
        compare(findChild(bar, "positionLabel").text, Tracks.formatTime(data.position))
    }

    function test_layouts_data() {
        return [
            { tag: "phone-portrait", width: 720, height: 1280, wide: false },
            { tag: "desktop", width: 1280, height: 800, wide: true }
        ]
    }

    // Waits until the background collection of the chosen folders has ended.
    function collected(player) {
        tryVerify(function () { return !player.collecting }, 20000, "the chosen folders were collected")
    }

    function test_layouts(data) {
        var music = Fixture.makeDir("layout")
        verify(Fixture.writeWav(music + "/Album/01 one.wav", 500, "One", "Someone", "Album", 1))
        verify(Fixture.writeWav(music + "/Album/02 two.wav", 500))
        verify(Fixture.writePicture(music + "/Album/folder.jpg"))
        var component = Qt.createComponent(Qt.resolvedUrl("../../../assets/main.qml"))
        compare(component.status, Component.Ready, component.errorString())
        var page = createTemporaryObject(component, testCase, { width: data.width, height: data.height })
        verify(page !== null)
        compare(page.wide, data.wide)
        var list = findChild(page, "trackList")
        verify(list !== null)
        var player = list.player
        player.chooseFolders([music])
        collected(player)
        player.load(0)
        compare(list.count, 2)
        verify(list.width > 0 && list.height > 100, "the list gets room")
        // The list sits in a tab beside the folders: where it is on the page counts.
        var place = list.mapToItem(page, 0, 0)
        verify(place.x + list.width <= data.width && place.y + list.height <= data.height)
        if (data.wide)
            verify(place.x >= 300, "the list stands beside the player")
        else
            verify(list.width === data.width, "the list spans the phone's width")
        var path = Fixture.artifactPath("layout-" + data.tag + ".png")
        verify(Fixture.grab(page, path))
        // The folder chooser opens where the chosen folder is and lists its sub-folders.
        page.chooseFolders()
        var browser = findChild(page, "entryList")
        tryVerify(function () { return browser !== null && browser.count === 1 }, 5000)
        var chooser = findChild(page, "folderDialog")
        tryVerify(function () { return chooser.opened }, 5000, "the chooser has finished opening")
        verify(Fixture.grab(page, Fixture.artifactPath("layout-" + data.tag + "-folders.png")))
        player.stop()
    }

    // The tool bar counts the tracks while they are collected, and the list once they are in.
    function test_runningCountWhileCollecting() {
        var music = Fixture.makeDir("counted")
        for (var i = 0; i < 600; ++i)
            verify(Fixture.writeText(music + "/" + (i < 300 ? "a/" : "b/") + ("00" + i).slice(-3) + ".mp3", ""))
        var component = Qt.createComponent(Qt.resolvedUrl("../../../assets/main.qml"))
        compare(component.status, Component.Ready, component.errorString())
        var page = createTemporaryObject(component, testCase, { width: 720, height: 1280 })
        var label = findChild(page, "trackCount")
        verify(label !== null)
        var player = findChild(page, "trackList").player
        var shown = []
        label.textChanged.connect(function () { shown.push(label.text) })
        player.chooseFolders([music])
        collected(player)
        var running = shown.filter(function (t) { return t.indexOf("Collecting\u2026 ") === 0 })
                           .map(function (t) { return Number(t.replace(/[^0-9]/g, "")) })
        verify(running.some(function (n) { return n > 0 && n < 600 }), "a running figure: " + shown.join(" | "))
        for (var j = 1; j < running.length; ++j)
            verify(running[j] > running[j - 1], "the figure grows: " + running.join(", "))
        compare(label.text, "600 track(s)", "the count is gone once collected")
        player.chooseFolders([])
    }

    function makePage(music) {
        var component = Qt.createComponent(Qt.resolvedUrl("../../../assets/main.qml"))
        compare(component.status, Component.Ready, component.errorString())
        var page = createTemporaryObject(component, testCase, { width: 720, height: 1280 })
        verify(page !== null)
        var player = findChild(page, "trackList").player
        player.chooseFolders([music])
        collected(player)
        return player
    }

    function test_coverFollowsThePlayer() {
        var music = Fixture.makeDir("cover")
        verify(Fixture.writeWav(music + "/a.wav", 4000, "Cover song", "Singer"))
        var player = makePage(music)
        var component = Qt.createComponent(Qt.resolvedUrl("../../../assets/cover.qml"))
        compare(component.status, Component.Ready, component.errorString())
        var cover = createTemporaryObject(component, testCase)
        compare(cover.title, "")
        player.play(0)
        tryVerify(function () { return player.position > 300 }, 10000)
        // Nothing changes on the cover until it is asked to refresh.
        compare(cover.title, "")
        cover.update()
        verify(player.currentTitle.length > 0)
        compare(cover.title, player.currentTitle)
        verify(cover.position > 300)
        verify(cover.playing)
        player.stop()
    }

    // The minimised player's picture is decoded at the size of the frame, not at the size of
    // the file, at the frame's own size or at the 256 pixels it is rendered at without one.
    function test_coverDecodesItsPictureAtItsSize_data() {
        return [
            { tag: "a sized frame", size: { width: 120, height: 120 }, side: 120 },
            { tag: "a frame without a size", size: {}, side: 256 }
        ]
    }

    function test_coverDecodesItsPictureAtItsSize(data) {
        var picture = Fixture.makeDir("bigcover") + "/cover.png"
        verify(Fixture.writePicture(picture, 1200))
        var component = Qt.createComponent(Qt.resolvedUrl("../../../assets/cover.qml"))
        compare(component.status, Component.Ready, component.errorString())
        var cover = createTemporaryObject(component, testCase, data.size)
        NowPlaying.artUrl = "file://" + picture
        cover.update()
        NowPlaying.artUrl = ""
        var art = findChild(cover, "coverArt")
        tryCompare(art, "status", Image.Ready, 10000)
        compare(art.implicitWidth, data.side)
        compare(art.implicitHeight, data.side)
    }

    // The playing track's picture is decoded at about the size the panel shows it: a thumbnail
    // in the narrow panel, the side column's width in the wide one.
    function test_nowPlayingDecodesItsPictureAtItsSize_data() {
        return [
            { tag: "narrow: a thumbnail", width: 720, height: 1280, side: 160 },
            { tag: "wide: the side column", width: 1280, height: 800, side: 512 }
        ]
    }

    function test_nowPlayingDecodesItsPictureAtItsSize(data) {
        var music = Fixture.makeDir("nowplayingart" + data.side)
        verify(Fixture.writeWav(music + "/a.wav", 4000, "Song", "Singer"))
        verify(Fixture.writePicture(music + "/cover.png", 1200))
        var component = Qt.createComponent(Qt.resolvedUrl("../../../assets/main.qml"))
        compare(component.status, Component.Ready, component.errorString())
        var page = createTemporaryObject(component, testCase, { width: data.width, height: data.height })
        var player = findChild(page, "trackList").player
        player.chooseFolders([music])
        collected(player)
        player.play(0)
        var art = findChild(page, "artImage")
        tryCompare(art, "status", Image.Ready, 10000)
        compare(art.implicitWidth, data.side)
        compare(art.implicitHeight, data.side)
        player.stop()
        player.chooseFolders([])
    }

    // The page names the window after the track while it plays, and gives the name back when
    // it stops or pauses.
    function test_windowTitleFollowsThePlayer() {
        var music = Fixture.makeDir("title")
        verify(Fixture.writeWav(music + "/01 a.wav", 20000, "Night Drive", "Singer"))
        verify(Fixture.writeWav(music + "/02_harbour_lights.wav", 20000))
        var component = Qt.createComponent(Qt.resolvedUrl("../../../assets/main.qml"))
        compare(component.status, Component.Ready, component.errorString())
        var page = createTemporaryObject(component, testCase, { width: 720, height: 1280 })
        verify(page !== null)
        var player = findChild(page, "trackList").player
        player.chooseFolders([music])
        collected(player)
        compare(page.title, "")
        player.play(0)
        tryCompare(page, "title", "Night Drive \u2013 Singer", 10000)
        player.pause()
        tryCompare(page, "title", "")
        // Without an artist the title alone; an untagged file by its readable name.
        player.play(1)
        tryCompare(page, "title", "harbour lights", 10000)
        player.stop()
        tryCompare(page, "title", "")
    }

    // A new track asks for a notice once, with its title, artist and picture; a pause and play
    // again is no new track. The switch in the playback settings, reached by the keyboard,
    // turns the notices off, and the choice is kept for the next start.
    function test_trackNotices() {
        var music = Fixture.makeDir("notices")
        verify(Fixture.writeWav(music + "/01 a.wav", 20000, "Night Drive", "Singer"))
        verify(Fixture.writeWav(music + "/02 b.wav", 20000, "Harbour", "Singer"))
        verify(Fixture.writePicture(music + "/folder.jpg"))
        var component = Qt.createComponent(Qt.resolvedUrl("../../../assets/main.qml"))
        compare(component.status, Component.Ready, component.errorString())
        var page = createTemporaryObject(component, testCase, { width: 720, height: 1280 })
        var player = findChild(page, "trackList").player
        var notices = findChild(page, "trackNotices")
        verify(notices !== null)
        verify(notices.enabled, "on unless turned off")
        notices.settleTime = 50
        player.chooseFolders([music])
        collected(player)
        // The tags, not the file names: a busy machine can be slower to read them than the
        // short settling time here.
        tryVerify(function () { return player.model.get(0).resolved && player.model.get(1).resolved }, 20000)
        player.play(0)
        tryCompare(notices, "toldPath", music + "/01 a.wav", 10000)
        compare(notices.lastNotice[0], "Night Drive")
        compare(notices.lastNotice[1], "Singer")
        compare(notices.lastNotice[2], "file://" + music + "/folder.jpg")
        compare(notices.noticeCount, 1)
        player.pause()
        player.play(0)
        tryVerify(function () { return player.playing }, 5000)
        notices.tell()
        compare(notices.noticeCount, 1, "a pause and play again makes no notice")
        player.play(1)
        tryCompare(notices, "toldPath", music + "/02 b.wav", 10000)
        compare(notices.lastNotice[0], "Harbour")
        compare(notices.noticeCount, 2)
        player.stop()

        var dialog = findChild(page, "playbackSettingsDialog")
        dialog.open()
        tryVerify(function () { return dialog.opened }, 5000)
        var toggle = findChild(dialog.contentItem, "trackNoticesSwitch")
        verify(toggle !== null && toggle.checked)
        for (var i = 0; i < 30 && !toggle.activeFocus; ++i)
            keyClick(Qt.Key_Tab)
        verify(toggle.activeFocus, "the switch is reached with Tab")
        keyClick(Qt.Key_Space)
        verify(!notices.enabled)
        compare(ApplicationUI.settings().boolValue("player/trackNotices", true), false)
        dialog.close()

        var again = createTemporaryObject(component, testCase, { width: 720, height: 1280 })
        compare(findChild(again, "trackNotices").enabled, false, "the choice is kept")
    }

    // Each row shows how long its track lasts once its tags are read, tagged or not.
    function test_rowsShowTheirLength() {
        var music = Fixture.makeDir("lengths")
        verify(Fixture.writeWav(music + "/01 a.wav", 20000, "Night Drive", "Singer"))
        verify(Fixture.writeWav(music + "/02 b.wav", 65000))
        var component = Qt.createComponent(Qt.resolvedUrl("../../../assets/main.qml"))
        compare(component.status, Component.Ready, component.errorString())
        var page = createTemporaryObject(component, testCase, { width: 720, height: 1280 })
        var list = findChild(page, "trackList")
        var player = list.player
        player.chooseFolders([music])
        collected(player)
        tryVerify(function () { return player.model.get(1).resolved && player.model.get(0).resolved }, 10000)
        compare(player.model.get(0).duration, 20000)
        compare(player.model.get(1).duration, 65000)
        waitForRendering(list)
        var shown = [0, 1].map(function (i) {
            var label = findChild(list.itemAtIndex(i), "lengthLabel")
            return label && label.visible ? label.text : ""
        })
        compare(shown, ["0:20", "1:05"])
    }

    function test_keyboardShortcuts() {
        var music = Fixture.makeDir("keys")
        verify(Fixture.writeWav(music + "/a.wav", 20000))
        var player = makePage(music)
        player.load(0)
        keyClick(Qt.Key_Space)
        tryVerify(function () { return player.playing }, 5000, "space plays")
        var volume = player.volume
        keyClick(Qt.Key_Down)
        verify(player.volume < volume, "down lowers the volume")
        tryVerify(function () { return player.position > 100 }, 5000)
        var before = player.position
        keyClick(Qt.Key_Right)
        tryVerify(function () { return player.position >= before + 4000 }, 5000, "right seeks ahead")
        keyClick(Qt.Key_Space)
        tryVerify(function () { return !player.playing }, 5000, "space pauses")
    }

    function test_mediaKeysAndTheShortcutList() {
        var music = Fixture.makeDir("mediakeys")
        verify(Fixture.writeWav(music + "/a.wav", 20000))
        verify(Fixture.writeWav(music + "/b.wav", 20000))
        var player = makePage(music)
        player.load(0)
        Fixture.pressKey(testCase, Qt.Key_MediaPlay)
        tryVerify(function () { return player.playing }, 5000, "play key plays")
        Fixture.pressKey(testCase, Qt.Key_MediaNext)
        compare(player.currentIndex, 1)
        Fixture.pressKey(testCase, Qt.Key_MediaPrevious)
        compare(player.currentIndex, 0)
        Fixture.pressKey(testCase, Qt.Key_MediaTogglePlayPause)
        tryVerify(function () { return !player.playing }, 5000, "play/pause key pauses")
        Fixture.pressKey(testCase, Qt.Key_MediaTogglePlayPause)
        tryVerify(function () { return player.playing }, 5000, "and plays again")
        Fixture.pressKey(testCase, Qt.Key_MediaPause)
        tryVerify(function () { return !player.playing }, 5000, "pause key pauses")
        Fixture.pressKey(testCase, Qt.Key_MediaStop)
        tryCompare(player.mediaPlayer, "position", 0, 5000)

        var dialog = findChild(testCase, "shortcutsDialog")
        verify(dialog !== null)
        verify(!dialog.visible)
        keyClick(Qt.Key_F1)
        tryVerify(function () { return dialog.opened }, 5000, "F1 lists the shortcuts")
        var list = findChild(dialog.contentItem, "shortcutList")
        verify(list.count >= 8)
        verify(list.height >= list.contentHeight - 1, "every line shows")
        verify(Fixture.grab(dialog.contentItem, Fixture.artifactPath("shortcuts.png")))
        dialog.close()
    }

    function test_listFollowsThePlayingTrack() {
        var music = Fixture.makeDir("follow")
        for (var i = 100; i < 250; ++i)
            verify(Fixture.writeWav(music + "/" + i + ".wav", 20))
        var player = makePage(music)
        var list = findChild(testCase, "trackList")
        compare(list.count, 150)
        list.forceLayout()
        tryVerify(function () { return list.contentHeight > list.height * 1.5 }, 5000,
                  "the list is longer than the view: " + list.contentHeight + " in " + list.height)
        function shows(index) {
            var item = list.itemAtIndex(index)
            return item !== null && item.y >= list.contentY - 1 && item.y + item.height <= list.contentY + list.height + 1
        }
        player.load(140)
        tryVerify(function () { return shows(140) }, 5000, "the view moves to the playing track")
        player.load(3)
        tryVerify(function () { return shows(3) }, 5000)
        // The user scrolls away: the view stays where the user put it for a while.
        list.followPause = 60000
        list.flick(0, -4000)
        tryVerify(function () { return !list.moving && !shows(3) }, 10000)
        var contentY = list.contentY
        player.load(4)
        compare(list.contentY, contentY, "the user's scrolling wins")
        list.followPause = 0
        player.load(5)
        tryVerify(function () { return shows(5) }, 5000, "and later the list follows again")
    }

    SignalSpy { id: saveSpy; signalName: "saveRequested" }

    function test_savingOverAListAsksFirst() {
        var dir = Fixture.makeDir("save")
        verify(Fixture.writeText(dir + "/old.m3u", "x.mp3\n"))
        var component = Qt.createComponent(Qt.resolvedUrl("../../../assets/SaveListDialog.qml"))
        compare(component.status, Component.Ready, component.errorString())
        var dialog = createTemporaryObject(component, testCase, { bridge: ApplicationUI })
        saveSpy.target = dialog
        saveSpy.clear()
        dialog.choose(dir + "/new")
        compare(saveSpy.count, 1, "a new file is saved at once")
        compare(saveSpy.signalArguments[0][0], dir + "/new.m3u")
        verify(!dialog.confirmation.visible)
        dialog.choose(dir + "/old.m3u")
        compare(saveSpy.count, 1, "an existing file is not replaced unasked")
        tryVerify(function () { return dialog.confirmation.opened }, 5000)
        dialog.confirmation.accept()
        compare(saveSpy.count, 2)
        compare(saveSpy.signalArguments[1][0], dir + "/old.m3u")
        dialog.choose(dir + "/old.m3u")
        tryVerify(function () { return dialog.confirmation.opened }, 5000)
        dialog.confirmation.reject()
        compare(saveSpy.count, 2, "declined, nothing is saved")
    }

    function test_mediaControlsFollowThePlayer() {
        var music = Fixture.makeDir("mpris")
        verify(Fixture.writeWav(music + "/a.wav", 20000))
        var player = makePage(music)
        var loader = findChild(testCase, "mediaControls")
        verify(loader !== null)
        compare(loader.status, Loader.Ready)
        var controls = loader.item
        compare(controls.playbackStatus, "Stopped")
        controls.playPauseRequested()
        tryCompare(controls, "playbackStatus", "Playing", 5000)
        compare(controls.url, Tracks.toUrl(music + "/a.wav"))
        verify(controls.title.length > 0)
        compare(controls.title, player.currentTitle)
        controls.setPositionRequested(5000)
        tryVerify(function () { return player.position >= 5000 }, 5000)
        controls.volumeRequested(0.25)
        fuzzyCompare(player.volume, 0.25, 0.001)
        controls.pauseRequested()
        tryCompare(controls, "playbackStatus", "Paused", 5000)
        controls.stopRequested()
        tryCompare(controls, "playbackStatus", "Stopped", 5000)
    }
}
