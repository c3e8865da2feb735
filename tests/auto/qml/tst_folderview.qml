import QtQuick
import QtTest
import "../../../assets"

// The folder view over real folders: opening by tap, keys and the path bar, and what a
// folder's menu does to the list.
TestCase {
    id: testCase
    name: "FolderView"
    width: 400
    height: 600
    visible: true
    when: windowShown

    Component { id: playerComponent; FakePlayer {} }
    Component { id: viewComponent; FolderView { width: 400; height: 600 } }

    property string root: ""

    // root/A/1.mp3, A/2.mp3, A/Sub/3.mp3, B/4.mp3, 5.mp3 in the list in folder order;
    // C/6.mp3 on disk only.
    function makeView(current) {
        root = Fixture.newFolder()
        var files = ["A/1.mp3", "A/2.mp3", "A/Sub/3.mp3", "B/4.mp3", "5.mp3", "C/6.mp3"]
        verify(Fixture.makeFiles(files.map(function (f) { return root + "/" + f })))
        var player = createTemporaryObject(playerComponent, testCase)
        player.model.append(files.slice(0, 5).map(function (f) { return { path: root + "/" + f } }))
        player.currentIndex = current === undefined ? -1 : current
        player.folders = [root]
        var view = createTemporaryObject(viewComponent, testCase, { player: player })
        return view
    }
    function entries(view) { return findChild(view, "folderEntries") }
    function names(view) {
        var list = []
        for (var i = 0; i < view.folderModel.count; ++i)
            list.push(view.folderModel.get(i).name)
        return list
    }
    function waitListed(view, folder) {
        tryVerify(function () { return view.folderModel.folder === folder && !view.folderModel.loading }, 30000,
                  "listed " + folder)
        waitForRendering(view)
    }
    function relative(paths) {
        return paths.map(function (p) { return p.substring(root.length + 1) })
    }

    function test_opensByTapKeysAndPathBar() {
        var view = makeView()
        var list = entries(view)
        compare(view.folderModel.count, 1, "the chosen folder at the top")
        compare(view.folderModel.get(0).trackCount, 5)
        tryVerify(function () { return list.itemAtIndex(0) !== null })
        var item = list.itemAtIndex(0)
        mouseClick(item, item.width / 2, item.height / 2)
        waitListed(view, root)
        compare(names(view), ["A", "B", "C", "5.mp3"])
        compare(view.folderModel.get(0).trackCount, 3)
        compare(view.folderModel.get(2).trackCount, 0)
        // Keys: Enter opens the keyboard's row, Backspace goes up and keeps the row it came from.
        view.forceActiveFocus()
        verify(list.activeFocus, "the folders' list takes the keys")
        list.currentIndex = 0
        keyClick(Qt.Key_Down)
        compare(list.currentIndex, 1, "Down moves the keyboard's row")
        // The page leaves Up and Down to a list or a list row, not to its volume shortcuts.
        var focused = view.Window.activeFocusItem
        verify(focused instanceof ListView || focused.listRow === true, "the focus is on the list: " + focused)
        keyClick(Qt.Key_Return)
        waitListed(view, root + "/B")
        compare(names(view), ["4.mp3"])
        keyClick(Qt.Key_Backspace)
        waitListed(view, root)
        tryCompare(list, "currentIndex", 1)
        // The path bar: Back, then the top.
        list.currentIndex = 0
        keyClick(Qt.Key_Return)
        waitListed(view, root + "/A")
        compare(view.folderModel.crumbs.length, 2)
        var back = findChild(view, "folderBack")
        mouseClick(back, back.width / 2, back.height / 2)
        waitListed(view, root)
        mouseClick(back, back.width / 2, back.height / 2)
        waitListed(view, "")
        verify(!back.enabled, "nothing above the chosen folders")
    }

    function test_folderActions_data() {
        var all = ["A/1.mp3", "A/2.mp3", "A/Sub/3.mp3", "B/4.mp3", "5.mp3"]
        return [
            { tag: "play", item: "folderPlayItem", entry: "A", current: -1, queued: [], played: 0 },
            { tag: "play from the middle", item: "folderPlayItem", entry: "B", current: 0, queued: [], played: 3 },
            { tag: "play next", item: "folderPlayNextItem", entry: "A", current: 3,
              queued: ["A/1.mp3", "A/2.mp3", "A/Sub/3.mp3"], played: -1 },
            { tag: "play next, nothing playing", item: "folderPlayNextItem", entry: "B", current: -1,
              queued: ["B/4.mp3"], played: -1 },
            { tag: "play next, a track", item: "folderPlayNextItem", entry: "5.mp3", current: 1,
              queued: ["5.mp3"], played: -1 },
            { tag: "add to queue, after what is queued", item: "folderQueueItem", entry: "B", current: 0,
              before: [4], queued: ["5.mp3", "B/4.mp3"], played: -1 },
            { tag: "play next, ahead of what is queued", item: "folderPlayNextItem", entry: "B", current: 0,
              before: [4], queued: ["B/4.mp3", "5.mp3"], played: -1 }
        ].map(function (row) { row.order = all; return row })
    }

    // The list never changes order: playing and queuing leave it as it is.
    function test_folderActions(data) {
        var view = makeView(data.current)
        if (data.before)
            view.player.queueRows(data.before)
        var list = entries(view)
        view.folderModel.open(root)
        waitListed(view, root)
        var row = names(view).indexOf(data.entry)
        var item = list.itemAtIndex(row)
        mouseClick(item, item.width / 2, item.height / 2, Qt.RightButton)
        var menu = findChild(view, "folderMenu")
        tryVerify(function () { return menu.opened }, 5000, "a right click opens the folder's menu")
        var action = findChild(menu, data.item)
        mouseClick(action, action.width / 2, action.height / 2)
        compare(relative(view.player.paths()), data.order)
        compare(relative(view.player.upNext.paths()), data.queued)
        var plays = view.player.calls.filter(function (c) { return c.indexOf("play ") === 0 })
        compare(plays, data.played >= 0 ? ["play " + data.played] : [])
    }

    // The first of the folder's tracks in a random order plays; the others are queued after
    // it, and the list stays in its order.
    function test_shuffleThisFolder() {
        var view = makeView(4)
        view.folderModel.open(root)
        waitListed(view, root)
        view.shuffleFolder(view.folderModel.get(0))
        compare(relative(view.player.paths()), ["A/1.mp3", "A/2.mp3", "A/Sub/3.mp3", "B/4.mp3", "5.mp3"])
        var plays = view.player.calls.filter(function (c) { return c.indexOf("play ") === 0 })
        compare(plays.length, 1)
        var first = relative([view.player.model.pathAt(view.player.currentIndex)])
        var queued = relative(view.player.upNext.paths())
        compare(queued.length, 2)
        compare(first.concat(queued).sort(), ["A/1.mp3", "A/2.mp3", "A/Sub/3.mp3"])
    }

    function test_aFolderTheListDoesNotHold() {
        var view = makeView()
        view.folderModel.open(root)
        waitListed(view, root)
        var c = view.folderModel.get(2)
        compare(c.name, "C")
        view.playFolder(c)
        view.playNext(c)
        compare(view.player.calls, [], "nothing to play")
        compare(view.player.messages.length, 2, "and the user is told")
        view.addToList(c)
        compare(view.player.calls, ["addFolder " + root + "/C"])
    }

    // A folder listened to before shows how far it is; its Play goes on there (the player
    // decides), and its menu offers to start it over. A folder not started offers no such thing.
    function test_aStartedFolder_data() {
        return [
            { tag: "started", entry: "A", started: { title: "Chapter 7", position: 754000, fraction: 0.456 },
              shown: "\u25B6 Chapter 7 \u00B7 12:34 \u00B7 45%", bar: true,
              calls: ["resumeFolder A", "startOver A"] },
            { tag: "started, length unknown", entry: "A", started: { title: "Ep 1", position: 3723000, fraction: -1 },
              shown: "\u25B6 Ep 1 \u00B7 1:02:03", bar: false, calls: ["resumeFolder A", "startOver A"] },
            { tag: "not started", entry: "B", started: null, shown: "", bar: false,
              calls: ["resumeFolder B", "play 3"] }
        ]
    }

    function test_aStartedFolder(data) {
        var view = makeView()
        var list = entries(view)
        var started = {}
        if (data.started)
            started[root + "/" + data.entry] = data.started
        view.player.started = started
        view.folderModel.open(root)
        waitListed(view, root)
        var item = list.itemAtIndex(names(view).indexOf(data.entry))
        var line = findChild(item, "entryResume")
        compare(line.visible, data.shown.length > 0)
        compare(line.text, data.shown)
        compare(findChild(item, "entryResumeBar").visible, data.bar)
        for (var step = 0; step < 2; ++step) {
            mouseClick(item, item.width / 2, item.height / 2, Qt.RightButton)
            var menu = findChild(view, "folderMenu")
            tryVerify(function () { return menu.opened }, 5000, "the folder's menu")
            waitForRendering(menu.contentItem)
            var startOver = findChild(menu, "folderStartOverItem")
            compare(startOver.visible, data.started !== null)
            verify(!startOver.visible || startOver.height >= 48, "a finger's height")
            var action = step === 0 || !startOver.visible ? findChild(menu, "folderPlayItem") : startOver
            if (step === 1 && !startOver.visible) {
                menu.close()
                break
            }
            mouseClick(action, action.width / 2, action.height / 2)
            tryVerify(function () { return !menu.visible }, 5000)
        }
        compare(view.player.calls.map(function (c) { return c.replace(root + "/", "") }), data.calls)
    }

    function test_longPressOpensTheMenu() {
        var view = makeView()
        var list = entries(view)
        tryVerify(function () { return list.itemAtIndex(0) !== null })
        var item = list.itemAtIndex(0)
        verify(item.height >= 48, "a finger's height")
        var touch = touchEvent(item)
        touch.press(0, item, item.width / 2, item.height / 2).commit()
        var menu = findChild(view, "folderMenu")
        tryVerify(function () { return menu.opened }, 5000, "a long press opens the menu")
        touch.release(0, item, item.width / 2, item.height / 2).commit()
        compare(view.folderModel.folder, "", "a long press does not open the folder")
        menu.close()
    }
}
