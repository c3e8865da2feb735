import QtQuick
import QtQuick.Window
import QtTest

// The real main document at phone size (360x720 logical pixels) under a finger. The suite
// runs once as it is and once with QT_SCALE_FACTOR=2 (a 720x1440 screen at scale 2); the
// pictures are kept beside the test binary, named by the scale.
TestCase {
    id: testCase
    name: "Touch"
    width: 360
    height: 720
    when: windowShown
    visible: true

    readonly property int phoneWidth: 360
    readonly property int phoneHeight: 720
    // About 9 mm under a finger.
    readonly property int fingerSize: 48

    function init() {
        Fixture.clearSettings()
        failOnWarning(/TypeError|ReferenceError|SyntaxError|RangeError|\.(qml|js):\d+/)
    }

    // The last test's pictures leave their textures to deferred deletion: let it run.
    function cleanupTestCase() {
        wait(50)
    }

    // A phone-sized page whose list holds `count` tracks of `ms` milliseconds each.
    function makePhone(tag, count, ms) {
        var music = Fixture.makeDir("touch-" + tag)
        for (var i = 0; i < count; ++i)
            verify(Fixture.writeWav(music + "/Album/" + (i < 10 ? "0" : "") + i + " track.wav", ms))
        var component = Qt.createComponent(Qt.resolvedUrl("../../../assets/main.qml"))
        compare(component.status, Component.Ready, component.errorString())
        var page = createTemporaryObject(component, testCase, { width: phoneWidth, height: phoneHeight })
        verify(page !== null)
        var list = findChild(page, "trackList")
        list.player.chooseFolders([music])
        tryCompare(list, "count", count, 10000)
        // Laid out and drawn, as a finger would find it.
        tryVerify(function () { return list.contentHeight > 0 }, 10000, "the list lays out its rows")
        waitForRendering(page)
        return page
    }

    // The shown one of the items with this name (the page has a second transport bar for
    // wide screens, hidden at phone size).
    function shownChild(item, name) {
        if (!item.visible)
            return null
        if (item.objectName === name)
            return item
        for (var i = 0; i < item.children.length; ++i) {
            var found = shownChild(item.children[i], name)
            if (found)
                return found
        }
        return null
    }

    function describe(item) {
        return item.objectName || item.text || item.Accessible.name || String(item)
    }

    // Every visible thing a finger can press or drag: buttons, list rows, sliders, areas.
    function controls(item, found) {
        if (!item.visible || item.width <= 0)
            return found
        if (typeof item.clicked === "function" || typeof item.moved === "function")
            found.push(item)
        for (var i = 0; i < item.children.length; ++i)
            controls(item.children[i], found)
        return found
    }

    // Drags a finger over `item` from one point to another in small steps, as a hand would.
    function fingerDrag(item, fromX, fromY, toX, toY) {
        var touch = touchEvent(item)
        touch.press(0, item, fromX, fromY).commit()
        var steps = 12
        for (var i = 1; i <= steps; ++i) {
            touch.move(0, item, fromX + (toX - fromX) * i / steps, fromY + (toY - fromY) * i / steps).commit()
            wait(16)
        }
        touch.release(0, item, toX, toY).commit()
    }

    function test_touchTargets() {
        var page = makePhone("targets", 3, 500)
        var found = controls(page, [])
        verify(found.length >= 10, "buttons, sliders and rows are found: " + found.length)
        var small = found.filter(function (item) { return item.width < fingerSize || item.height < fingerSize })
                         .map(function (item) { return describe(item) + " " + item.width + "x" + item.height })
        compare(small, [], "every touch target is at least " + fingerSize + " px each way")
        var name = "touch-" + phoneWidth + "x" + phoneHeight + "@" + Screen.devicePixelRatio + "x.png"
        verify(Fixture.grab(page, Fixture.artifactPath(name)))
    }

    function test_dialogTargets_data() {
        return [
            { tag: "playback settings", name: "playbackSettingsDialog" },
            { tag: "folders", name: "folderDialog" },
            { tag: "search", name: "searchDialog" },
            { tag: "shortcuts", name: "shortcutsDialog" },
            { tag: "about", name: "aboutDialog" },
            { tag: "track details", name: "trackDetailsDialog" },
            { tag: "main menu", name: "mainMenu" }
        ]
    }

    // The dialogs' own buttons (Close, OK) and the menu's items count as much as the page's: a finger must hit them.
    function test_dialogTargets(data) {
        var page = makePhone("dialogs", 3, 500)
        var dialog = findChild(page, data.name)
        verify(dialog !== null, data.name)
        dialog.open()
        tryVerify(function () { return dialog.opened }, 5000, "the dialog opens")
        var found = controls(dialog.contentItem, dialog.footer ? controls(dialog.footer, []) : [])
        verify(found.length >= 1, "the dialog has its buttons: " + found.length)
        var small = found.filter(function (item) { return item.width < fingerSize || item.height < fingerSize })
                         .map(function (item) { return describe(item) + " " + item.width + "x" + item.height })
        compare(small, [], "every touch target of the dialog is at least " + fingerSize + " px each way")
        dialog.close()
        tryVerify(function () { return !dialog.visible }, 5000, "the dialog closes")
    }

    function test_listFollowsAFinger() {
        var page = makePhone("flick", 40, 500)
        var list = findChild(page, "trackList")
        var player = list.player
        compare(list.contentY, list.originY)
        fingerDrag(list, list.width / 2, list.height * 0.9, list.width / 2, list.height * 0.1)
        verify(list.contentY - list.originY > list.height / 2, "the list scrolled: " + list.contentY)
        tryVerify(function () { return !list.moving }, 10000)
        // A drag is not a tap: no row was played.
        compare(player.currentIndex, -1)
    }

    function test_seekBarDragsWithoutMovingTheList() {
        var page = makePhone("seek", 40, 20000)
        var list = findChild(page, "trackList")
        var player = list.player
        player.load(0)
        tryVerify(function () { return player.duration > 0 }, 10000)
        var slider = shownChild(page, "seekSlider")
        verify(slider.enabled)
        var movedSpy = createTemporaryObject(signalSpyComponent, testCase, { target: slider, signalName: "moved" })
        var contentY = list.contentY
        var y = slider.height / 2
        fingerDrag(slider, slider.width * 0.1, y, slider.width * 0.7, y)
        verify(movedSpy.count > 0, "the finger moved the seek bar")
        compare(list.contentY, contentY)
        verify(!list.moving && !list.dragging)
        tryVerify(function () { return player.shownPosition >= player.duration * 0.4 }, 10000,
                  "the player went where the finger left the seek bar: " + player.shownPosition)
        player.stop()
    }

    function test_swipeOnNowPlaying_data() {
        return [
            { tag: "to the left: next track", dx: -200, dy: 0, expected: 2 },
            { tag: "to the right: previous track", dx: 200, dy: 0, expected: 0 },
            { tag: "a short slip: nothing", dx: -20, dy: 0, expected: 1 },
            { tag: "mostly downwards: nothing", dx: -100, dy: 80, expected: 1 }
        ]
    }

    function test_swipeOnNowPlaying(data) {
        var page = makePhone("swipe", 3, 500)
        var player = findChild(page, "trackList").player
        player.load(1)
        compare(player.currentIndex, 1)
        var area = shownChild(page, "nowPlayingSwipe")
        verify(area !== null)
        var x = area.width / 2 - data.dx / 2
        var y = area.height / 2 - data.dy / 2
        fingerDrag(area, x, y, x + data.dx, y + data.dy)
        compare(player.currentIndex, data.expected)
        player.stop()
    }

    function fileNames(player) {
        return player.rows().map(function (row) { return row.path.split("/").pop() })
    }

    // The loaded track's details show under its names; a tap on the panel (not a slip) opens
    // them all.
    function test_tapOnNowPlayingShowsTheDetails() {
        var page = makePhone("details", 3, 500)
        var player = findChild(page, "trackList").player
        player.load(1)
        var line = null
        tryVerify(function () { line = shownChild(page, "trackDetailsLine"); return line !== null }, 10000,
                  "the details line is shown")
        // Filled in as the stream tells: its format, then its sample format.
        var complete = function () { return line.text.indexOf("WAV \u00b7 8 kHz \u00b7 16 bit \u00b7 ") === 0 }
        for (var i = 0; i < 100 && !complete(); ++i)
            wait(100)
        verify(complete(), "the format leads, the depth follows: " + line.text)
        verify(line.truncated === false, "the line fits: " + line.text)
        var dialog = findChild(page, "trackDetailsDialog")
        verify(dialog !== null)
        var area = shownChild(page, "nowPlayingSwipe")
        var x = area.width / 2, y = area.height / 2
        var touch = touchEvent(area)
        touch.press(0, area, x, y).commit()
        touch.release(0, area, x, y).commit()
        tryVerify(function () { return dialog.opened }, 5000, "a tap opens the details")
        // The WAV files carry no gain tags: measured in the background, now or soon.
        var loudness = findChild(dialog.contentItem, "detail_Loudness")
        verify(loudness !== null, "the details tell the loudness")
        verify(/^(measured \u2212?\d+\.\d LUFS \(EBU R 128\)|not yet measured)$/.test(loudness.text), loudness.text)
        dialog.close()
        tryVerify(function () { return !dialog.visible }, 5000, "the dialog closes")
        // Past a double tap's time.
        wait(Qt.styleHints.mouseDoubleClickInterval + 100)
        fingerDrag(area, x, y, x - 20, y)
        wait(50)
        verify(!dialog.visible, "a slip opens nothing")
        player.stop()
    }

    function test_longPressOnARow_data() {
        return [
            { tag: "play next: queued, the list as it was", item: "playNextItem",
              names: ["00 track.wav", "01 track.wav", "02 track.wav", "03 track.wav"], following: "02 track.wav" },
            { tag: "add to queue", item: "queueItem",
              names: ["00 track.wav", "01 track.wav", "02 track.wav", "03 track.wav"], following: "02 track.wav" },
            { tag: "remove from list", item: "removeItem",
              names: ["00 track.wav", "01 track.wav", "03 track.wav"], following: "01 track.wav" },
            { tag: "share", item: "shareItem",
              names: ["00 track.wav", "01 track.wav", "02 track.wav", "03 track.wav"], following: "01 track.wav" }
        ]
    }

    function test_longPressOnARow(data) {
        var page = makePhone("hold-" + data.item, 4, 500)
        var list = findChild(page, "trackList")
        var player = list.player
        player.load(0)
        var row = list.itemAtIndex(2)
        verify(row !== null)
        var touch = touchEvent(row)
        touch.press(0, row, row.width / 2, row.height / 2).commit()
        var menu = findChild(list, "rowMenu")
        tryVerify(function () { return menu.opened }, 5000, "a long press opens the row's menu")
        touch.release(0, row, row.width / 2, row.height / 2).commit()
        compare(player.currentIndex, 0, "a long press does not play the row")
        compare(menu.path, player.rows()[2].path)

        var items = ["playNextItem", "queueItem", "removeItem", "shareItem"].map(function (name) { return findChild(menu, name) })
        items.forEach(function (item) {
            verify(item.enabled, item.text)
            verify(item.height >= fingerSize, item.text + " is " + item.height + " px high")
        })
        var name = "touch-row-menu-" + phoneWidth + "x" + phoneHeight + "@" + Screen.devicePixelRatio + "x.png"
        if (data.item === "playNextItem")
            verify(Fixture.grab(page, Fixture.artifactPath(name)))
        if (data.item === "shareItem") {
            // Sharing leaves the list as it is; what it starts belongs to the bridge's tests.
            menu.close()
        } else {
            var chosen = findChild(menu, data.item)
            var tap = touchEvent(chosen)
            tap.press(0, chosen, chosen.width / 2, chosen.height / 2).commit()
            tap.release(0, chosen, chosen.width / 2, chosen.height / 2).commit()
        }
        tryVerify(function () { return !menu.visible }, 5000)
        compare(fileNames(player), data.names)
        compare(list.count, data.names.length)
        compare(player.currentIndex, 0)
        player.next()
        compare(player.currentPath.split("/").pop(), data.following)
        player.stop()
    }

    // What the row menu does to the list and the play order, in every position.
    function test_rowEdits_data() {
        return [
            { tag: "remove the current track", current: 2, shuffle: false, edit: "remove", row: 2,
              newCurrent: -1, following: "00 track.wav" },
            { tag: "remove a row before the current one", current: 2, shuffle: false, edit: "remove", row: 0,
              newCurrent: 1, following: "03 track.wav" },
            { tag: "play next a row before the current one", current: 2, shuffle: false, edit: "next", row: 0,
              newCurrent: 2, following: "00 track.wav" },
            { tag: "play next with nothing current", current: -1, shuffle: false, edit: "next", row: 3,
              newCurrent: -1, following: "03 track.wav" },
            { tag: "play next in shuffle mode", current: 1, shuffle: true, edit: "next", row: 3,
              newCurrent: 1, following: "03 track.wav" }
        ]
    }

    function test_rowEdits(data) {
        var page = makePhone("edits", 4, 500)
        var player = findChild(page, "trackList").player
        player.setShuffle(data.shuffle)
        if (data.current >= 0)
            player.load(data.current)
        var currentName = data.current >= 0 ? fileNames(player)[data.current] : ""
        if (data.edit === "remove")
            player.removeTrack(data.row)
        else
            player.playNext(data.row)
        compare(player.currentIndex, data.newCurrent)
        // In shuffle mode, each row asked for next comes next, which chance alone rarely gives.
        if (data.shuffle) {
            ["00 track.wav", "02 track.wav", "03 track.wav"].forEach(function (name) {
                player.playNext(fileNames(player).indexOf(name))
                compare(fileNames(player)[player.followingIndex(false)], name)
            })
            player.playNext(fileNames(player).indexOf("03 track.wav"))
        }
        if (data.newCurrent >= 0)
            compare(fileNames(player)[player.currentIndex], currentName, "the current track stays current")
        else
            compare(player.currentPath, "")
        player.next()
        compare(player.currentPath.split("/").pop(), data.following)
        player.stop()
        player.setShuffle(false)
    }

    Component {
        id: signalSpyComponent
        SignalSpy {}
    }
}
