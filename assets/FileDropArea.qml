import QtQuick
import QtQuick.Controls

// Files, folders and play lists dragged from a file manager onto the window: while they are
// over it, it says what a drop does; dropped, they are handed on as a file manager's "Open
// with" hands them (file URLs, in the order given).
DropArea {
    id: area
    signal itemsDropped(var items)

    keys: ["text/uri-list"]
    onEntered: function (drag) {
        drag.accepted = drag.hasUrls
    }
    onDropped: function (drop) {
        if (!drop.hasUrls)
            return
        var items = []
        for (var i = 0; i < drop.urls.length; ++i)
            items.push(String(drop.urls[i]))
        drop.acceptProposedAction()
        area.itemsDropped(items)
    }

    Rectangle {
        objectName: "dropNotice"
        anchors.fill: parent
        visible: area.containsDrag
        color: "#cc323639"
        Label {
            anchors.centerIn: parent
            width: parent.width - 64
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            color: "white"
            font.pixelSize: 20
            text: qsTr("Drop to open: folders join the list, files are added, a play list opens")
        }
    }
}
