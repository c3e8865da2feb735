import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import app.lib 1.0
import "tracks.js" as Tracks

// The chosen folders, opened a level at a time: each folder with its picture, how many of the
// list's tracks it holds and how long they last, then its tracks. A path bar and Back lead up.
// Enter or a tap opens a folder (or plays a track), Backspace goes up, a long press, a right
// click or the menu key offers what can be done with the folder.
FocusScope {
    id: view
    required property var player
    // Folders hold the list's tracks in the list's order: play, play next and shuffle work on
    // the rows under a folder.
    readonly property alias folderModel: folders
    // The keys go to the folders' list whenever the view takes the focus.
    onActiveFocusChanged: if (activeFocus && !entries.activeFocus) entries.forceActiveFocus()

    FolderModel {
        id: folders
        // The list's tracks are counted only while the folders are on show.
        tracks: view.visible ? view.player.model : null
        roots: view.player.folders
        endings: view.player.endings
        // The keyboard's row stays on the listing that came.
        // Once the view has taken in the new rows, which resets its current row.
        onListed: Qt.callLater(view.selectListed)
    }

    function open(path) {
        selectWhenListed = ""
        folders.open(path)
        entries.currentIndex = 0
    }
    function up() {
        var left = folders.folder
        if (!folders.up())
            return false
        // Back where it came from: the folder just left is the keyboard's row once listed.
        selectWhenListed = left
        return true
    }
    property string selectWhenListed: ""
    function selectListed() {
        if (selectWhenListed.length > 0)
            selectPath(selectWhenListed)
        selectWhenListed = ""
        if (entries.currentIndex < 0 || entries.currentIndex >= folders.count)
            entries.currentIndex = folders.count > 0 ? 0 : -1
    }
    function selectPath(path) {
        for (var i = 0; i < folders.count; ++i) {
            if (folders.get(i).path === path) {
                entries.currentIndex = i
                entries.positionViewAtIndex(i, ListView.Contain)
                return
            }
        }
    }

    // What a tap or Enter does: a folder opens, a track plays (joining the list if it is not there).
    function activate(entry) {
        if (entry.isFolder) {
            open(entry.path)
            return
        }
        var row = player.indexOfFile(entry.path)
        if (row < 0)
            row = player.addTrack(entry.path, entry.name)
        if (row >= 0)
            player.play(row)
    }

    // A track's row; a track the list does not hold joins it at the end.
    function trackRow(entry) {
        var row = player.indexOfFile(entry.path)
        return row >= 0 ? row : player.addTrack(entry.path, entry.name)
    }

    // The rows under the folder, in the list's order; says so when there are none.
    function rowsOf(entry) {
        var rows = entry.isFolder ? folders.rowsUnder(entry.path) : [trackRow(entry)]
        rows = rows.filter(function (row) { return row >= 0 })
        if (rows.length === 0)
            player.say(qsTr("The list holds no tracks of %1").arg(entry.name))
        return rows
    }

    // Plays the folder from its first track; the list goes on through its sub-folders, which
    // follow it in the list. A folder listened to before goes on where it stopped.
    function playFolder(entry) {
        var rows = rowsOf(entry)
        if (rows.length > 0 && !player.resumeFolder(entry.path))
            player.play(rows[0])
    }

    // The folder's tracks (or the track) in folder order, queued to play right after the
    // playing track, or after what is queued; the list stays as it is.
    function playNext(entry) {
        var rows = rowsOf(entry)
        if (rows.length > 0) {
            player.playRowsNext(rows)
            player.say(qsTr("%n track(s) play next", "", rows.length))
        }
    }

    function addToQueue(entry) {
        var rows = rowsOf(entry)
        if (rows.length > 0) {
            player.queueRows(rows)
            player.say(qsTr("%n track(s) added to the queue", "", rows.length))
        }
    }

    // The folder's tracks in a random order, right away: the first plays, the others are
    // queued after it; then the list goes on.
    function shuffleFolder(entry) {
        var rows = rowsOf(entry)
        if (rows.length === 0)
            return
        for (var i = rows.length - 1; i > 0; --i) {
            var j = Math.floor(Math.random() * (i + 1))
            var swap = rows[i]
            rows[i] = rows[j]
            rows[j] = swap
        }
        player.play(rows[0])
        player.playRowsNext(rows.slice(1))
    }

    function addToList(entry) {
        if (entry.isFolder)
            player.addFolder(entry.path)
        else if (player.indexOfFile(entry.path) < 0)
            player.addTrack(entry.path, entry.name)
        else
            player.say(qsTr("%1 is already in the list").arg(entry.path))
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // The path bar: Back, the chosen folders, then each folder down to the open one.
        RowLayout {
            Layout.fillWidth: true
            spacing: 0
            ToolButton {
                objectName: "folderBack"
                implicitWidth: 48
                implicitHeight: 48
                text: "\u2190"
                enabled: folders.folder.length > 0
                Accessible.name: qsTr("Back")
                ToolTip.visible: hovered
                ToolTip.text: qsTr("Up one folder (Backspace)")
                ToolTip.delay: 500
                onClicked: view.up()
            }
            ListView {
                id: crumbBar
                objectName: "crumbBar"
                Layout.fillWidth: true
                Layout.preferredHeight: 48
                orientation: ListView.Horizontal
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                model: [{ name: qsTr("Folders"), path: "" }].concat(folders.crumbs)
                onCountChanged: positionViewAtEnd()
                delegate: ToolButton {
                    required property var modelData
                    required property int index
                    implicitHeight: 48
                    text: (index > 0 ? "\u203A " : "") + modelData.name
                    font.bold: index === crumbBar.count - 1
                    onClicked: view.open(modelData.path)
                }
            }
        }

        ListView {
            id: entries
            objectName: "folderEntries"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            reuseItems: true
            focus: true
            activeFocusOnTab: true
            boundsBehavior: Flickable.StopAtBounds
            model: folders
            currentIndex: -1
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded; minimumSize: 0.05 }

            Keys.onPressed: function (event) {
                if (event.key === Qt.Key_Backspace) {
                    view.up()
                } else if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter) && currentIndex >= 0) {
                    view.activate(folders.get(currentIndex))
                } else if ((event.key === Qt.Key_Menu || (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier)))
                           && currentItem) {
                    entryMenu.openFor(currentItem, true)
                } else {
                    return
                }
                event.accepted = true
            }
            onActiveFocusChanged: if (activeFocus && currentIndex < 0 && count > 0) currentIndex = 0

            delegate: ItemDelegate {
                id: entry
                required property int index
                required property string name
                required property string path
                required property bool isFolder
                required property string cover
                required property int trackCount
                required property double duration
                readonly property var entryData: ({ name: name, path: path, isFolder: isFolder })
                // How far a folder listened to before is: {title, position, fraction}, or {}.
                readonly property var resumeInfo: isFolder ? (view.player.resumeRevision,
                                                              view.player.folderProgress(path)) : ({})
                readonly property bool started: resumeInfo.title !== undefined
                width: ListView.view.width
                implicitHeight: Math.max(56, implicitContentHeight + topPadding + bottomPadding)
                focusPolicy: Qt.NoFocus
                // The keyboard's row has the focus for the list: Up and Down stay the list's
                // (the page's shortcuts leave them to a list row).
                readonly property bool listRow: true
                highlighted: ListView.isCurrentItem && entries.activeFocus
                contentItem: RowLayout {
                    spacing: 12
                    Item {
                        Layout.preferredWidth: 40
                        Layout.preferredHeight: 40
                        Image {
                            id: picture
                            anchors.fill: parent
                            source: entry.cover
                            visible: status === Image.Ready
                            // Drawn small, and kept small in the picture cache.
                            sourceSize: Qt.size(80, 80)
                            asynchronous: true
                            fillMode: Image.PreserveAspectCrop
                        }
                        FolderIcon {
                            anchors.centerIn: parent
                            visible: !picture.visible && entry.isFolder
                            color: entry.palette.windowText
                            opacity: 0.5
                        }
                        Label {
                            anchors.centerIn: parent
                            visible: !entry.isFolder
                            text: "\u266A"
                            font.pixelSize: 24
                            opacity: 0.7
                        }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Label {
                            Layout.fillWidth: true
                            text: entry.name
                            elide: Text.ElideMiddle
                        }
                        Label {
                            objectName: "entrySummary"
                            Layout.fillWidth: true
                            opacity: 0.7
                            font.pixelSize: 12
                            elide: Text.ElideRight
                            text: entry.isFolder
                                  ? qsTr("%n track(s)", "", entry.trackCount)
                                    + (entry.duration > 0 ? " \u00B7 " + Tracks.formatTime(entry.duration) : "")
                                  : entry.trackCount === 0 ? qsTr("Not in the list")
                                  : entry.duration > 0 ? Tracks.formatTime(entry.duration) : ""
                            visible: text.length > 0
                        }
                        Label {
                            objectName: "entryResume"
                            Layout.fillWidth: true
                            visible: entry.started
                            font.pixelSize: 12
                            elide: Text.ElideRight
                            text: !entry.started ? ""
                                  : "\u25B6 " + entry.resumeInfo.title + " \u00B7 " + Tracks.formatTime(entry.resumeInfo.position)
                                    + (entry.resumeInfo.fraction >= 0
                                       ? " \u00B7 " + qsTr("%1%").arg(Math.floor(entry.resumeInfo.fraction * 100)) : "")
                        }
                        ProgressBar {
                            objectName: "entryResumeBar"
                            Layout.fillWidth: true
                            implicitHeight: 4
                            visible: entry.started && entry.resumeInfo.fraction >= 0
                            value: visible ? entry.resumeInfo.fraction : 0
                        }
                    }
                }
                onClicked: {
                    entries.currentIndex = index
                    view.activate(entryData)
                }
                onPressAndHold: entryMenu.openFor(entry)
                MouseArea {
                    anchors.fill: parent
                    acceptedButtons: Qt.RightButton
                    onClicked: entryMenu.openFor(entry)
                }
            }

            Label {
                anchors.centerIn: parent
                width: parent.width - 32
                visible: entries.count === 0 && !folders.loading
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                opacity: 0.7
                text: folders.folder.length > 0 ? qsTr("No folders or tracks here.")
                                                : qsTr("No folders yet. Choose a music folder (Ctrl+O).")
            }
            BusyIndicator {
                anchors.centerIn: parent
                running: folders.loading
                visible: running
            }
        }
    }

    Menu {
        id: entryMenu
        objectName: "folderMenu"
        property var entry: ({ name: "", path: "", isFolder: false })
        property bool started: false
        property bool fromKeys: false
        onClosed: if (fromKeys) entries.forceActiveFocus()
        function openFor(item, keys) {
            fromKeys = keys === true
            entry = item.entryData
            started = item.started
            popup(item, item.width / 8, item.height / 2)
        }
        Label {
            padding: 12
            width: parent ? parent.width : implicitWidth
            elide: Text.ElideMiddle
            font.bold: true
            text: entryMenu.entry.name
        }
        MenuItem {
            objectName: "folderPlayItem"
            implicitHeight: 48
            text: qsTr("Play")
            onTriggered: entryMenu.entry.isFolder ? view.playFolder(entryMenu.entry) : view.activate(entryMenu.entry)
        }
        // A folder listened to before: Play goes on where it stopped, this from its start.
        MenuItem {
            objectName: "folderStartOverItem"
            implicitHeight: 48
            height: visible ? implicitHeight : 0
            visible: entryMenu.entry.isFolder && entryMenu.started
            text: qsTr("Start over")
            onTriggered: view.player.startOverFolder(entryMenu.entry.path)
        }
        MenuItem {
            objectName: "folderPlayNextItem"
            implicitHeight: 48
            text: qsTr("Play next")
            onTriggered: view.playNext(entryMenu.entry)
        }
        MenuItem {
            objectName: "folderQueueItem"
            implicitHeight: 48
            text: qsTr("Add to queue")
            onTriggered: view.addToQueue(entryMenu.entry)
        }
        MenuItem {
            objectName: "folderAddItem"
            implicitHeight: 48
            text: qsTr("Add to the list")
            onTriggered: view.addToList(entryMenu.entry)
        }
        MenuItem {
            objectName: "folderShuffleItem"
            implicitHeight: 48
            height: visible ? implicitHeight : 0
            visible: entryMenu.entry.isFolder
            text: qsTr("Shuffle this folder")
            onTriggered: view.shuffleFolder(entryMenu.entry)
        }
    }
}
