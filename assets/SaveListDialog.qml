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
    // An answer that names no file the list could be saved to; the message says which.
    signal refused(string message)

    function open() {
        fileDialog.currentFolder = Tracks.toUrl(folder)
        fileDialog.selectedFile = Tracks.toUrl(folder + "/" + name)
        fileDialog.open()
    }

    // The dialog's answer (a file URL, or a typed name as a plain path) in the folder it
    // showed: the file it names is chosen; anything else is refused, naming what was given.
    function accept(answer, shownFolder) {
        var path = Tracks.chosenPath(answer, Tracks.pathFromUrl(shownFolder))
        if (path.length === 0 || Tracks.withListEnding(path).length === 0) {
            var given = String(answer)
            console.log("Save play list: no file named by", JSON.stringify(given))
            refused(qsTr("Cannot save the play list as \"%1\": that names no file").arg(given))
            return
        }
        choose(path)
    }

    // A chosen file: saved at once when it is new, after asking when it would be replaced.
    function choose(path) {
        path = Tracks.withListEnding(path)
        var segments = Tracks.segments(path)
        if (bridge.dirExists(segments)) {
            refused(qsTr("Cannot save the play list as %1: it is a folder").arg(path))
            return
        }
        // Not a folder: this looks at the one file, if it is there.
        if (bridge.fetchFilesRecursively([path], []).length > 0) {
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
        onAccepted: chooser.accept(selectedFile, currentFolder)
    }

    // Qt 6.4's own dialog saves a typed name with its Save button only: Enter in the name
    // field saves as well.
    Shortcut {
        sequences: ["Return", "Enter"]
        context: Qt.ApplicationShortcut
        enabled: fileDialog.visible && chooser.Window.activeFocusItem !== null
                 && chooser.Window.activeFocusItem.objectName === "fileNameTextField"
        onActivated: fileDialog.accept()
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
