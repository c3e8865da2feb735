import QtQuick

// A plain folder drawn in the text colour, where a folder has no picture of its own.
Item {
    id: icon
    property color color: "gray"
    implicitWidth: 32
    implicitHeight: 26
    Rectangle {
        x: 0
        y: 0
        width: parent.width * 0.45
        height: parent.height * 0.3
        radius: 2
        color: icon.color
    }
    Rectangle {
        y: parent.height * 0.18
        width: parent.width
        height: parent.height * 0.82
        radius: 3
        color: icon.color
    }
}
