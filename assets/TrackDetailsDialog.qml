import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// What the playing track is, as the engine hears it (its trackDetails), beside its names and
// file. summary() gives the one line the now-playing panel shows.
FingerDialog {
    id: dialog
    objectName: "trackDetailsDialog"
    property var details: ({})
    property string trackTitle: ""
    property string artist: ""
    property string album: ""
    property string path: ""
    // What the background measuring knows of the file (LoudnessScanner's loudnessDetails).
    property var loudness: ({})

    title: qsTr("Track details")
    modal: true
    standardButtons: Dialog.Close
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 24 : 420, 420)

    // "44.1 kHz", "48 kHz", "22.05 kHz".
    function rateText(hz) {
        var decimals = hz % 1000 === 0 ? 0 : hz % 100 === 0 ? 1 : 2
        return qsTr("%1 kHz").arg((hz / 1000).toLocaleString(Qt.locale(), 'f', decimals))
    }
    function channelsText(n) {
        if (n === 1)
            return qsTr("mono")
        if (n === 2)
            return qsTr("stereo")
        return qsTr("%n channels", "", n)
    }
    function decibels(value) {
        return (value < 0 ? "\u2212" : "+") + Math.abs(value).toLocaleString(Qt.locale(), 'f', 1) + " dB"
    }
    function gainText(d) {
        var gain = d.gain === undefined ? 0 : d.gain
        switch (d.gainSource) {
        case "track": return qsTr("track gain %1").arg(decibels(gain))
        case "album": return qsTr("album gain %1").arg(decibels(gain))
        case "measuredTrack": return qsTr("measured %1").arg(decibels(gain))
        case "measuredAlbum": return qsTr("measured album %1").arg(decibels(gain))
        case "none": return Math.abs(gain) < 0.05 ? qsTr("no ReplayGain") : qsTr("no ReplayGain, %1").arg(decibels(gain))
        case "off": return qsTr("ReplayGain off")
        }
        return ""
    }
    // Where the track's loudness comes from: its tags, the background measuring, or not yet
    // known. The engine's gain in use tells of tags the measuring has not looked at yet.
    function loudnessText(d, l) {
        if (d.gainSource === "track" || d.gainSource === "album" || l.state === "tagged")
            return qsTr("from tags")
        switch (l.state) {
        case "measured":
            return qsTr("measured %1 LUFS (EBU R 128)").arg(
                        (l.loudness < 0 ? "\u2212" : "") + Math.abs(l.loudness).toLocaleString(Qt.locale(), 'f', 1))
        case "failed": return qsTr("cannot be measured")
        case "unknown": return qsTr("not yet measured")
        }
        return ""
    }
    // Bit depth for a lossless stream, bitrate for a lossy one.
    function resolutionText(d) {
        if (d.bitDepth)
            return qsTr("%1 bit").arg(d.bitDepth)
        if (d.bitrate)
            return qsTr("%1 kbps").arg(Math.round(d.bitrate / 1000))
        return ""
    }
    // "FLAC · 44.1 kHz · 16 bit · stereo · track gain −6.2 dB"; compact leaves out the channels.
    function summary(d, compact) {
        if (!d || !d.format)
            return ""
        var parts = [d.format]
        if (d.sampleRate)
            parts.push(rateText(d.sampleRate))
        var resolution = resolutionText(d)
        if (resolution.length > 0)
            parts.push(resolution)
        if (d.channels && !compact)
            parts.push(channelsText(d.channels))
        var gain = gainText(d)
        if (gain.length > 0)
            parts.push(gain)
        return parts.join(" \u00b7 ")
    }

    readonly property var rows: {
        var d = details || {}
        var list = [
            [qsTr("Title"), trackTitle], [qsTr("Artist"), artist], [qsTr("Album"), album],
            [qsTr("Year"), d.year ? String(d.year) : ""], [qsTr("Genre"), d.genre || ""],
            [qsTr("Format"), d.format || ""],
            [qsTr("Codec"), d.codec && d.codec !== d.format ? d.codec : ""],
            [qsTr("Sample rate"), d.sampleRate ? rateText(d.sampleRate) : ""],
            [d.bitDepth ? qsTr("Bit depth") : qsTr("Bitrate"), resolutionText(d)],
            [qsTr("Channels"), d.channels ? channelsText(d.channels) : ""],
            [qsTr("ReplayGain"), gainText(d)],
            [qsTr("Loudness"), loudnessText(d, loudness || {})],
            [qsTr("File"), path]
        ]
        return list.filter(function (row) { return row[1].length > 0 })
    }

    ScrollView {
        anchors.fill: parent
        implicitHeight: Math.min(grid.implicitHeight, dialog.parent ? dialog.parent.height * 0.6 : 400)
        contentWidth: availableWidth
        clip: true
        GridLayout {
            id: grid
            width: parent.width
            columns: 2
            columnSpacing: 12
            rowSpacing: 6
            Repeater {
                model: dialog.rows.length * 2
                Label {
                    required property int index
                    readonly property var row: dialog.rows[Math.floor(index / 2)]
                    readonly property bool isName: index % 2 === 0
                    objectName: isName ? "" : "detail_" + row[0]
                    text: isName ? row[0] : row[1]
                    opacity: isName ? 0.7 : 1
                    Layout.alignment: Qt.AlignTop
                    Layout.fillWidth: !isName
                    wrapMode: isName ? Text.NoWrap : Text.WrapAnywhere
                }
            }
        }
    }
}
