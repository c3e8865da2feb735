import QtQuick
import QtTest
import "../../../assets"
import "../../../assets/tracks.js" as Tracks

// How the player reads the paths it is given: folders added or opened, search hits below
// links, play-list lines, and the names typed into the save dialog.
TestCase {
    id: testCase
    name: "Paths"

    property string music: ""

    Component {
        id: playerComponent
        PlayerController { bridge: ApplicationUI }
    }

    // The real bridge, noting every folder that the scene had walked on its thread.
    Component {
        id: recordingBridgeComponent
        QtObject {
            property var walked: []
            signal phoneActivityChanged(bool phone_active)
            function settings() { return ApplicationUI.settings() }
            function fetchFilesRecursively(paths, endings) {
                for (var i = 0; i < paths.length; ++i) {
                    if (ApplicationUI.dirExists(Tracks.segments(paths[i])))
                        walked.push(paths[i])
                }
                return ApplicationUI.fetchFilesRecursively(paths, endings)
            }
            function getDirContent(segments, endings) { return ApplicationUI.getDirContent(segments, endings) }
            function dirExists(segments) { return ApplicationUI.dirExists(segments) }
            function trackMetaDataResolver() { return ApplicationUI.trackMetaDataResolver() }
            function exportM3uFile(list, name) { return ApplicationUI.exportM3uFile(list, name) }
            function importM3uFile(name) { return ApplicationUI.importM3uFile(name) }
        }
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

    // ---- folders added and opened ---------------------------------------------------------

    // Whether a folder is covered, and which track an opened folder starts with, is read
    // from the paths and the list: no folder is walked on the interface's thread, however
    // large (an OpenUri of file:/// from any process asks for the whole file system).
    function test_noFolderIsWalkedOnTheMainThread() {
        var via = music + "-via"
        if (!Fixture.exists(via))
            verify(Fixture.makeLink(music, via))
        var other = Fixture.makeDir("paths-more")
        verify(Fixture.writeWav(other + "/x.wav", 300))
        var bridge = createTemporaryObject(recordingBridgeComponent, testCase)
        var player = createTemporaryObject(playerComponent, testCase, { bridge: bridge })
        player.chooseFolders([music])
        collected(player)
        var covered = [music + "/A", music + "/B/", via, via + "/B", music + "/A/../B"]
        for (var i = 0; i < covered.length; ++i) {
            verify(!player.addFolder(covered[i]), covered[i])
            verify(player.message.indexOf(covered[i]) >= 0, player.message)
        }
        compare(player.folders, [music])
        // Beside a chosen folder, or with a name that only starts like one: added.
        verify(player.addFolder(other))
        var lookalike = Fixture.makeDir("paths2")
        verify(lookalike.indexOf(music) === 0, lookalike)
        verify(player.addFolder(lookalike))
        collected(player)
        compare(player.folders, [music, other, lookalike])
        compare(player.model.count, 5)

        // An opened folder plays its first track, found in the list.
        player.openItems([Tracks.toUrl(music + "/B")])
        collected(player)
        compare(player.currentPath, music + "/B/03 third.wav")
        player.openItems([via + "/A"])
        collected(player)
        compare(player.currentPath, music + "/A/01 first.wav", "found through the link")
        player.openItems([other])
        collected(player)
        compare(player.currentPath, other + "/x.wav")
        player.stop()
        compare(player.folders, [music, other, lookalike])
        compare(bridge.walked, [], "no folder was walked on the main thread")

        // The whole file system: handed to the background collection, which is stopped here.
        player.openItems(["file:///"])
        compare(player.folders, [music, other, lookalike, "/"])
        verify(player.collecting)
        player.chooseFolders([music])
        collected(player)
        compare(bridge.walked, [])
    }

    // ---- search hits ----------------------------------------------------------------------

    // Searching a folder chosen through a link: its files come as hits named through the
    // link, and only the one that the list lacks is offered, however low the limit.
    function test_searchBelowALinkOffersOnlyWhatTheListLacks() {
        var dir = Fixture.makeDir("paths-search")
        verify(Fixture.writeWav(dir + "/real/a song.wav", 300))
        verify(Fixture.writeWav(dir + "/real/b song.wav", 300))
        verify(Fixture.writeWav(dir + "/real/sub/c song.wav", 300))
        verify(Fixture.makeLink(dir + "/real", dir + "/via"))
        var player = createTemporaryObject(playerComponent, testCase)
        player.chooseFolders([dir + "/via"])
        collected(player)
        compare(paths(player), [dir + "/real/sub/c song.wav", dir + "/real/a song.wav", dir + "/real/b song.wav"])
        // Comes after the collection, and last in the walk of the search.
        verify(Fixture.writeWav(dir + "/real/z song.wav", 300))
        var component = Qt.createComponent(Qt.resolvedUrl("../../../assets/SearchPane.qml"))
        compare(component.status, Component.Ready, component.errorString())
        var pane = createTemporaryObject(component, testCase, { player: player, roots: [dir + "/via"], limit: 2 })
        pane.search("song")
        compare(pane.listHits.count, 2, "the list's own tracks, up to the limit")
        tryVerify(function () { return pane.hits.count > 0 }, 10000, "the missing track is offered")
        compare(pane.hits.count, 1)
        compare(pane.hits.get(0).path, dir + "/via/z song.wav")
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

    // ---- names typed into the save dialog -------------------------------------------------

    SignalSpy { id: saveSpy; signalName: "saveRequested" }
    SignalSpy { id: refusedSpy; signalName: "refused" }

    // The answers are as the dialogs give them: Qt 6.4's own dialog joins the folder it shows,
    // a slash and the typed text into a plain path; others give file URLs.
    function test_aTypedNameSavesWhereTheUserMeant_data() {
        return [
            { tag: "typed name", answer: "{dir}/favs.m3u", path: "{dir}/favs.m3u" },
            { tag: "typed name without ending", answer: "{dir}/favs", path: "{dir}/favs.m3u" },
            { tag: "typed m3u8 name", answer: "{dir}/favs.M3U8", path: "{dir}/favs.M3U8" },
            { tag: "typed relative path", answer: "{dir}/sub/../mix", path: "{dir}/mix.m3u" },
            { tag: "typed full path", answer: "{dir}//{other}/elsewhere.m3u", path: "{other}/elsewhere.m3u" },
            { tag: "typed in the root folder", answer: "//favs.m3u", folder: "/", path: "/favs.m3u" },
            { tag: "a bare name", answer: "favs.m3u", path: "{dir}/favs.m3u" },
            { tag: "file URL", answer: "file://{dir}/a%20b.m3u", path: "{dir}/a b.m3u" },
            { tag: "hidden name typed", answer: "{dir}/.hidden.m3u", path: "{dir}/.hidden.m3u" },
            { tag: "nothing typed", answer: "{dir}/", refused: "{dir}/" },
            { tag: "only the ending", answer: "{dir}/.m3u", refused: "{dir}/.m3u" },
            { tag: "only the ending, URL", answer: "file://{dir}/.m3u8", refused: "file://{dir}/.m3u8" },
            { tag: "a folder's dot", answer: "{dir}/.", refused: "{dir}/." },
            { tag: "empty answer", answer: "", refused: "\"\"" },
            { tag: "another scheme", answer: "http://example.org/x.m3u", refused: "http://example.org/x.m3u" },
            { tag: "a folder", answer: "{dir}/folder.m3u", refused: "{dir}/folder.m3u" }
        ]
    }

    function test_aTypedNameSavesWhereTheUserMeant(data) {
        var dir = Fixture.makeDir("paths-save")
        var other = Fixture.makeDir("paths-other")
        verify(Fixture.writePicture(dir + "/folder.m3u/inside.png"))
        var fill = function (text) { return String(text).replace("{dir}", dir).replace("{other}", other) }
        var component = Qt.createComponent(Qt.resolvedUrl("../../../assets/SaveListDialog.qml"))
        compare(component.status, Component.Ready, component.errorString())
        var dialog = createTemporaryObject(component, testCase, { bridge: ApplicationUI })
        saveSpy.target = dialog
        saveSpy.clear()
        refusedSpy.target = dialog
        refusedSpy.clear()
        dialog.accept(fill(data.answer), Tracks.toUrl(data.folder !== undefined ? data.folder : dir))
        if (data.refused === undefined) {
            compare(refusedSpy.count, 0, refusedSpy.count > 0 ? refusedSpy.signalArguments[0][0] : "")
            compare(saveSpy.count, 1)
            compare(saveSpy.signalArguments[0][0], fill(data.path))
        } else {
            compare(saveSpy.count, 0, "nothing is saved")
            compare(refusedSpy.count, 1)
            var message = refusedSpy.signalArguments[0][0]
            verify(message.indexOf(fill(data.refused)) >= 0, "the message names the answer: " + message)
        }
    }

    // The list is saved under the typed name, and the next dialog starts beside it; a name
    // without its folder is refused instead of landing in the program's own folder.
    function test_aTypedNameIsWhereTheListGoes() {
        var dir = Fixture.makeDir("paths-typed")
        var component = Qt.createComponent(Qt.resolvedUrl("../../../assets/main.qml"))
        compare(component.status, Component.Ready, component.errorString())
        var page = createTemporaryObject(component, testCase, { width: 720, height: 1000 })
        var player = findChild(page, "trackList").player
        player.chooseFolders([music])
        collected(player)
        var dialog = findChild(page, "saveListDialog")
        verify(dialog !== null)
        dialog.accept(dir + "/favs.m3u", Tracks.toUrl(dir))
        tryCompare(player, "lastListPath", dir + "/favs.m3u")
        compare(Fixture.readText(dir + "/favs.m3u"), paths(player).join("\n") + "\n")
        compare(page.listFolder(), dir, "the next dialog starts where the list went")

        var serial = player.messageSerial
        verify(!player.saveList("favs.m3u"))
        verify(player.messageSerial > serial)
        verify(player.message.indexOf("favs.m3u") >= 0, player.message)
        compare(player.lastListPath, dir + "/favs.m3u")
        dialog.accept(dir + "/", Tracks.toUrl(dir))
        verify(player.message.indexOf(dir + "/") >= 0, "a refusal is told: " + player.message)
        compare(player.lastListPath, dir + "/favs.m3u")
        // A bare name kept by an earlier version names no folder to start in.
        player.lastListPath = ".m3u"
        verify(page.listFolder() !== "/", page.listFolder())
    }
}
