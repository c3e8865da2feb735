import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// Asks where to save the list as an M3U play list.
Dialog {
    id: dialog
    property alias path: field.text
    signal saveRequested(string path)

    modal: true
    title: qsTr("Save play list")
    standardButtons: Dialog.Save | Dialog.Cancel
    onAccepted: saveRequested(field.text)
    onOpened: field.forceActiveFocus()

    ColumnLayout {
        anchors.fill: parent
        Label { text: qsTr("File name (full path):") }
        TextField {
            id: field
            objectName: "playListPath"
            Layout.fillWidth: true
            Layout.minimumWidth: 280
            selectByMouse: true
            onAccepted: dialog.accept()
        }
    }
}
