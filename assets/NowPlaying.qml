pragma Singleton
import QtQml

// What plays now, shared by the main document and the cover (one engine runs both).
QtObject {
    property string title: ""
    property string artist: ""
    property string album: ""
    property int position: 0
    property int duration: 0
    property bool playing: false
    property string artUrl: ""
}
