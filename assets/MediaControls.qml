import QtQuick
import bb.multimedia 1.0
import "tracks.js" as Tracks

// Offers the player to the desktop's media controls, media keys and lock screen.
MprisPlayer {
    id: controls
    required property var player

    title: player.currentTitle
    artist: player.currentArtist
    album: player.currentAlbum
    url: player.currentPath.length > 0 ? Tracks.toUrl(player.currentPath) : ""
    // Desktop controllers load pictures by file URL: an embedded picture goes as a cached file.
    artUrl: String(player.artUrl).indexOf("image://") === 0 ? ArtworkStore.fileUrl(player.artUrl) : player.artUrl
    length: Math.max(0, player.duration)
    position: Math.max(0, player.shownPosition)
    // A track restored at a position is paused there, though nothing was started yet.
    playbackStatus: player.playing ? "Playing"
                  : player.mediaPlayer.playbackState === AudioEngine.PausedState || player.pendingPosition > 0
                    ? "Paused" : "Stopped"
    volume: player.volume
    canGoNext: player.model.count > 0
    canGoPrevious: player.model.count > 0
    shuffle: player.shuffle
    loopStatus: player.repeatMode === Tracks.RepeatOne ? "Track" : player.repeatMode === Tracks.RepeatAll ? "Playlist" : "None"

    onPlayRequested: if (!player.playing) player.togglePlay()
    onPauseRequested: player.pause()
    onPlayPauseRequested: player.togglePlay()
    onStopRequested: player.stopPlayback()
    onNextRequested: player.next()
    onPreviousRequested: player.previous()
    onSeekRequested: function (offset) { player.seekBy(offset); controls.reportSeeked() }
    onSetPositionRequested: function (position) { player.seek(position); controls.reportSeeked() }
    onVolumeRequested: function (volume) { player.setVolume(volume) }
    onShuffleRequested: function (shuffle) { player.setShuffle(shuffle) }
    // A second start of the program hands its files and folders over this way.
    onOpenRequested: function (url) {
        player.openHandedOver([url.toString()])
        controls.raiseRequested()
    }
    onLoopStatusRequested: function (loopStatus) {
        player.setRepeatMode(loopStatus === "Track" ? Tracks.RepeatOne : loopStatus === "Playlist" ? Tracks.RepeatAll
                                                                                                   : Tracks.RepeatOff)
    }
}
