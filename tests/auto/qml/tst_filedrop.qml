import QtQuick
import QtTest
import "../../../assets"

// Files and folders dragged onto the window from a file manager: a drop of URLs hands them on
// in order; other data is not taken; the notice shows while something droppable is over it.
TestCase {
    id: testCase
    name: "FileDrop"
    width: 360
    height: 720
    visible: true
    when: windowShown

    Component {
        id: areaComponent
        FileDropArea { width: testCase.width; height: testCase.height }
    }

    function makeArea() {
        var area = createTemporaryObject(areaComponent, testCase)
        waitForRendering(area)
        return area
    }

    function test_droppedUrlsAreHandedOnInOrder_data() {
        return [
            { tag: "one folder", urls: ["file:///home/me/Music/Album"], expected: ["file:///home/me/Music/Album"] },
            // As URLs that read back as the same files: blanks plain, "%" and "#" escaped.
            { tag: "files, a folder and a play list",
              urls: ["file:///m/b.flac", "file:///m/a%20b.mp3", "file:///m/100%25%20%23.mp3", "file:///m/Album",
                     "file:///m/list.m3u"],
              expected: ["file:///m/b.flac", "file:///m/a b.mp3", "file:///m/100%25 %23.mp3", "file:///m/Album",
                         "file:///m/list.m3u"] }
        ]
    }

    function test_droppedUrlsAreHandedOnInOrder(data) {
        var area = makeArea()
        var dropped = signalSpy.createObject(area, { target: area, signalName: "itemsDropped" })
        verify(Fixture.drag(area, "text/uri-list", data.urls))
        compare(dropped.count, 1)
        compare(dropped.signalArguments[0][0], data.expected)
    }

    function test_otherDataIsNotTaken() {
        var area = makeArea()
        var dropped = signalSpy.createObject(area, { target: area, signalName: "itemsDropped" })
        verify(!Fixture.drag(area, "text/plain", ["/m/a.mp3"]))
        compare(dropped.count, 0)
        verify(!findChild(area, "dropNotice").visible)
    }

    function test_theNoticeShowsWhileFilesAreOver() {
        var area = makeArea()
        var notice = findChild(area, "dropNotice")
        verify(!notice.visible)
        verify(Fixture.drag(area, "text/uri-list", ["file:///m/a.mp3"], false))
        verify(notice.visible)
        Fixture.leave(area)
        verify(!notice.visible)
    }

    Component { id: signalSpy; SignalSpy {} }
}
