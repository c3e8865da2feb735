import QtQuick
import QtQuick.Controls

// Holds the search pane; the pane needs the native search type, so it is loaded apart and
// a missing type leaves only this dialog's notice instead of breaking the whole scene.
FingerDialog {
    id: dialog
    property string root: "/"
    property var roots: []
    property var player: null
    property var endings: []
    signal playRequested(string path, string name)
    signal addRequested(string path, string name)
    signal rowRequested(int row)

    modal: true
    title: qsTr("Search")
    standardButtons: Dialog.Close

    Loader {
        id: loader
        anchors.fill: parent
        active: dialog.visible
        source: "SearchPane.qml"
        onLoaded: {
            item.root = Qt.binding(function () { return dialog.root })
            item.endings = Qt.binding(function () { return dialog.endings })
            item.roots = Qt.binding(function () { return dialog.roots })
            item.player = Qt.binding(function () { return dialog.player })
            item.playRequested.connect(dialog.playRequested)
            item.addRequested.connect(dialog.addRequested)
            item.rowRequested.connect(dialog.rowRequested)
            item.done.connect(dialog.close)
        }
    }
    Label {
        anchors.centerIn: parent
        visible: loader.status === Loader.Error
        text: qsTr("Search is not available")
    }
}
