import QtQuick
import QtQuick.Controls
import QtTest
import bb.multimedia 1.0
import "../../../assets"

// The player's playback settings: kept across restarts, handed to the engine, changed through
// the settings dialog, with sound outputs that come and go.
TestCase {
    id: testCase
    name: "PlaybackSettings"
    width: 480
    height: 800
    when: windowShown
    visible: true

    property string music: ""

    Component {
        id: playerComponent
        PlayerController { bridge: ApplicationUI }
    }
    // A player that offers live folders, as far as the dialog's switch needs it.
    Component {
        id: livePlayerComponent
        QtObject {
            property bool liveFolders: true
            property int saved: 0
            property int replayGainMode: AudioEngine.ReplayGainTrack
            property real gainLimit: 15
            property real replayGainPreamp: 0
            property real replayGainFallback: 0
            function saveSettings() { saved += 1 }
        }
    }
    Component {
        id: plainPlayerComponent
        QtObject {
            property int replayGainMode: AudioEngine.ReplayGainTrack
            property real gainLimit: 15
            property real replayGainPreamp: 0
            property real replayGainFallback: 0
        }
    }
    Component {
        id: dialogComponent
        PlaybackSettingsDialog {
            width: 440
            height: 760
        }
    }

    function initTestCase() {
        music = Fixture.makeDir("settings-music")
        verify(Fixture.writeWav(music + "/01 long.wav", 6000))
    }

    function init() {
        Fixture.clearSettings()
        Fixture.removeOutputs()
        failOnWarning(/TypeError|ReferenceError|SyntaxError|RangeError|\.(qml|js):\d+/)
    }

    function cleanup() {
        Fixture.removeOutputs()
    }

    function makePlayer() {
        var player = createTemporaryObject(playerComponent, testCase)
        verify(player !== null)
        return player
    }

    function destroyAndWait(player) {
        var gone = false
        player.Component.destruction.connect(function () { gone = true })
        player.destroy()
        tryVerify(function () { return gone }, 5000, "the player was destroyed")
    }

    // The engine's id for the output of that name, or "" while it lists none.
    function outputId(player, name) {
        var devices = player.mediaPlayer.outputDevices
        for (var i = 0; i < devices.length; ++i) {
            if (devices[i].name === name)
                return devices[i].id
        }
        return ""
    }

    function test_defaults() {
        var player = makePlayer()
        compare(player.replayGainMode, AudioEngine.ReplayGainTrack)
        compare(player.replayGainPreamp, 0)
        compare(player.replayGainFallback, 0)
        compare(player.outputDevice, "default")
        compare(player.mediaPlayer.outputDevice, "default")
        compare(player.mediaPlayer.outputDevices[0].id, "default")
    }

    function test_settingsSurviveARestart() {
        Fixture.addOutput("Desk speakers")
        var first = playerComponent.createObject(testCase)
        var desk = outputId(first, "Desk speakers")
        verify(desk.length > 0 && desk !== "default", desk)
        first.setReplayGainMode(AudioEngine.ReplayGainAlbum)
        first.setReplayGainPreamp(3.5)
        first.setReplayGainFallback(-6)
        first.setOutputDevice(desk)
        compare(first.mediaPlayer.outputDevice, desk)
        destroyAndWait(first)

        var second = makePlayer()
        compare(second.replayGainMode, AudioEngine.ReplayGainAlbum)
        compare(second.replayGainPreamp, 3.5)
        compare(second.replayGainFallback, -6)
        compare(second.outputDevice, desk)
        // And the engine plays with them.
        compare(second.mediaPlayer.replayGainMode, AudioEngine.ReplayGainAlbum)
        compare(second.mediaPlayer.replayGainPreamp, 3.5)
        compare(second.mediaPlayer.replayGainFallback, -6)
        compare(second.mediaPlayer.outputDevice, desk)
        compare(second.mediaPlayer.output, desk)
    }

    function test_storedValuesAreChecked_data() {
        return [
            { tag: "out of range", mode: 7, preamp: 40, fallback: -99, device: "",
              expected: [AudioEngine.ReplayGainTrack, 15, -15, "default"] },
            { tag: "not numbers", mode: "album", preamp: "loud", fallback: "", device: "",
              expected: [AudioEngine.ReplayGainTrack, 0, 0, "default"] },
            { tag: "between steps", mode: AudioEngine.ReplayGainOff, preamp: 2.3, fallback: -0.8, device: "default",
              expected: [AudioEngine.ReplayGainOff, 2.5, -1, "default"] }
        ]
    }

    function test_storedValuesAreChecked(data) {
        var store = ApplicationUI.settings()
        store.setValue("player/replayGainMode", data.mode)
        store.setValue("player/replayGainPreamp", data.preamp)
        store.setValue("player/replayGainFallback", data.fallback)
        store.setValue("player/outputDevice", data.device)
        var player = makePlayer()
        compare([player.replayGainMode, player.replayGainPreamp, player.replayGainFallback, player.outputDevice],
                data.expected)
        compare(player.mediaPlayer.replayGainMode, data.expected[0])
        compare(player.mediaPlayer.replayGainPreamp, data.expected[1])
        compare(player.mediaPlayer.replayGainFallback, data.expected[2])
    }

    // A device kept in the settings that is not there at start: the default output plays, and
    // the choice stays for when it is back.
    function test_missingDeviceKeepsTheChoice() {
        ApplicationUI.settings().setValue("player/outputDevice", "nowhere:gone")
        var player = makePlayer()
        compare(player.outputDevice, "nowhere:gone")
        compare(player.mediaPlayer.outputDevice, "default")
        player.saveSettings()
        compare(String(ApplicationUI.settings().value("player/outputDevice", "")), "nowhere:gone")
    }

    // The switch for live folders shows where the player has them, and turns them off and on.
    function test_liveFoldersSwitch() {
        var player = createTemporaryObject(livePlayerComponent, testCase)
        var dialog = createTemporaryObject(dialogComponent, testCase, { player: player })
        dialog.open()
        tryCompare(dialog, "opened", true, 5000)
        var toggle = findChild(dialog.contentItem, "liveFoldersSwitch")
        verify(toggle !== null)
        verify(toggle.visible && toggle.checked, "on by default")
        verify(toggle.height >= 48, "a finger's size: " + toggle.height)
        mouseClick(toggle)
        compare(player.liveFolders, false)
        compare(player.saved, 1, "the choice is kept with the settings")
        mouseClick(toggle)
        compare(player.liveFolders, true)
        player.liveFolders = false
        verify(!toggle.checked, "changed elsewhere, the switch follows")
        dialog.close()

        // A player without them shows no switch.
        var plain = createTemporaryObject(dialogComponent, testCase,
                                          { player: createTemporaryObject(plainPlayerComponent, testCase) })
        plain.open()
        tryCompare(plain, "opened", true, 5000)
        verify(!findChild(plain.contentItem, "liveFoldersSwitch").visible)
    }

    // Resume folders: each of the three choices by finger, kept across a restart, shown again.
    function test_resumeFoldersChoice_data() {
        return [
            { tag: "always", name: "resumeAlways", mode: 1 },
            { tag: "never", name: "resumeNever", mode: 2 },
            { tag: "automatic", name: "resumeAutomatic", mode: 0 }
        ]
    }

    function test_resumeFoldersChoice(data) {
        var first = playerComponent.createObject(testCase)
        compare(first.resumeFolders, 0, "automatic by default")
        // Another choice first, so that each row changes something.
        first.setResumeFolders(data.mode === 1 ? 2 : 1)
        var dialog = createTemporaryObject(dialogComponent, testCase, { player: first })
        dialog.open()
        tryCompare(dialog, "opened", true, 5000)
        var choice = findChild(dialog.contentItem, data.name)
        verify(choice.visible && choice.width >= 48 && choice.height >= 48, choice.width + "x" + choice.height)
        mouseClick(choice)
        compare(first.resumeFolders, data.mode)
        compare(Number(ApplicationUI.settings().value("player/resumeFolders", -1)), data.mode)
        dialog.close()
        destroyAndWait(first)

        var second = makePlayer()
        compare(second.resumeFolders, data.mode)
        var again = createTemporaryObject(dialogComponent, testCase, { player: second })
        again.open()
        tryCompare(again, "opened", true, 5000)
        verify(findChild(again.contentItem, data.name).checked)

        // A player without resume by folder shows no choice.
        var plain = createTemporaryObject(dialogComponent, testCase,
                                          { player: createTemporaryObject(plainPlayerComponent, testCase) })
        plain.open()
        tryCompare(plain, "opened", true, 5000)
        verify(!findChild(plain.contentItem, "resumeAlways").visible)
    }

    function test_dialogControlsChangeTheSettings() {
        Fixture.addOutput("USB headset")
        var player = makePlayer()
        var dialog = createTemporaryObject(dialogComponent, testCase, { player: player })
        verify(dialog !== null)
        dialog.open()
        tryCompare(dialog, "opened", true, 5000)

        var album = findChild(dialog.contentItem, "replayGainAlbum")
        verify(album !== null)
        verify(album.width >= 48 && album.height >= 48, album.width + "x" + album.height)
        mouseClick(album)
        compare(player.replayGainMode, AudioEngine.ReplayGainAlbum)
        compare(player.mediaPlayer.replayGainMode, AudioEngine.ReplayGainAlbum)
        var off = findChild(dialog.contentItem, "replayGainOff")
        mouseClick(off)
        compare(player.mediaPlayer.replayGainMode, AudioEngine.ReplayGainOff)
        verify(off.checked && !album.checked)
        var preamp = findChild(dialog.contentItem, "preampSlider")
        verify(!preamp.enabled, "no pre-amp while ReplayGain is off")
        // Changed elsewhere (a restore, a script), the dialog follows.
        player.setReplayGainMode(AudioEngine.ReplayGainAlbum)
        verify(album.checked && !off.checked)
        mouseClick(findChild(dialog.contentItem, "replayGainTrack"))
        compare(player.mediaPlayer.replayGainMode, AudioEngine.ReplayGainTrack)

        // Sliders in half decibels, by key and by finger.
        verify(preamp.enabled)
        verify(preamp.height >= 48)
        preamp.forceActiveFocus()
        keyClick(Qt.Key_Right)
        keyClick(Qt.Key_Right)
        keyClick(Qt.Key_Right)
        compare(player.replayGainPreamp, 1.5)
        compare(player.mediaPlayer.replayGainPreamp, 1.5)
        var fallback = findChild(dialog.contentItem, "fallbackSlider")
        // Pressed at a quarter of the way: a quarter of the range up from its bottom.
        mouseClick(fallback, fallback.leftPadding + fallback.availableWidth * 0.25, fallback.height / 2)
        compare(player.replayGainFallback, -7.5)
        compare(player.mediaPlayer.replayGainFallback, -7.5)

        // The outputs: the default one first, then the devices by their names.
        var headset = outputId(player, "USB headset")
        verify(headset.length > 0)
        var standard = findChild(dialog.contentItem, "output-default")
        verify(standard !== null)
        compare(standard.text, qsTr("Default output"))
        verify(standard.checked)
        var row = findChild(dialog.contentItem, "output-" + headset)
        verify(row !== null)
        compare(row.text, "USB headset")
        verify(row.height >= 48, "row height " + row.height)
        mouseClick(row)
        compare(player.outputDevice, headset)
        compare(player.mediaPlayer.outputDevice, headset)
        verify(row.checked)
        verify(!standard.checked)

        // What the dialog changed is what the next start gets.
        compare(Number(ApplicationUI.settings().value("player/replayGainMode", -1)), AudioEngine.ReplayGainTrack)
        compare(String(ApplicationUI.settings().value("player/outputDevice", "")), headset)
        tryVerify(function () { return Number(ApplicationUI.settings().value("player/replayGainFallback", 0)) === -7.5 },
                  5000, "the fallback gain is saved")
        compare(Number(ApplicationUI.settings().value("player/replayGainPreamp", 0)), 1.5)

        // The chosen device goes: the dialog shows the default output in use again.
        verify(Fixture.removeOutput("USB headset"))
        tryVerify(function () {
            var shown = findChild(dialog.contentItem, "output-default")
            return shown !== null && shown.checked
        }, 10000, "the default output is shown in use")
        tryVerify(function () { return findChild(dialog.contentItem, "output-" + headset) === null }, 10000,
                  "the device is gone from the list")
    }

    // The chosen device goes while a track plays: the user is told, the default output
    // takes over, the track plays on and the dialog shows what is in use.
    function test_lostDeviceIsToldAndPlaysOn() {
        Fixture.addOutput("Bluetooth speaker")
        var player = makePlayer()
        var dialog = createTemporaryObject(dialogComponent, testCase, { player: player })
        var speaker = outputId(player, "Bluetooth speaker")
        player.setOutputDevice(speaker)
        player.chooseFolders([music])
        tryVerify(function () { return !player.collecting && player.model.count > 0 }, 20000, "the folder was collected")
        player.play(0)
        tryVerify(function () { return player.playing && player.position > 300 }, 10000, "plays")
        var serial = player.messageSerial

        verify(Fixture.removeOutput("Bluetooth speaker"))
        tryVerify(function () { return player.messageSerial > serial }, 10000, "the user is told")
        verify(player.message.indexOf("Bluetooth speaker") >= 0, player.message)
        compare(player.mediaPlayer.outputDevice, "default")
        verify(player.playing)
        var at = player.position
        tryVerify(function () { return player.position > at + 300 }, 10000, "plays on")
        compare(outputId(player, "Bluetooth speaker"), "")
        dialog.open()
        tryCompare(dialog, "opened", true, 5000)
        verify(findChild(dialog.contentItem, "output-default").checked)
        // The choice is kept, for when the device is back at the next start.
        compare(player.outputDevice, speaker)
        player.pause()
    }

    function test_mainMenuOpensTheSettings() {
        var component = Qt.createComponent(Qt.resolvedUrl("../../../assets/main.qml"))
        compare(component.status, Component.Ready, component.errorString())
        var page = createTemporaryObject(component, testCase, { width: 360, height: 720 })
        verify(page !== null)
        var item = findChild(page, "playbackSettingsItem")
        verify(item !== null)
        var dialog = findChild(page, "playbackSettingsDialog")
        verify(dialog !== null)
        verify(!dialog.visible)
        item.triggered()
        tryCompare(dialog, "opened", true, 5000)
        verify(dialog.width <= 360 && dialog.height <= 720)
        waitForRendering(page)
        verify(Fixture.grab(page, Fixture.artifactPath("playback-settings-360x720.png")))
    }
}
