import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import "tracks.js" as Tracks

// Asks where to save the list as an M3U play list: the platform's file chooser, then, for a
// file that is there already, whether to replace it.
Item {
    id: chooser
    required property var bridge
    // Where the chooser starts, and the name it offers.
    property string folder: "/"
    property string name: qsTr("playlist") + ".m3u"
    readonly property alias confirmation: confirm
    signal saveRequested(string path)

    function open() {
        fileDialog.currentFolder = Tracks.toUrl(folder)
        fileDialog.selectedFile = Tracks.toUrl(folder + "/" + name)
        fileDialog.open()
    }

    // A chosen file: saved at once when it is new, after asking when it would be replaced.
    function choose(path) {
        if (!/\.m3u8?$/i.test(path))
            path += ".m3u"
        var there = bridge.fetchFilesRecursively([path], [])
        if (there.length > 0) {
            confirm.path = path
            confirm.open()
        } else {
            saveRequested(path)
        }
    }

    FileDialog {
        id: fileDialog
        // The scene is put into its window after it was made: follow it there.
        parentWindow: chooser.Window.window
        title: qsTr("Save play list")
        acceptLabel: qsTr("Save")
        fileMode: FileDialog.SaveFile
        nameFilters: [qsTr("Play lists (*.m3u *.m3u8)")]
        // Replacing is asked below, the same way on every platform.
        options: FileDialog.DontConfirmOverwrite
        onAccepted: chooser.choose(Tracks.pathFromUrl(selectedFile))
    }

    FingerDialog {
        id: confirm
        objectName: "replaceListDialog"
        property string path: ""
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(parent ? parent.width - 32 : 400, 480)
        modal: true
        title: qsTr("Replace the play list?")
        standardButtons: Dialog.Yes | Dialog.No
        Label {
            width: parent.width
            wrapMode: Text.Wrap
            text: qsTr("%1 is there already. Replace it with the list?").arg(confirm.path)
        }
        onAccepted: chooser.saveRequested(path)
    }
}
