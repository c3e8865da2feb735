import QtQuick
import QtTest
import "../../../assets"
import "../../../assets/tracks.js" as Tracks

// How the player reads the paths it is given.
TestCase {
    id: testCase
    name: "Paths"

    property string music: ""

    Component {
        id: playerComponent
        PlayerController { bridge: ApplicationUI }
    }

    function initTestCase() {
        music = Fixture.makeDir("paths")
        verify(Fixture.writeWav(music + "/A/01 first.wav", 300))
        verify(Fixture.writeWav(music + "/A/02 second.wav", 300))
        verify(Fixture.writeWav(music + "/B/03 third.wav", 300))
        verify(Fixture.writeWav(music + "/B/50% off.wav", 300))
    }

    function init() {
        Fixture.clearSettings()
        failOnWarning(/TypeError|ReferenceError|SyntaxError|RangeError|\.(qml|js):\d+/)
    }

    function collected(player) {
        tryVerify(function () { return !player.collecting }, 20000, "the chosen folders were collected")
    }

    function paths(player) {
        return player.rows().map(function (row) { return row.path })
    }

    // ---- play-list lines ------------------------------------------------------------------

    function test_malformedEscapesAreTakenLiterally_data() {
        return [
            { tag: "percent before blanks", entry: "file:///a/50% off.mp3", path: "/a/50% off.mp3" },
            { tag: "percent at the end", entry: "file:///a/100%", path: "/a/100%" },
            { tag: "one hex digit", entry: "file:///a/%4/b%20c.mp3", path: "/a/%4/b%20c.mp3" },
            { tag: "no hex digits", entry: "file:///a/%zz.mp3", path: "/a/%zz.mp3" },
            { tag: "bad UTF-8", entry: "file:///a/%C3.mp3", path: "/a/%C3.mp3" },
            { tag: "well formed", entry: "file:///a/b%20c%25.mp3", path: "/a/b c%.mp3" }
        ]
    }

    function test_malformedEscapesAreTakenLiterally(data) {
        compare(Tracks.resolveEntry(data.entry, "/m/l.m3u"), data.path)
        compare(Tracks.pathFromUrl(data.entry), data.path)
    }

    // One malformed line costs nothing but itself: the list opens, that line as it stands.
    function test_aListWithAMalformedEscapeOpens() {
        var player = createTemporaryObject(playerComponent, testCase)
        var list = Fixture.makeDir("paths-lists") + "/odd.m3u"
        verify(Fixture.writeText(list, Tracks.toUrl(music + "/A/01 first.wav") + "\n"
                                 + "file://" + music + "/B/50% off.wav\n"
                                 + "file://" + music + "/B/%zz gone.wav\n"
                                 + music + "/B/03 third.wav\n"))
        verify(player.loadList(list), player.message)
        compare(paths(player), [music + "/A/01 first.wav", music + "/B/50% off.wav",
                                music + "/B/%zz gone.wav", music + "/B/03 third.wav"])
        compare(player.model.get(1).failure, "", "the file named literally is there")
        verify(player.model.get(2).failure.length > 0, "a file that is not there is marked")
    }
}
