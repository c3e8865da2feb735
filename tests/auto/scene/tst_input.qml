import QtQuick
import QtQuick.Controls
import QtTest

// The real main document driven from the keyboard and the mouse, as a person without a touch
// screen uses it: every action within reach of the usual keys, and a right click that only
// opens a row's menu.
TestCase {
    id: testCase
    name: "Input"
    width: 720
    height: 1000
    when: windowShown
    visible: true

    function init() {
        Fixture.clearSettings()
        failOnWarning(/TypeError|ReferenceError|SyntaxError|RangeError|\.(qml|js):\d+/)
    }

    // The last test's pictures leave their textures to deferred deletion: let it run.
    function cleanupTestCase() {
        wait(50)
    }

    // A page in a portrait window whose list holds `count` tracks of 20 s.
    function makePage(tag, count) {
        var music = Fixture.makeDir("input-" + tag)
        for (var i = 0; i < count; ++i)
            verify(Fixture.writeWav(music + "/0" + i + " track.wav", 20000))
        var component = Qt.createComponent(Qt.resolvedUrl("../../../assets/main.qml"))
        compare(component.status, Component.Ready, component.errorString())
        var page = createTemporaryObject(component, testCase, { width: 720, height: 1000 })
        verify(page !== null)
        var list = findChild(page, "trackList")
        list.player.chooseFolders([music])
        tryCompare(list, "count", count, 10000)
        tryVerify(function () { return !list.player.collecting }, 10000)
        waitForRendering(page)
        return page
    }

    function focused() {
        return testCase.Window.activeFocusItem
    }

    function describe(item) {
        return item ? item.objectName || item.text || String(item) : "nothing"
    }

    // Presses Tab until the item with this name (or the item itself) has the focus; the
    // items passed on the way, in order.
    function tabTo(target) {
        var passed = []
        for (var i = 0; i < 40; ++i) {
            keyClick(Qt.Key_Tab)
            var item = focused()
            // A list has the focus while one of its rows has it.
            if (typeof target === "object" ? target.activeFocus : item && item.objectName === target)
                return passed
            passed.push(describe(item))
        }
        fail("Tab never reached " + describe(target) + ": " + passed.join(", "))
    }

    function fileNames(player) {
        return player.rows().map(function (row) { return row.path.split("/").pop() })
    }

    function test_aRowMenuPlaysNothing_data() {
        return [
            { tag: "right click", keys: [] },
            { tag: "menu key", keys: [Qt.Key_Menu] },
            { tag: "Shift+F10", keys: [Qt.Key_F10], modifiers: Qt.ShiftModifier }
        ]
    }

    // A right click, the menu key or Shift+F10 opens the row's menu; nothing starts playing,
    // and the menu's items work from the keyboard.
    function test_aRowMenuPlaysNothing(data) {
        var page = makePage("menu", 4)
        var list = findChild(page, "trackList")
        var player = list.player
        player.load(0)
        var menu = findChild(list, "rowMenu")
        if (data.keys.length === 0) {
            var row = list.itemAtIndex(2)
            mouseClick(row, row.width / 2, row.height / 2, Qt.RightButton)
        } else {
            tabTo(list)
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Down)
            compare(list.currentIndex, 2)
            keyClick(data.keys[0], data.modifiers || Qt.NoModifier)
        }
        tryVerify(function () { return menu.opened }, 5000, "the row's menu opens")
        compare(menu.row, 2)
        compare(player.currentIndex, 0, "the row was not played")
        verify(!player.playing)
        var playNext = findChild(menu, "playNextItem")
        verify(playNext.enabled, "Play next is offered")
        keyClick(Qt.Key_Down)
        compare(focused(), playNext)
        keyClick(Qt.Key_Return)
        tryVerify(function () { return !menu.visible }, 5000)
        // Queued, not moved: the list stays as it was.
        compare(fileNames(player), ["00 track.wav", "01 track.wav", "02 track.wav", "03 track.wav"])
        compare(player.upNext.paths().map(function (p) { return p.split("/").pop() }), ["02 track.wav"])
        compare(player.currentIndex, 0)
        verify(!player.playing)
        if (data.keys.length > 0)
            tryVerify(function () { return list.activeFocus }, 5000, "the list has the keyboard again")
        player.stop()
    }

    // Tab goes through the page in reading order, the list included.
    // A folder and a file dragged from a file manager onto the window open as its "Open with"
    // does: the folder joins the chosen ones, the file is added, and the first of them plays.
    function test_filesDroppedOnTheWindowOpen() {
        var page = makePage("drop", 2)
        var player = findChild(page, "trackList").player
        var dropped = Fixture.makeDir("input-dropped")
        verify(Fixture.writeWav(dropped + "/01 one.wav", 20000))
        verify(Fixture.writeWav(dropped + "/02 two.wav", 20000))
        var loose = Fixture.makeDir("input-loose")
        verify(Fixture.writeWav(loose + "/a b #1.wav", 20000))
        verify(Fixture.dropUrls(page, ["file://" + dropped, "file://" + encodeURI(loose + "/a b ") + "%231.wav"]))
        tryCompare(player.model, "count", 5, 10000)
        tryVerify(function () { return !player.collecting }, 10000)
        compare(player.folders.indexOf(dropped) >= 0, true, String(player.folders))
        verify(player.indexOfFile(loose + "/a b #1.wav") >= 0)
        tryCompare(player, "currentPath", dropped + "/01 one.wav", 10000)
        player.stop()
    }

    function test_tabReachesTheList() {
        var page = makePage("tab", 3)
        var list = findChild(page, "trackList")
        var before = tabTo(list)
        verify(before.indexOf("menuButton") >= 0, "the tool bar comes first: " + before.join(", "))
        verify(before.indexOf("playButton") < 0, "the transport bar comes after the list: " + before.join(", "))
        compare(tabTo("shuffleButton"), [], "the transport bar follows the list")
    }

    // In the list Up and Down move the keyboard's row, Enter plays it; Space and the side
    // arrows stay the player's; the volume does not move.
    function test_keysInTheList() {
        var page = makePage("list", 6)
        var list = findChild(page, "trackList")
        var player = list.player
        tabTo(list)
        compare(list.currentIndex, 0)
        var volume = player.volume
        keyClick(Qt.Key_Down)
        keyClick(Qt.Key_Down)
        compare(list.currentIndex, 2)
        compare(player.currentIndex, -1, "moving plays nothing")
        keyClick(Qt.Key_Return)
        compare(player.currentIndex, 2)
        tryVerify(function () { return player.playing }, 5000, "Enter plays the row")
        keyClick(Qt.Key_Up)
        compare(list.currentIndex, 1)
        compare(player.volume, volume, "Up and Down belong to the list")
        keyClick(Qt.Key_End)
        compare(list.currentIndex, 5)
        verify(list.itemAtIndex(5) !== null && list.itemAtIndex(5).y + 48 <= list.contentY + list.height + 1,
               "the row is in sight")
        keyClick(Qt.Key_Home)
        compare(list.currentIndex, 0)
        tryVerify(function () { return player.position > 100 }, 5000)
        keyClick(Qt.Key_Right)
        tryVerify(function () { return player.position >= 4000 }, 5000, "Right seeks ahead")
        keyClick(Qt.Key_Space)
        tryVerify(function () { return !player.playing }, 5000, "Space pauses")
        compare(player.currentIndex, 2)
        player.stop()
    }

    // A focused button takes Space and Enter: the menu button opens the menu, whose items
    // Enter chooses, and a toggle button toggles. Playback stays as it was.
    function test_spaceAndEnterPressTheFocusedButton() {
        var page = makePage("buttons", 2)
        var player = findChild(page, "trackList").player
        player.load(0)
        var menu = findChild(page, "mainMenu")
        tabTo("menuButton")
        keyClick(Qt.Key_Space)
        tryVerify(function () { return menu.opened }, 5000, "Space opens the menu")
        verify(!player.playing, "and plays nothing")
        var items = []
        for (var i = 0; i < 20 && describe(focused()) !== "About"; ++i) {
            keyClick(Qt.Key_Down)
            items.push(describe(focused()))
        }
        compare(describe(focused()), "About", items.join(", "))
        verify(items.indexOf("playbackSettingsItem") >= 0, items.join(", "))
        verify(items.indexOf("Reload folders") >= 0, items.join(", "))
        verify(items.indexOf("Open play list\u2026") >= 0, items.join(", "))
        keyClick(Qt.Key_Return)
        var about = findChild(page, "aboutDialog")
        tryVerify(function () { return about.opened }, 5000, "Enter chose About")
        verify(!menu.visible)
        keyClick(Qt.Key_Return)
        tryVerify(function () { return !about.visible }, 5000, "Enter pressed the dialog's focused button")
        verify(!player.playing)

        tabTo("shuffleButton")
        keyClick(Qt.Key_Return)
        verify(player.shuffle, "Enter toggles shuffle")
        keyClick(Qt.Key_Space)
        verify(!player.shuffle, "and Space back")
        tabTo("playButton")
        keyClick(Qt.Key_Return)
        tryVerify(function () { return player.playing }, 5000, "Enter on the play button plays")
        keyClick(Qt.Key_Space)
        tryVerify(function () { return !player.playing }, 5000, "Space on it pauses, once")
        player.stop()
    }

    // A focused slider moves with its arrows; the player's seeking does not take them.
    function test_arrowsMoveAFocusedSlider() {
        var page = makePage("slider", 1)
        var player = findChild(page, "trackList").player
        tabTo("volumeSlider")
        var slider = focused()
        var volume = player.volume
        keyClick(Qt.Key_Left)
        verify(slider.value < volume, "the slider moved")
        compare(player.volume, slider.value, "and with it the volume")
        compare(player.currentIndex, -1)
    }

    // The folder chooser's entries: Tab reaches them, Down moves, Enter opens a folder.
    function test_foldersFromTheKeyboard() {
        var page = makePage("folders", 1)
        var root = Fixture.makeDir("input-tree")
        verify(Fixture.writeWav(root + "/one/a.wav", 100))
        verify(Fixture.writeWav(root + "/two/b.wav", 100))
        verify(Fixture.writeWav(root + "/three/c.wav", 100))
        var dialog = findChild(page, "folderDialog")
        dialog.mode = "folders"
        dialog.openAt(root)
        tryVerify(function () { return dialog.opened }, 5000)
        var list = findChild(dialog.contentItem, "entryList")
        compare(list.count, 3)
        tabTo(list)
        compare(list.currentIndex, 0)
        keyClick(Qt.Key_Down)
        compare(list.currentIndex, 1)
        compare(describe(focused()), list.currentItem.text)
        compare(list.currentItem.text, "three/")
        keyClick(Qt.Key_Return)
        compare(dialog.folder, root + "/three", "Enter opened the folder")
        // Back up and into the first one, with Space this time.
        tabTo("upButton")
        keyClick(Qt.Key_Space)
        compare(dialog.folder, root)
        tabTo(list)
        keyClick(Qt.Key_Space)
        compare(dialog.folder, root + "/one")
        dialog.close()
    }

    // In the search, Down and Up move through the hits and Enter plays the one chosen.
    function test_searchFromTheKeyboard() {
        var page = makePage("search", 4)
        var player = findChild(page, "trackList").player
        var dialog = findChild(page, "searchDialog")
        keyClick(Qt.Key_F, Qt.ControlModifier)
        tryVerify(function () { return dialog.opened }, 5000)
        var field = findChild(dialog.contentItem, "searchField")
        verify(field !== null)
        tryVerify(function () { return field.activeFocus }, 5000, "the search field has the focus")
        "track".split("").forEach(function (c) { keyClick(c) })
        var pane = field.parent
        tryCompare(pane.listHits, "count", 4, 5000)
        keyClick(Qt.Key_Down)
        keyClick(Qt.Key_Down)
        keyClick(Qt.Key_Down)
        keyClick(Qt.Key_Up)
        compare(pane.current, 2)
        compare(player.volume, 0.8, "the arrows were the search's")
        var chosen = pane.listHits.get(2).row
        compare(chosen, 2)
        keyClick(Qt.Key_Return)
        tryVerify(function () { return !dialog.visible }, 5000, "Enter closes the search")
        compare(player.currentIndex, chosen)
        tryVerify(function () { return player.playing }, 5000)
        player.stop()
    }

    // Qt's own dialog: a name typed into it and Enter save the list there.
    function test_enterInTheDialogSavesTheTypedName() {
        var dir = Fixture.makeDir("input-lists")
        var page = makePage("enter", 2)
        var player = findChild(page, "trackList").player
        player.lastListPath = dir + "/old.m3u"
        page.saveList()
        var field = null
        tryVerify(function () {
            // Qt's dialog lives in the window's overlay, apart from the page.
            field = findChild(testCase.Overlay.overlay, "fileNameTextField")
            return field !== null && field.visible
        }, 5000, "the dialog shows its name field")
        field.forceActiveFocus()
        field.selectAll()
        "typed".split("").forEach(function (c) { keyClick(c) })
        keyClick(Qt.Key_Return)
        tryCompare(player, "lastListPath", dir + "/typed.m3u")
        compare(Fixture.readText(dir + "/typed.m3u").split("\n").length, 3, "two tracks, each on its line")
    }
}
