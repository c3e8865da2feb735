import QtQuick
import bb.multimedia 1.0
import bb.system 1.0

// Tells of each new track through the desktop's notifications while the player's window is in
// the background (the notifier holds notices back while the window has the focus). Each
// notice replaces the one before. The switch is kept with the player's settings.
Notifier {
    id: notices
    required property var player
    // The settings store and the key of the switch in it.
    property var store: null
    property string settingsKey: "player/trackNotices"
    // A new track's tags and embedded picture come shortly after it starts, and tracks skipped
    // in a row should make one notice: the notice waits this long (ms) for the track to settle.
    property int settleTime: 600
    // The track the last notice was about: a pause and play again is no new track.
    property string toldPath: ""
    // What the last notice asked for, as [summary, body, picture], and how many were asked for.
    property var lastNotice: []
    property int noticeCount: 0
    property bool restored: false

    Component.onCompleted: {
        if (store)
            enabled = store.boolValue(settingsKey, true)
        restored = true
    }
    onEnabledChanged: if (restored && store) store.setValue(settingsKey, enabled)

    // Desktop notification services load pictures from files: an embedded one goes as a cached file.
    function pictureUrl() {
        var art = String(player.artUrl)
        return art.indexOf("image://") === 0 ? ArtworkStore.fileUrl(art) : art
    }

    function tell() {
        if (!player.playing || player.currentPath.length === 0 || player.currentPath === toldPath)
            return
        toldPath = player.currentPath
        lastNotice = [player.currentTitle, player.currentArtist, String(pictureUrl())]
        ++noticeCount
        notify(player.currentTitle, player.currentArtist, pictureUrl())
    }

    readonly property Timer settle: Timer {
        interval: notices.settleTime
        onTriggered: notices.tell()
    }
    readonly property Connections follow: Connections {
        target: notices.player
        function onCurrentPathChanged() { notices.settle.restart() }
        function onPlayingChanged() { if (notices.player.playing) notices.settle.restart() }
    }
}
