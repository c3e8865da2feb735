import QtQuick
import bb.cascades 1.0

Container {
    id: cover

    function update() {
    }

    Rectangle {
        anchors.fill: parent
        color: "#202124"
    }

    Text {
        anchors.centerIn: parent
        color: "#e8eaed"
        text: qsTr("Vindrel")
    }
}
