import QtQuick
import QtTest
import "../../../assets"

// The queue's view over a real play queue: what it shows, moving and removing by button and
// by key, playing an entry, and entries leaving as their tracks start.
TestCase {
    id: testCase
    name: "UpNextView"
    width: 360
    height: 600
    visible: true
    when: windowShown

    Component { id: playerComponent; FakePlayer {} }
    Component { id: viewComponent; UpNextView { width: 360; height: 600 } }

    // The list a.mp3 … e.mp3 (titled "Song a" …), with c, e and a queued in that order.
    function makeView() {
        var root = Fixture.newFolder()
        var files = ["a", "b", "c", "d", "e"].map(function (l) { return root + "/" + l + ".mp3" })
        verify(Fixture.makeFiles(files))
        var player = createTemporaryObject(playerComponent, testCase)
        player.model.append(files.map(function (f) {
            return { path: f, title: "Song " + letter(f), artist: "Ann", resolved: true }
        }))
        player.queueRows([2, 4, 0])
        var view = createTemporaryObject(viewComponent, testCase, { player: player })
        waitForRendering(view)
        return view
    }
    function entries(view) { return findChild(view, "upNextEntries") }
    function letter(path) { return path.split("/").pop().charAt(0) }
    function queued(view) { return view.player.upNext.paths().map(letter).join("") }
    function button(view, index, name) {
        var list = entries(view)
        tryVerify(function () { return list.itemAtIndex(index) !== null })
        return findChild(list.itemAtIndex(index), name)
    }
    function tap(item) { mouseClick(item, item.width / 2, item.height / 2) }

    function test_showsTheQueue() {
        var view = makeView()
        var list = entries(view)
        compare(list.count, 3)
        tryVerify(function () { return list.itemAtIndex(0) !== null })
        var first = list.itemAtIndex(0)
        compare(first.title, "Song c")
        compare(first.artist, "Ann")
        verify(first.height >= 48, "a finger's height")
        for (var name of ["moveUp", "moveDown", "removeQueued"]) {
            var b = button(view, 0, name)
            verify(b.width >= 48 && b.height >= 48, name + " fits a finger")
            verify(b.mapToItem(view, 0, 0).x + b.width <= view.width, name + " is on the screen")
        }
        verify(!button(view, 0, "moveUp").enabled, "the head cannot go up")
        verify(!button(view, 2, "moveDown").enabled, "the last cannot go down")
    }

    function test_buttons_data() {
        return [
            { tag: "move the head down", index: 0, name: "moveDown", queue: "eca" },
            { tag: "move the last up", index: 2, name: "moveUp", queue: "cae" },
            { tag: "remove one in the middle", index: 1, name: "removeQueued", queue: "ca" },
            { tag: "clear", index: -1, name: "clearQueue", queue: "" }
        ]
    }

    function test_buttons(data) {
        var view = makeView()
        tap(data.index < 0 ? findChild(view, data.name) : button(view, data.index, data.name))
        compare(queued(view), data.queue)
        // The list never changes for the queue.
        compare(view.player.paths().map(letter).join(""), "abcde")
    }

    function test_keys_data() {
        return [
            { tag: "Ctrl+Down moves the chosen one down", at: 0, key: Qt.Key_Down, modifiers: Qt.ControlModifier,
              queue: "eca", chosen: 1 },
            { tag: "Ctrl+Up moves it up", at: 2, key: Qt.Key_Up, modifiers: Qt.ControlModifier,
              queue: "cae", chosen: 1 },
            { tag: "Ctrl+Up at the head does nothing", at: 0, key: Qt.Key_Up, modifiers: Qt.ControlModifier,
              queue: "cea", chosen: 0 },
            { tag: "Delete takes it out", at: 1, key: Qt.Key_Delete, modifiers: Qt.NoModifier,
              queue: "ca", chosen: 1 },
            { tag: "Enter plays it now, and it leaves the queue", at: 1, key: Qt.Key_Return,
              modifiers: Qt.NoModifier, queue: "ca", chosen: -1, started: 4 }
        ]
    }

    function test_keys(data) {
        var view = makeView()
        var list = entries(view)
        view.forceActiveFocus()
        verify(list.activeFocus, "the queue's list takes the keys")
        list.currentIndex = data.at
        keyClick(data.key, data.modifiers)
        compare(queued(view), data.queue)
        if (data.chosen >= 0)
            compare(list.currentIndex, data.chosen, "the keyboard stays on the moved entry")
        if (data.started !== undefined) {
            compare(view.player.calls[view.player.calls.length - 1], "start " + data.started)
            compare(view.player.queue.currentIndex, data.started)
        }
    }

    // A queued track that starts (by a join, Next or a tap) leaves the queue and the view.
    function test_emptiedAsItPlays() {
        var view = makeView()
        var list = entries(view)
        var queue = view.player.queue
        queue.start(queue.following(false))
        compare(queue.currentIndex, 2)
        compare(list.count, 2)
        queue.advance(queue.urlOf(queue.following(false)))
        compare(queue.currentIndex, 4)
        compare(queued(view), "a")
        tryVerify(function () { return list.itemAtIndex(0) !== null && list.itemAtIndex(0).title === "Song a" })
        tap(list.itemAtIndex(0))
        compare(queue.currentIndex, 0)
        compare(list.count, 0)
        verify(findChild(view, "clearQueue").visible === false, "nothing to clear")
    }
}
