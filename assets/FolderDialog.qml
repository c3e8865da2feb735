import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "tracks.js" as Tracks

// Browses the file system through the bridge. In "folders" mode it keeps the chosen music
// folders; in "file" mode it picks one file whose name ends in one of `endings`.
FingerDialog {
    id: dialog
    required property var bridge
    property string mode: "folders"
    property var endings: []
    property var chosen: []
    property string folder: "/"
    property var entries: []
    // What the last action here came to, when the user should know (a folder already chosen).
    property string note: ""

    signal folderAdded(string path)
    signal folderRemoved(string path)
    signal filePicked(string path)

    modal: true
    standardButtons: Dialog.Close
    title: mode === "folders" ? qsTr("Music folders") : qsTr("Open play list")

    function browse(path) {
        var segments = Tracks.segments(path)
        if (!bridge.dirExists(segments)) {
            segments = []
        }
        folder = Tracks.joinSegments(segments)
        note = ""
        var listed = bridge.getDirContent(segments, mode === "file" ? endings : ["/"])
        // In folders mode only folders are shown: the ending "/" matches no file name.
        entries = segments.length === 0 ? withoutSystemFolders(listed) : listed
    }

    // The kernel's and the runtime's folders at the root hold no music and endless trees;
    // removable drives mounted under /run/media stay in reach.
    readonly property var systemFolders: ["dev", "proc", "run", "sys"]
    function withoutSystemFolders(listed) {
        var out = []
        for (var i = 0; i < listed.length; ++i) {
            var entry = listed[i]
            if (entry.type !== "dir" || systemFolders.indexOf(entry.name) < 0)
                out.push(entry)
            else if (entry.name === "run" && bridge.dirExists(["run", "media"]))
                out.push({ name: "run/media", path: "/run/media", type: "dir" })
        }
        return out
    }

    function openAt(path) {
        browse(path)
        open()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 6

        Label {
            visible: dialog.mode === "folders"
            text: dialog.chosen.length > 0 ? qsTr("Chosen folders:") : qsTr("No folder chosen yet.")
            font.bold: true
        }
        Repeater {
            model: dialog.mode === "folders" ? dialog.chosen : []
            delegate: RowLayout {
                required property string modelData
                Layout.fillWidth: true
                Label { Layout.fillWidth: true; text: modelData; elide: Text.ElideMiddle }
                ToolButton {
                    Layout.minimumHeight: dialog.fingerSize
                    Layout.minimumWidth: dialog.fingerSize
                    text: qsTr("Remove")
                    onClicked: dialog.folderRemoved(modelData)
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            ToolButton {
                objectName: "upButton"
                Layout.minimumHeight: dialog.fingerSize
                Layout.minimumWidth: dialog.fingerSize
                text: "\u2191"
                enabled: dialog.folder !== "/"
                onClicked: dialog.browse(Tracks.folderOf(dialog.folder))
                Accessible.name: qsTr("Up")
            }
            Label {
                objectName: "folderLabel"
                Layout.fillWidth: true
                text: dialog.folder
                elide: Text.ElideLeft
            }
            Button {
                objectName: "addFolderButton"
                Layout.minimumHeight: dialog.fingerSize
                visible: dialog.mode === "folders"
                text: qsTr("Add this folder")
                enabled: dialog.chosen.indexOf(dialog.folder) < 0
                onClicked: dialog.folderAdded(dialog.folder)
            }
        }

        Label {
            objectName: "folderNote"
            Layout.fillWidth: true
            visible: dialog.note.length > 0
            text: dialog.note
            wrapMode: Text.Wrap
            color: "#b3261e"
        }

        ListView {
            objectName: "entryList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 160
            clip: true
            model: dialog.entries
            // Tab reaches the entries: Up and Down move, Space or Enter opens one.
            activeFocusOnTab: true
            ScrollBar.vertical: ScrollBar {}
            delegate: ItemDelegate {
                required property var modelData
                width: ListView.view.width
                highlighted: ListView.isCurrentItem && ListView.view.activeFocus
                text: modelData.type === "dir" ? modelData.name + "/" : modelData.name
                onClicked: {
                    if (modelData.type === "dir") {
                        dialog.browse(modelData.path)
                    } else {
                        dialog.filePicked(modelData.path)
                        dialog.close()
                    }
                }
            }
            Label {
                anchors.centerIn: parent
                visible: parent.count === 0
                text: qsTr("Nothing here")
                opacity: 0.6
            }
        }
    }
}
