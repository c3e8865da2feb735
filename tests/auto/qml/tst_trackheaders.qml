import QtQuick
import QtTest
import app.lib 1.0
import "../../../assets"

// The list's header rows: one above the first row of each run of a folder's tracks, naming
// the folder, with artist and album when they agree; a tap plays the folder from there.
TestCase {
    id: testCase
    name: "TrackHeaders"
    width: 400
    height: 800
    visible: true
    when: windowShown

    Component { id: playerComponent; FakePlayer {} }
    Component { id: listComponent; TrackList { width: 400; height: 800 } }

    function makeList(rows) {
        var player = createTemporaryObject(playerComponent, testCase)
        player.model.append(rows)
        var list = createTemporaryObject(listComponent, testCase, { player: player })
        waitForRendering(list)
        return list
    }
    // A row whose tags were read.
    function track(path, artist, album) { return { path: path, artist: artist || "", album: album || "", resolved: true } }
    // Which rows show a header, and the names they show.
    function headers(list) {
        var shown = []
        for (var i = 0; i < list.count; ++i) {
            var item = list.itemAtIndex(i)
            verify(item !== null, "row " + i + " is drawn")
            var header = findChild(item, "folderHeader")
            if (header.visible)
                shown.push(i + " " + findChild(header, "folderHeaderName").text)
        }
        return shown
    }
    function details(list, row) {
        return findChild(findChild(list.itemAtIndex(row), "folderHeader"), "folderHeaderDetails").text
    }

    function test_headers_data() {
        return [
            { tag: "one folder", rows: [track("/m/Kind/1.mp3"), track("/m/Kind/2.mp3"), track("/m/Kind/3.mp3")],
              expected: ["0 Kind"] },
            { tag: "many folders", rows: [track("/m/A/1.mp3"), track("/m/A/2.mp3"), track("/m/B/1.mp3"),
                                          track("/m/B/C/1.mp3"), track("/m/B/2.mp3")],
              expected: ["0 A", "2 B", "3 C", "4 B"] }
        ]
    }

    function test_headers(data) {
        var list = makeList(data.rows)
        compare(headers(list), data.expected)
    }

    function test_movedRows() {
        var list = makeList([track("/m/A/1.mp3"), track("/m/A/2.mp3"), track("/m/A/3.mp3"), track("/m/B/1.mp3")])
        compare(headers(list), ["0 A", "3 B"])
        list.player.model.move(3, 1, 1)
        waitForRendering(list)
        compare(headers(list), ["0 A", "1 B", "2 A"], "a moved row splits its neighbours' run")
        list.player.model.move(1, 3, 1)
        waitForRendering(list)
        compare(headers(list), ["0 A", "3 B"], "and moved back, the run is whole again")
        list.player.model.remove(0, 3)
        waitForRendering(list)
        compare(headers(list), ["0 B"])
    }

    // Sorted, a folder's rows stay together only by album: headers show in that order alone.
    function test_headersOnlyWhereFoldersStayTogether_data() {
        return [
            { tag: "folders' order", key: TrackSorter.FolderOrder, expected: ["0 A", "2 B"] },
            { tag: "album", key: TrackSorter.Album, expected: ["0 B", "2 A"] },
            { tag: "title", key: TrackSorter.Title, expected: [] },
            { tag: "artist", key: TrackSorter.Artist, expected: [] },
            { tag: "length", key: TrackSorter.Length, expected: [] }
        ]
    }
    function test_headersOnlyWhereFoldersStayTogether(data) {
        var list = makeList([track("/m/A/1.mp3", "Zed", "Second"), track("/m/A/2.mp3", "Abba", "Second"),
                             track("/m/B/1.mp3", "Mia", "First"), track("/m/B/2.mp3", "Abba", "First")])
        list.player.model.sortKey = data.key
        waitForRendering(list)
        compare(headers(list), data.expected)
    }

    // A row whose place stays the same while the row before it changes.
    function test_theRowBeforeChanges() {
        var list = makeList([track("/m/A/1.mp3"), track("/m/B/1.mp3"), track("/m/A/2.mp3")])
        compare(headers(list), ["0 A", "1 B", "2 A"])
        list.player.model.move(0, 1, 1)
        waitForRendering(list)
        compare(headers(list), ["0 B", "1 A"])
    }

    function test_artistAndAlbumWhenTheyAgree() {
        var list = makeList([track("/m/Kind/1.mp3", "Miles", "Kind of Blue"), track("/m/Kind/2.mp3", "Miles", "Kind of Blue"),
                             track("/m/Mix/1.mp3", "Ann", "Mix"), track("/m/Mix/2.mp3", "Bob", "Mix")])
        verify(details(list, 0).indexOf("Miles \u00B7 Kind of Blue") === 0, details(list, 0))
        verify(details(list, 2).indexOf("Mix") === 0, details(list, 2))
        verify(details(list, 2).indexOf("Ann") < 0 && details(list, 2).indexOf("Bob") < 0, details(list, 2))
        // A label that comes later is told once things settle.
        list.player.model.setProperty(3, "artist", "Ann")
        tryVerify(function () { return details(list, 2).indexOf("Ann \u00B7 Mix") === 0 }, 30000, details(list, 2))
    }

    function test_tapOnTheHeaderPlaysTheFolder() {
        var list = makeList([track("/m/A/1.mp3"), track("/m/B/1.mp3"), track("/m/B/2.mp3")])
        var header = findChild(list.itemAtIndex(1), "folderHeader")
        verify(header.height >= 48, "a finger's height")
        mouseClick(header, header.width / 2, header.height / 2)
        // The folder from its first row, or where it stopped (see the controller).
        compare(list.player.calls, ["playFolderFrom 1"])
        // Ctrl+Enter on a row plays its folder, as the header does; Enter plays the row itself.
        list.forceActiveFocus()
        list.currentIndex = 2
        keyClick(Qt.Key_Return, Qt.ControlModifier)
        compare(list.player.calls, ["playFolderFrom 1", "playFolderFrom 1"])
        keyClick(Qt.Key_Return)
        compare(list.player.calls, ["playFolderFrom 1", "playFolderFrom 1", "play 2"])
    }
}
