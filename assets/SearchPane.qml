import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import app.lib 1.0
import "tracks.js" as Tracks

// Name search under a folder; hits appear as the background search finds them.
ColumnLayout {
    id: pane
    property string root: "/"
    property var endings: Tracks.defaultEndings
    readonly property alias hits: hitModel
    signal playRequested(string path, string name)
    signal addRequested(string path, string name)

    // What the running search looks for. Hits that a replaced search had already found still
    // arrive after the new one has started, and nothing in them tells the two apart: a hit
    // is shown only if it answers the running search, and only once.
    property string searchedText: ""
    property string searchedRoot: ""
    property var shownPaths: ({})

    function search(text) {
        hitModel.clear()
        searchedText = text
        searchedRoot = root
        shownPaths = {}
        finder.search(root, text)
    }

    function answersSearch(info) {
        var name = String(info.name)
        var path = String(info.path)
        var under = searchedRoot.endsWith("/") ? searchedRoot : searchedRoot + "/"
        var text = searchedText
        var named = name.toLowerCase().indexOf(text.toLowerCase()) >= 0
                || name.toUpperCase().indexOf(text.toUpperCase()) >= 0
        return named && path.length > under.length && path.indexOf(under) === 0
    }

    function playable(name) {
        var lower = String(name).toLowerCase()
        return endings.some(function (e) { return lower.endsWith(String(e).toLowerCase()) })
    }

    FindFile {
        id: finder
        objectName: "searchFinder"
        onFileFound: function (file_info) {
            // Only what the player can play is a hit.
            if (file_info.type !== "file" || !pane.playable(file_info.name) || !pane.answersSearch(file_info)
                    || pane.shownPaths[file_info.path] === true)
                return
            pane.shownPaths[file_info.path] = true
            hitModel.append({ name: file_info.name, path: file_info.path })
        }
    }

    ListModel { id: hitModel }

    RowLayout {
        Layout.fillWidth: true
        TextField {
            id: query
            objectName: "searchField"
            Layout.fillWidth: true
            placeholderText: qsTr("Name contains\u2026")
            selectByMouse: true
            onAccepted: pane.search(text)
            Component.onCompleted: forceActiveFocus()
        }
        Button {
            text: qsTr("Search")
            onClicked: pane.search(query.text)
        }
    }
    Label {
        Layout.fillWidth: true
        text: qsTr("In %1").arg(pane.root)
        elide: Text.ElideMiddle
        opacity: 0.7
    }
    ListView {
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.minimumHeight: 160
        clip: true
        model: hitModel
        reuseItems: true
        ScrollBar.vertical: ScrollBar {}
        delegate: ItemDelegate {
            required property string name
            required property string path
            width: ListView.view.width
            contentItem: RowLayout {
                Label { Layout.fillWidth: true; text: name; elide: Text.ElideRight }
                ToolButton { text: "\u25B6"; onClicked: pane.playRequested(path, name); Accessible.name: qsTr("Play") }
                ToolButton { text: "+"; onClicked: pane.addRequested(path, name); Accessible.name: qsTr("Add to list") }
            }
            onClicked: pane.playRequested(path, name)
        }
    }
}
