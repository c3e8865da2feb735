import QtQuick
import QtTest
import "../../../assets"

// The notice of a folder that went on where it stopped: what it says, Start over by tap, by
// keys and by its shortcut, and that it goes away by itself.
TestCase {
    id: testCase
    name: "ResumeNotice"
    width: 360
    height: 300
    visible: true
    when: windowShown

    Component { id: playerComponent; FakePlayer {} }
    Component { id: noticeComponent; ResumeNotice { width: 340 } }

    function makeNotice() {
        var player = createTemporaryObject(playerComponent, testCase)
        return createTemporaryObject(noticeComponent, testCase, { player: player })
    }
    function text(notice) { return findChild(notice, "resumeNoticeText").text }

    function test_saysWhereItGoesOn_data() {
        return [
            { tag: "minutes", title: "Chapter 7", position: 754000, text: "Continuing at 12:34 of Chapter 7" },
            { tag: "hours", title: "Episode 12", position: 3723000, text: "Continuing at 1:02:03 of Episode 12" },
            { tag: "the start of a track", title: "Chapter 8", position: 0, text: "Continuing at 0:00 of Chapter 8" }
        ]
    }

    function test_saysWhereItGoesOn(data) {
        var notice = makeNotice()
        verify(!notice.visible, "nothing to tell yet")
        notice.player.folderResumed("/m/Book", data.title, data.position)
        verify(notice.visible)
        compare(text(notice), data.text)
    }

    function test_startOver_data() {
        return [{ tag: "tap" }, { tag: "Tab and Enter" }, { tag: "Ctrl+Home" }]
    }

    function test_startOver(data) {
        var notice = makeNotice()
        notice.player.folderResumed("/m/Book", "Chapter 7", 754000)
        var button = findChild(notice, "resumeStartOver")
        verify(button.height >= 48 && button.width >= 48, "a finger's size")
        if (data.tag === "tap") {
            mouseClick(button, button.width / 2, button.height / 2)
        } else if (data.tag === "Ctrl+Home") {
            keyClick(Qt.Key_Home, Qt.ControlModifier)
        } else {
            keyClick(Qt.Key_Tab)
            verify(button.activeFocus, "Tab reaches Start over")
            keyClick(Qt.Key_Return)
        }
        compare(notice.player.calls, ["startOver /m/Book"])
        verify(!notice.visible, "the notice goes once it is answered")
        // The shortcut is the notice's only while it is up.
        keyClick(Qt.Key_Home, Qt.ControlModifier)
        compare(notice.player.calls, ["startOver /m/Book"])
    }

    function test_goesAwayByItself() {
        var notice = makeNotice()
        notice.showTime = 200
        notice.player.folderResumed("/m/Book", "Chapter 7", 754000)
        verify(notice.visible)
        tryVerify(function () { return !notice.visible }, 10000, "the notice went by itself")
        compare(notice.player.calls, [], "and started nothing over")
    }
}
