import QtQuick
import QtQuick.Controls
import QtTest

// The real main document driven from the mouse, as a person without a touch screen uses it.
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

    // A right click opens the row's menu; nothing starts playing, and Play next is offered.
    function test_aRightClickOpensTheMenuAndPlaysNothing() {
        var page = makePage("menu", 4)
        var list = findChild(page, "trackList")
        var player = list.player
        player.load(0)
        var menu = findChild(list, "rowMenu")
        var row = list.itemAtIndex(2)
        mouseClick(row, row.width / 2, row.height / 2, Qt.RightButton)
        tryVerify(function () { return menu.opened }, 5000, "the row's menu opens")
        compare(menu.row, 2)
        compare(player.currentIndex, 0, "the row was not played")
        verify(!player.playing)
        verify(findChild(menu, "playNextItem").enabled, "Play next is offered")
        menu.close()
        player.stop()
    }
}
