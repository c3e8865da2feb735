import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import app.lib 1.0
import "tracks.js" as Tracks

// Search as the user types: first the tracks of the list whose title, artist, album or file
// name match (case and accents aside), then the files under the chosen folders that are not
// in the list, by name, as the background search finds them.
ColumnLayout {
    id: pane
    property string root: "/"
    // Every folder the background search walks; root alone when empty.
    property var roots: []
    // The player whose list is searched first; without one only names are searched.
    property var player: null
    property var endings: Tracks.defaultEndings
    // At most this many hits in each group.
    property int limit: 200
    readonly property alias hits: hitModel
    readonly property alias listHits: listModel
    property string searched: ""
    readonly property bool nothingFound: searched.trim().length > 0 && !typingTimer.running
                                         && listModel.count === 0 && hitModel.count === 0
    signal playRequested(string path, string name)
    signal addRequested(string path, string name)
    // A track of the list, by its row.
    signal rowRequested(int row)
    // Enter played the chosen hit.
    signal done()
    // The hit that Enter plays, counted over both groups: the list's tracks, then the other
    // files. The first until Down and Up move it.
    property int current: 0
    readonly property int hitCount: listModel.count + hitModel.count

    // What the running search looks for. Hits that a replaced search had already found still
    // arrive after the new one has started, and nothing in them tells the two apart: a hit
    // is shown only if it answers the running search, and only once.
    property var searchedRoots: []
    property var shownPaths: ({})

    function search(text) {
        current = 0
        hitModel.clear()
        listModel.clear()
        searched = text
        shownPaths = {}
        if (player) {
            player.findRows(text, limit).forEach(function (i) {
                var r = player.model.get(i)
                listModel.append({ row: i, title: Tracks.displayTitle(r), artist: r.artist, album: r.album,
                                   folder: Tracks.folderOf(r.path) })
            })
        }
        var where = roots.length > 0 ? roots : [root]
        searchedRoots = where.slice()
        finders.model = where.length
        for (var k = 0; k < where.length; ++k)
            finders.objectAt(k).search(where[k], text)
    }

    function playable(name) {
        var lower = String(name).toLowerCase()
        return endings.some(function (e) { return lower.endsWith(String(e).toLowerCase()) })
    }

    function answersSearch(info) {
        var name = String(info.name)
        var path = String(info.path)
        var named = name.toLowerCase().indexOf(searched.toLowerCase()) >= 0
                || name.toUpperCase().indexOf(searched.toUpperCase()) >= 0
        return named && searchedRoots.some(function (r) {
            var under = r.endsWith("/") ? r : r + "/"
            return path.length > under.length && path.indexOf(under) === 0
        })
    }

    function found(fileInfo) {
        // Only what the player can play and the list does not hold is a hit.
        if (fileInfo.type !== "file" || hitModel.count >= limit || !playable(fileInfo.name) || !answersSearch(fileInfo))
            return
        var path = String(fileInfo.path)
        if (player !== null && player.model.indexOfPath(path) >= 0)
            return
        // The list names its files by their canonical paths: a hit below a folder reached
        // through a link is looked up, and told apart from the others, with its links resolved.
        var file = player !== null ? player.canonicalFile(path) : path
        if (shownPaths[file] === true || (file !== path && player.model.indexOfPath(file) >= 0))
            return
        shownPaths[file] = true
        hitModel.append({ name: fileInfo.name, path: path, folder: Tracks.folderOf(path) })
    }

    // Plays the chosen hit (the first, unless Down or Up moved the choice) and closes.
    function playChosen() {
        if (typingTimer.running || searched !== query.text) {
            typingTimer.stop()
            search(query.text)
        }
        var at = Math.max(0, Math.min(current, hitCount - 1))
        if (at < listModel.count)
            rowRequested(listModel.get(at).row)
        else if (at - listModel.count < hitModel.count)
            playRequested(hitModel.get(at - listModel.count).path, hitModel.get(at - listModel.count).name)
        else
            return
        done()
    }

    // Queues the hit's track (a file not in the list joins it first): next, or after what is queued.
    function queueHit(at, next) {
        if (!player || at < 0 || at >= hitCount)
            return
        var row = at < listModel.count ? listModel.get(at).row
                                       : player.addTrack(hitModel.get(at - listModel.count).path,
                                                         hitModel.get(at - listModel.count).name)
        if (row < 0)
            return
        if (next)
            player.playNext(row)
        else
            player.addToQueue(row)
    }

    // Moves the chosen hit by step, within the hits, and scrolls it into sight.
    function choose(step) {
        if (hitCount === 0)
            return
        current = Math.max(0, Math.min(hitCount - 1, current + step))
        var item = current < listModel.count ? listHitItems.itemAt(current) : fileHitItems.itemAt(current - listModel.count)
        if (!item)
            return
        var flick = results.contentItem
        var top = item.mapToItem(flick.contentItem, 0, 0).y
        if (top < flick.contentY)
            flick.contentY = top
        else if (top + item.height > flick.contentY + flick.height)
            flick.contentY = top + item.height - flick.height
    }

    Instantiator {
        id: finders
        model: 0
        delegate: FindFile {
            objectName: index === 0 ? "searchFinder" : ""
            onFileFound: function (file_info) { pane.found(file_info) }
        }
    }

    ListModel { id: listModel }
    ListModel { id: hitModel }

    Timer {
        id: typingTimer
        interval: 250
        onTriggered: {
            if (query.text.trim().length > 0) {
                pane.search(query.text)
            } else {
                listModel.clear()
                hitModel.clear()
                pane.searched = ""
            }
        }
    }

    TextField {
        id: query
        objectName: "searchField"
        Layout.fillWidth: true
        placeholderText: qsTr("Title, artist, album or file name")
        selectByMouse: true
        onTextChanged: typingTimer.restart()
        onAccepted: pane.playChosen()
        Keys.onDownPressed: pane.choose(1)
        Keys.onUpPressed: pane.choose(-1)
        Keys.onPressed: function (event) {
            var page = Math.max(1, Math.floor(results.height / 56))
            if (event.key === Qt.Key_PageDown)
                pane.choose(page)
            else if (event.key === Qt.Key_PageUp)
                pane.choose(-page)
            else if ((event.key === Qt.Key_Menu || (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier)))
                     && pane.hitCount > 0)
                hitMenu.openAt(query, Math.max(0, Math.min(pane.current, pane.hitCount - 1)))
            else
                return
            event.accepted = true
        }
        Component.onCompleted: forceActiveFocus()
    }

    ScrollView {
        id: results
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.minimumHeight: 160
        clip: true
        contentWidth: availableWidth

        Column {
            width: results.availableWidth

            Label {
                visible: listModel.count > 0
                text: qsTr("In the list")
                font.bold: true
                topPadding: 4
            }
            Repeater {
                id: listHitItems
                model: listModel
                delegate: ItemDelegate {
                    required property int index
                    required property int row
                    required property string title
                    required property string artist
                    required property string album
                    required property string folder
                    width: results.availableWidth
                    highlighted: pane.current === index
                    contentItem: RowLayout {
                        Column {
                            Layout.fillWidth: true
                            Label { width: parent.width; text: title; elide: Text.ElideRight }
                            Label {
                                width: parent.width
                                text: [artist, album].filter(function (s) { return s.length > 0 }).join(" \u2013 ")
                                visible: text.length > 0
                                opacity: 0.7
                                font.pixelSize: 12
                                elide: Text.ElideRight
                            }
                            Label { width: parent.width; text: folder; opacity: 0.5; font.pixelSize: 11; elide: Text.ElideMiddle }
                        }
                        ToolButton {
                            text: "\u22EE"
                            implicitWidth: 48
                            implicitHeight: 48
                            Accessible.name: qsTr("Queue")
                            onClicked: hitMenu.openAt(this, index)
                        }
                    }
                    onClicked: pane.rowRequested(row)
                }
            }

            Label {
                visible: hitModel.count > 0
                text: qsTr("Other files in the chosen folders")
                font.bold: true
                topPadding: 8
            }
            Repeater {
                id: fileHitItems
                model: hitModel
                delegate: ItemDelegate {
                    required property int index
                    required property string name
                    required property string path
                    required property string folder
                    width: results.availableWidth
                    highlighted: pane.current === listModel.count + index
                    contentItem: RowLayout {
                        Column {
                            Layout.fillWidth: true
                            Label { width: parent.width; text: name; elide: Text.ElideRight }
                            Label { width: parent.width; text: folder; opacity: 0.5; font.pixelSize: 11; elide: Text.ElideMiddle }
                        }
                        ToolButton { text: "\u25B6"; onClicked: pane.playRequested(path, name); Accessible.name: qsTr("Play") }
                        ToolButton { text: "+"; onClicked: pane.addRequested(path, name); Accessible.name: qsTr("Add to list") }
                        ToolButton {
                            text: "\u22EE"
                            implicitWidth: 48
                            implicitHeight: 48
                            Accessible.name: qsTr("Queue")
                            onClicked: hitMenu.openAt(this, listModel.count + index)
                        }
                    }
                    onClicked: pane.playRequested(path, name)
                }
            }

            Label {
                objectName: "noMatches"
                visible: pane.nothingFound
                text: qsTr("No matches")
                opacity: 0.7
                topPadding: 8
            }
        }
    }

    // What can be queued of a hit: its track next, or after what is queued.
    Menu {
        id: hitMenu
        objectName: "hitMenu"
        property int hit: -1
        function openAt(item, at) {
            hit = at
            popup(item, 0, item.height)
        }
        onClosed: query.forceActiveFocus()
        MenuItem {
            objectName: "hitPlayNextItem"
            implicitHeight: 48
            text: qsTr("Play next")
            onTriggered: pane.queueHit(hitMenu.hit, true)
        }
        MenuItem {
            objectName: "hitQueueItem"
            implicitHeight: 48
            text: qsTr("Add to queue")
            onTriggered: pane.queueHit(hitMenu.hit, false)
        }
    }
}
