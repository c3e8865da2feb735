import QtQuick
import QtTest
import app.lib 1.0
import "../../../assets"

// Rows moved by hand: by their handle with a mouse or a finger, or with Ctrl+Up/Down from the
// keyboard; in a sorted list there is no handle and the keys move nothing.
TestCase {
    id: testCase
    name: "RowMove"
    width: 360
    height: 720
    visible: true
    when: windowShown

    Component { id: playerComponent; FakePlayer {} }
    Component { id: listComponent; TrackList { width: 360; height: 720 } }

    function makeList(letters) {
        var player = createTemporaryObject(playerComponent, testCase)
        var rows = []
        for (var i = 0; i < letters.length; ++i)
            rows.push({ path: "/m/" + letters[i] + ".mp3", title: letters[i].toUpperCase(), resolved: true })
        player.model.append(rows)
        var list = createTemporaryObject(listComponent, testCase, { player: player })
        waitForRendering(list)
        return list
    }
    function shown(list) {
        var letters = ""
        for (var i = 0; i < list.count; ++i)
            letters += list.player.model.pathAt(i).charAt(3)
        return letters
    }
    function handleOf(list, row) {
        var handle = findChild(list.itemAtIndex(row), "dragHandle")
        verify(handle !== null, "row " + row + " has a handle")
        return handle
    }
    // The middle of a row's lower or upper half, in the list's coordinates.
    function rowY(list, row, lower) {
        var item = list.itemAtIndex(row)
        var top = item.y + item.headerSpace - list.contentY
        var h = item.height - item.headerSpace
        return top + (lower ? h * 3 / 4 : h / 4)
    }

    function test_aHandleDraggedMovesItsRow_data() {
        return [
            { tag: "down, below the third row", from: 0, to: 2, lower: true, expected: "bcade" },
            { tag: "up, above the first row", from: 3, to: 0, lower: false, expected: "dabce" },
            { tag: "to the last row's lower half", from: 1, to: 4, lower: true, expected: "acdeb" },
            { tag: "onto its own place", from: 2, to: 2, lower: false, expected: "abcde" }
        ]
    }

    function test_aHandleDraggedMovesItsRow(data) {
        var list = makeList("abcde")
        var handle = handleOf(list, data.from)
        verify(handle.visible)
        mousePress(handle, handle.width / 2, handle.height / 2)
        var y = rowY(list, data.to, data.lower)
        var start = handle.mapToItem(list, handle.width / 2, handle.height / 2)
        for (var step = 1; step <= 5; ++step)
            mouseMove(list, start.x, start.y + (y - start.y) * step / 5)
        mouseRelease(list, start.x, y)
        compare(shown(list), data.expected)
        // Nothing was played by the drag.
        compare(list.player.calls.filter(function (call) { return call.indexOf("play") === 0 }), [])
    }

    function test_aFingerDragsTheHandleToo() {
        var list = makeList("abcde")
        var handle = handleOf(list, 4)
        var start = handle.mapToItem(list, handle.width / 2, handle.height / 2)
        var y = rowY(list, 1, false)
        var touch = touchEvent(list)
        touch.press(0, list, start.x, start.y).commit()
        for (var step = 1; step <= 5; ++step)
            touch.move(0, list, start.x, start.y + (y - start.y) * step / 5).commit()
        touch.release(0, list, start.x, y).commit()
        compare(shown(list), "aebcd")
    }

    function test_ctrlArrowsMoveTheKeyboardsRow() {
        var list = makeList("abcde")
        list.forceActiveFocus()
        list.currentIndex = 1
        keyClick(Qt.Key_Down, Qt.ControlModifier)
        keyClick(Qt.Key_Down, Qt.ControlModifier)
        compare(shown(list), "acdbe")
        compare(list.currentIndex, 3)
        keyClick(Qt.Key_Up, Qt.ControlModifier)
        compare(shown(list), "acbde")
        compare(list.currentIndex, 2)
        // At the top it stays.
        list.currentIndex = 0
        keyClick(Qt.Key_Up, Qt.ControlModifier)
        compare(shown(list), "acbde")
        compare(list.currentIndex, 0)
    }

    function test_aSortedListMovesNothingByHand() {
        var list = makeList("cab")
        list.player.sortBy(TrackSorter.Title)
        compare(shown(list), "abc")
        waitForRendering(list)
        verify(!handleOf(list, 0).visible)
        list.forceActiveFocus()
        list.currentIndex = 0
        keyClick(Qt.Key_Down, Qt.ControlModifier)
        compare(shown(list), "abc")
        compare(list.currentIndex, 0)
        list.player.sortBy(TrackSorter.FolderOrder)
        compare(shown(list), "cab")
        waitForRendering(list)
        verify(handleOf(list, 0).visible)
    }
}
