import bb.cascades 1.0
import QtQuick
import "tracks.js" as Tracks

// The minimised player: the playing track, its picture and position. Refreshed on request.
Container {
    id: cover
    property string title: ""
    property string artist: ""
    property string artUrl: ""
    property int position: 0
    property int duration: 0
    property bool playing: false

    function update() {
        title = NowPlaying.title
        artist = NowPlaying.artist
        artUrl = NowPlaying.artUrl
        position = NowPlaying.position
        duration = NowPlaying.duration
        playing = NowPlaying.playing
    }

    Component.onCompleted: update()

    Rectangle {
        anchors.fill: parent
        color: "#202124"
    }
    Image {
        objectName: "coverArt"
        anchors.fill: parent
        source: cover.artUrl
        fillMode: Image.PreserveAspectCrop
        // Decoded at the frame's size: a cover of 1200 pixels square would hold 5.5 MiB while
        // the player is minimised. The frame is 256 pixels square where it gives no size.
        sourceSize: Qt.size(cover.width > 0 ? cover.width : 256, cover.height > 0 ? cover.height : 256)
        opacity: 0.35
        asynchronous: true
        cache: false
    }
    Column {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 12
        spacing: 4
        Text {
            width: parent.width
            color: "#e8eaed"
            font.pixelSize: 18
            font.bold: true
            elide: Text.ElideRight
            text: cover.title.length > 0 ? cover.title : qsTr("Vindrel")
        }
        Text {
            width: parent.width
            color: "#bdc1c6"
            elide: Text.ElideRight
            visible: text.length > 0
            text: cover.artist
        }
        Text {
            color: "#bdc1c6"
            visible: cover.title.length > 0
            text: (cover.playing ? "\u25B6 " : "\u275A\u275A ") + Tracks.formatTime(cover.position)
                  + " / " + Tracks.formatTime(cover.duration)
        }
    }
}
