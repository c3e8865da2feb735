import QtQuick
import bb.cascades 1.0

Page {
    id: root

    Rectangle {
        anchors.fill: parent
        color: "#202124"
    }

    Text {
        anchors.centerIn: parent
        color: "#e8eaed"
        font.pixelSize: 24
        text: qsTr("Vindrel")
    }
}
