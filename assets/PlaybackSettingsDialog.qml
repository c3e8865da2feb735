import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import bb.multimedia 1.0

// The player's playback settings: ReplayGain (mode, pre-amp, gain of untagged tracks) and the
// output device. Every change applies at once and is kept with the player's settings.
FingerDialog {
    id: dialog
    objectName: "playbackSettingsDialog"
    property var player: null
    // The track notices, whose switch is here too.
    property var notices: null
    readonly property var engine: player ? player.mediaPlayer : null

    modal: true
    title: qsTr("Playback settings")
    standardButtons: Dialog.Close

    // "+1.5 dB", "-6 dB", "0 dB", in the user's way of writing numbers.
    function decibels(value) {
        var text = Number(Math.abs(value)).toLocaleString(Qt.locale(), "f", value % 1 === 0 ? 0 : 1)
        return (value > 0 ? "+" : value < 0 ? "\u2212" : "") + text + " dB"
    }

    ButtonGroup { id: modeGroup }
    ButtonGroup { id: outputGroup }
    ButtonGroup { id: resumeGroup }

    ScrollView {
        id: scroll
        anchors.fill: parent
        contentWidth: availableWidth
        clip: true

        ColumnLayout {
            width: scroll.availableWidth
            spacing: 4

            Label {
                text: qsTr("ReplayGain")
                font.bold: true
            }
            Flow {
                Layout.fillWidth: true
                Repeater {
                    model: [
                        { mode: AudioEngine.ReplayGainOff, name: "replayGainOff", text: qsTr("Off") },
                        { mode: AudioEngine.ReplayGainTrack, name: "replayGainTrack", text: qsTr("Track") },
                        { mode: AudioEngine.ReplayGainAlbum, name: "replayGainAlbum", text: qsTr("Album") }
                    ]
                    delegate: RadioButton {
                        required property var modelData
                        objectName: modelData.name
                        text: modelData.text
                        height: Math.max(implicitHeight, dialog.fingerSize)
                        width: Math.max(implicitWidth, dialog.fingerSize)
                        ButtonGroup.group: modeGroup
                        checked: dialog.player !== null && dialog.player.replayGainMode === modelData.mode
                        onClicked: dialog.player.setReplayGainMode(modelData.mode)
                    }
                }
            }

            Label {
                Layout.fillWidth: true
                text: qsTr("Pre-amp: %1").arg(dialog.decibels(preampSlider.value))
            }
            Slider {
                id: preampSlider
                objectName: "preampSlider"
                Layout.fillWidth: true
                Layout.preferredHeight: dialog.fingerSize
                enabled: dialog.player !== null && dialog.player.replayGainMode !== AudioEngine.ReplayGainOff
                from: dialog.player ? -dialog.player.gainLimit : -15
                to: dialog.player ? dialog.player.gainLimit : 15
                stepSize: 0.5
                snapMode: Slider.SnapAlways
                value: dialog.player ? dialog.player.replayGainPreamp : 0
                onMoved: dialog.player.setReplayGainPreamp(value)
                Accessible.name: qsTr("Pre-amp")
            }

            Label {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: qsTr("Tracks without ReplayGain: %1").arg(dialog.decibels(fallbackSlider.value))
            }
            Slider {
                id: fallbackSlider
                objectName: "fallbackSlider"
                Layout.fillWidth: true
                Layout.preferredHeight: dialog.fingerSize
                enabled: dialog.player !== null && dialog.player.replayGainMode !== AudioEngine.ReplayGainOff
                from: dialog.player ? -dialog.player.gainLimit : -15
                to: dialog.player ? dialog.player.gainLimit : 15
                stepSize: 0.5
                snapMode: Slider.SnapAlways
                value: dialog.player ? dialog.player.replayGainFallback : 0
                onMoved: dialog.player.setReplayGainFallback(value)
                Accessible.name: qsTr("Gain of tracks without ReplayGain")
            }

            Label {
                Layout.topMargin: 8
                text: qsTr("Output")
                font.bold: true
            }
            Repeater {
                id: outputs
                objectName: "outputList"
                model: dialog.engine ? dialog.engine.outputDevices : []
                delegate: RadioDelegate {
                    required property var modelData
                    required property int index
                    objectName: "output-" + modelData.id
                    Layout.fillWidth: true
                    Layout.minimumHeight: dialog.fingerSize
                    // The default output's own name is the engine's; ours is translated.
                    text: modelData.id === "default" ? qsTr("Default output") : modelData.name
                    ButtonGroup.group: outputGroup
                    // What is in use: after a device went away, that is the default output.
                    checked: dialog.engine !== null && dialog.engine.outputDevice === modelData.id
                    onClicked: dialog.player.setOutputDevice(modelData.id)
                }
            }

            Label {
                Layout.topMargin: 8
                text: qsTr("Folders")
                font.bold: true
                visible: liveSwitch.visible
            }
            // Shown where the player offers live folders (its liveFolders, kept with its settings).
            Switch {
                id: liveSwitch
                objectName: "liveFoldersSwitch"
                Layout.fillWidth: true
                Layout.minimumHeight: dialog.fingerSize
                visible: dialog.player !== null && typeof dialog.player.liveFolders === "boolean"
                text: qsTr("Follow changes in the folders")
                checked: visible && dialog.player.liveFolders
                onToggled: {
                    dialog.player.liveFolders = checked
                    if (typeof dialog.player.saveSettings === "function")
                        dialog.player.saveSettings()
                }
            }

            // Shown where the player offers resume by folder (its resumeFolders, kept with its settings).
            Label {
                Layout.topMargin: 8
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: qsTr("Resume folders")
                font.bold: true
                visible: resumeChoices.visible
            }
            Flow {
                id: resumeChoices
                Layout.fillWidth: true
                visible: dialog.player !== null && typeof dialog.player.resumeFolders === "number"
                Repeater {
                    model: [
                        { mode: 0, name: "resumeAutomatic", text: qsTr("Automatic") },
                        { mode: 1, name: "resumeAlways", text: qsTr("Always") },
                        { mode: 2, name: "resumeNever", text: qsTr("Never") }
                    ]
                    delegate: RadioButton {
                        required property var modelData
                        objectName: modelData.name
                        text: modelData.text
                        height: Math.max(implicitHeight, dialog.fingerSize)
                        width: Math.max(implicitWidth, dialog.fingerSize)
                        ButtonGroup.group: resumeGroup
                        checked: resumeChoices.visible && dialog.player.resumeFolders === modelData.mode
                        onClicked: dialog.player.setResumeFolders(modelData.mode)
                    }
                }
            }
            Label {
                Layout.fillWidth: true
                visible: resumeChoices.visible
                wrapMode: Text.Wrap
                opacity: 0.7
                font.pixelSize: 12
                text: qsTr("Playing a folder again goes on where it stopped. Automatic: folders whose tracks last over 20 minutes, such as audiobooks and podcasts.")
            }

            Label {
                Layout.topMargin: 8
                text: qsTr("Notifications")
                font.bold: true
                visible: dialog.notices !== null
            }
            Switch {
                objectName: "trackNoticesSwitch"
                Layout.fillWidth: true
                Layout.minimumHeight: dialog.fingerSize
                visible: dialog.notices !== null
                text: qsTr("Notify when the track changes")
                checked: dialog.notices !== null && dialog.notices.enabled
                onToggled: dialog.notices.enabled = checked
            }
        }
    }
}
