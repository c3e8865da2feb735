import QtQuick
import QtQuick.Controls
import app.lib 1.0
import "tracks.js" as Tracks

// The whole list; delegates are reused, so a list of any length scrolls evenly.
ListView {
    id: list
    required property var player
    model: player.model
    clip: true
    reuseItems: true
    cacheBuffer: 400
    boundsBehavior: Flickable.StopAtBounds
    // The view's own current item stays unset: moving it would scroll the view whatever the
    // user is looking at. Rows mark the playing track themselves; followPlaying() scrolls.
    highlightFollowsCurrentItem: false
    ScrollBar.vertical: ScrollBar {
        policy: ScrollBar.AsNeeded
        minimumSize: 0.05
        onPressedChanged: if (pressed) list.lastUserScroll = Date.now()
    }

    // The keyboard reaches the list with Tab: Up and Down (and the page keys, Home and End)
    // move its row, Enter plays that row, the menu key or Shift+F10 opens the row's menu. The
    // keyboard's row is the view's current item, moved only by the user.
    activeFocusOnTab: true
    keyNavigationEnabled: false
    onActiveFocusChanged: {
        if (activeFocus && player.currentIndex >= 0 && !keyRowShown())
            currentIndex = player.currentIndex
        if (activeFocus)
            showKeyRow()
    }
    Keys.onPressed: function (event) {
        // Ctrl+Up and Ctrl+Down move the keyboard's row, which the keyboard follows.
        if ((event.modifiers & Qt.ControlModifier) && (event.key === Qt.Key_Up || event.key === Qt.Key_Down)) {
            var to = currentIndex + (event.key === Qt.Key_Up ? -1 : 1)
            if (currentIndex >= 0 && to >= 0 && to < count && player.moveRow(currentIndex, to)) {
                currentIndex = to
                showKeyRow()
            }
            event.accepted = true
            return
        }
        var page = Math.max(1, Math.floor(height / 48) - 1)
        var steps = {}
        steps[Qt.Key_Up] = -1
        steps[Qt.Key_Down] = 1
        steps[Qt.Key_PageUp] = -page
        steps[Qt.Key_PageDown] = page
        steps[Qt.Key_Home] = -count
        steps[Qt.Key_End] = count
        if (steps[event.key] !== undefined) {
            currentIndex = Math.max(0, Math.min(count - 1, currentIndex + steps[event.key]))
            showKeyRow()
        } else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            // Ctrl+Enter plays the row's folder from its first row, as a tap on its header does.
            if (currentIndex >= 0 && (event.modifiers & Qt.ControlModifier))
                player.playFolderFrom(runStart(currentIndex))
            else if (currentIndex >= 0)
                player.play(currentIndex)
        } else if (event.key === Qt.Key_Menu || (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier))) {
            showKeyRow()
            if (currentItem)
                rowMenu.openFor(currentItem, true)
        } else {
            return
        }
        event.accepted = true
    }
    function keyRowShown() {
        var item = currentItem
        return item !== null && item.y >= contentY && item.y + item.height <= contentY + height
    }
    function showKeyRow() {
        if (currentIndex < 0)
            return
        lastUserScroll = Date.now()
        positionViewAtIndex(currentIndex, ListView.Contain)
    }

    // The list shows the playing track when it changes, unless the user scrolled the list
    // within the last followPause milliseconds (and is looking at something else).
    property int followPause: 5000
    property double lastUserScroll: 0
    onMovementStarted: lastUserScroll = Date.now()
    Connections {
        target: list.player
        function onCurrentIndexChanged() { list.followPlaying() }
    }
    // Where the folder changes, a header row names it (an album reads as an album).
    readonly property alias runs: folderRuns
    FolderRuns {
        id: folderRuns
        model: list.player.model
    }
    // The first row of the run of rows from one folder that row lies in.
    function runStart(row) {
        while (row > 0 && !folderRuns.startsRun(row))
            --row
        return row
    }

    // A row dragged by its handle: where it came from, and the row it goes before (count for
    // the end; -1 while it would stay where it is).
    property int dragFrom: -1
    property int dropBefore: -1
    function dragRowTo(y) {
        var row = indexAt(width / 2, y)
        if (row < 0) {
            dropBefore = y < contentY + height / 2 ? 0 : count
        } else {
            var item = itemAtIndex(row)
            dropBefore = y > item.y + item.headerSpace + (item.height - item.headerSpace) / 2 ? row + 1 : row
        }
        if (dropBefore === dragFrom || dropBefore === dragFrom + 1)
            dropBefore = -1
        // Near the top or the bottom, the list scrolls on with the row.
        if (y - contentY < 48)
            contentY = Math.max(originY, contentY - 12)
        else if (contentY + height - y < 48)
            contentY = Math.min(originY + contentHeight - height, contentY + 12)
    }
    function dropRow() {
        var from = dragFrom
        var before = dropBefore
        dragFrom = -1
        dropBefore = -1
        if (from >= 0 && before >= 0)
            player.moveRow(from, before > from ? before - 1 : before)
    }
    // Where a dragged row would go: a line between the rows.
    Rectangle {
        objectName: "dropLine"
        parent: list.contentItem
        visible: list.dropBefore >= 0
        width: list.width
        height: 3
        z: 2
        color: list.palette.highlight
        y: {
            if (list.dropBefore < 0)
                return 0
            var below = list.itemAtIndex(Math.min(list.dropBefore, list.count - 1))
            if (!below)
                return 0
            return list.dropBefore >= list.count ? below.y + below.height - height
                                                 : below.y + below.headerSpace - height / 2
        }
    }

    function followPlaying() {
        if (player.currentIndex >= 0 && Date.now() - lastUserScroll >= followPause)
            positionViewAtIndex(player.currentIndex, ListView.Contain)
    }

    delegate: ItemDelegate {
        id: row
        required property int index
        required property string name
        required property string title
        required property string artist
        required property string album
        required property int trackNumber
        required property string failure
        // Milliseconds; 0 until the file's tags tell it.
        required property int duration
        width: ListView.view.width
        // The first row of a folder carries the folder's header above it.
        readonly property bool startsFolder: list.runs.layoutRevision >= 0 && list.runs.startsHeader(index)
        readonly property real headerSpace: startsFolder ? folderHeader.height : 0
        topInset: headerSpace
        topPadding: headerSpace + padding
        bottomPadding: padding
        // At least a finger's height (about 9 mm), however short the row's text.
        implicitHeight: headerSpace + Math.max(48, implicitContentHeight + 2 * padding)
        highlighted: index === list.player.currentIndex
        // The keyboard's row has the focus for the list, which takes its keys: no button of
        // its own for Space and Enter.
        readonly property bool listRow: true
        focusPolicy: Qt.NoFocus
        Accessible.description: failure
        // A file that could not be played says why on hover or a long press.
        ToolTip {
            visible: row.failure.length > 0 && (row.hovered || row.pressed)
            text: row.failure
            delay: row.pressed ? 0 : 500
        }
        contentItem: Column {
            spacing: 2
            Item {
                // Room for the handle at the right, when it shows.
                width: parent.width - (dragHandle.visible ? dragHandle.width : 0)
                height: titleLabel.implicitHeight
                Label {
                    id: titleLabel
                    width: parent.width - (lengthLabel.visible ? lengthLabel.implicitWidth + 8 : 0)
                    text: (row.failure.length > 0 ? "\u26A0 " : "") + (row.trackNumber > 0 ? row.trackNumber + ". " : "")
                          + (row.title.trim().length > 0 ? row.title : row.name)
                    font.bold: row.highlighted
                    color: row.failure.length > 0 ? "#b3261e" : palette.windowText
                    elide: Text.ElideRight
                }
                Label {
                    id: lengthLabel
                    objectName: "lengthLabel"
                    anchors.right: parent.right
                    text: Tracks.formatTime(row.duration)
                    visible: row.duration > 0
                    opacity: 0.7
                }
            }
            Label {
                width: parent.width - (dragHandle.visible ? dragHandle.width : 0)
                text: [row.artist, row.album].filter(function (s) { return s.length > 0 }).join(" \u2013 ")
                visible: text.length > 0
                opacity: 0.7
                font.pixelSize: 12
                elide: Text.ElideRight
            }
        }
        onClicked: {
            list.currentIndex = index
            list.forceActiveFocus()
            list.player.play(index)
        }
        FolderHeader {
            id: folderHeader
            width: row.width
            visible: row.startsFolder
            run: row.startsFolder ? (list.runs.labelRevision, row.artist, row.album, row.duration,
                                     list.runs.run(row.index)) : null
            cover: row.startsFolder && run ? (list.runs.covers.revision, list.runs.covers.coverOf(run.folder)) : ""
            // Where the folder stopped, if it did.
            onPlayRequested: list.player.playFolderFrom(row.index)
            onMenuRequested: rowMenu.openFor(row)
        }
        // The keyboard's row, while the list has the focus.
        Rectangle {
            x: 0
            y: row.headerSpace
            width: parent.width
            height: parent.height - row.headerSpace
            visible: row.ListView.isCurrentItem && list.activeFocus
            color: "transparent"
            border.width: 2
            border.color: row.palette.windowText
        }
        // The handle a row is dragged by, a finger's size: to another place in the list.
        Label {
            id: dragHandle
            objectName: "dragHandle"
            visible: list.player.rowsMovable === true
            width: 48
            height: 48
            x: row.width - width
            y: row.headerSpace + (row.height - row.headerSpace - height) / 2
            text: "\u2261"
            font.pixelSize: 22
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            opacity: list.dragFrom === row.index ? 1 : 0.5
            Accessible.name: qsTr("Move")
            MouseArea {
                anchors.fill: parent
                // The list does not take a drag that starts here for a flick.
                preventStealing: true
                cursorShape: Qt.SizeVerCursor
                onPressed: list.dragFrom = row.index
                onPositionChanged: function (mouse) {
                    list.dragRowTo(mapToItem(list.contentItem, mouse.x, mouse.y).y)
                }
                onReleased: list.dropRow()
                onCanceled: {
                    list.dragFrom = -1
                    list.dropBefore = -1
                }
            }
        }
        // A long press (or a right click) offers what can be done with the row.
        onPressAndHold: rowMenu.openFor(row)
        // The delegate reacts to every mouse button: a right click is taken here, before
        // it, so that it only opens the menu.
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.RightButton
            onClicked: rowMenu.openFor(row)
        }
    }

    Menu {
        id: rowMenu
        objectName: "rowMenu"
        property int row: -1
        property string path: ""
        // Opened from the keyboard, it gives the focus back to the list when it closes.
        property bool fromKeys: false
        onClosed: if (fromKeys) list.forceActiveFocus()
        // Opens over the row itself: a finger leaves no pointer to open at.
        function openFor(item, keys) {
            fromKeys = keys === true
            row = item.index
            path = list.player.model.get(item.index).path
            headerLabel.text = item.title.trim().length > 0 ? item.title : item.name
            popup(item, item.width / 8, item.headerSpace + (item.height - item.headerSpace) / 2)
        }
        Label {
            id: headerLabel
            padding: 12
            width: parent ? parent.width : implicitWidth
            elide: Text.ElideRight
            font.bold: true
        }
        MenuItem {
            objectName: "playNextItem"
            implicitHeight: 48
            text: qsTr("Play next")
            onTriggered: list.player.playNext(rowMenu.row)
        }
        MenuItem {
            objectName: "queueItem"
            implicitHeight: 48
            text: qsTr("Add to queue")
            onTriggered: list.player.addToQueue(rowMenu.row)
        }
        MenuItem {
            objectName: "removeItem"
            implicitHeight: 48
            text: qsTr("Remove from list")
            onTriggered: list.player.removeTrack(rowMenu.row)
        }
        MenuItem {
            objectName: "shareItem"
            implicitHeight: 48
            text: qsTr("Share")
            enabled: typeof ApplicationUI !== "undefined" && ApplicationUI !== null
            onTriggered: ApplicationUI.shareFile(rowMenu.path)
        }
    }

    Label {
        anchors.centerIn: parent
        width: parent.width - 32
        visible: list.count === 0 && !list.player.collecting
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        opacity: 0.7
        text: qsTr("No tracks yet. Choose a music folder (Ctrl+O) or open a play list.")
    }
}
