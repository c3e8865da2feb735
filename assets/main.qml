import bb.cascades 1.0
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtCore as QtCore
import "tracks.js" as Tracks

// The player: the list on one side (or below, on a phone held upright), the playing track
// and its controls on the other.
Page {
    id: root
    readonly property bool wide: width > height && width >= 800
    readonly property real sideWidth: Math.min(420, width * 0.4)
    // At quit the bridge goes before this page, and every binding that names it runs once
    // more: those bindings test it first.
    readonly property bool bridgeAlive: ApplicationUI !== null
    // Read once, at start: at quit the bridge goes first, and a binding would empty the text.
    property string buildDate: ""
    // The smallest touch target: about 9 mm on a phone.
    readonly property int fingerSize: 48
    // Menu items a finger can hit, as every other control; the style sizes them for a mouse.
    component FingerMenuItem: MenuItem { implicitHeight: root.fingerSize }

    PlayerController {
        id: playerCtl
        bridge: ApplicationUI
    }

    // Media keys and the desktop's media controls; loaded apart, so that a system without
    // them still gets the player.
    Loader {
        id: mediaControls
        objectName: "mediaControls"
        Component.onCompleted: setSource("MediaControls.qml", { player: playerCtl })
    }
    Connections {
        target: mediaControls.item
        ignoreUnknownSignals: true
        function onRaiseRequested() {
            var window = root.Window.window
            if (window) {
                window.show()
                window.raise()
                window.requestActivate()
            }
        }
    }

    // The window's title names the track while it plays (task bars and window lists show it);
    // otherwise the program's name.
    title: playerCtl.playing && playerCtl.currentTitle.length > 0
           ? playerCtl.currentTitle + (playerCtl.currentArtist.length > 0 ? " \u2013 " + playerCtl.currentArtist : "")
           : ""

    // A notice of each new track while the window is in the background.
    TrackNotices {
        id: trackNotices
        objectName: "trackNotices"
        player: playerCtl
        store: playerCtl.store
        settingsKey: playerCtl.keyPrefix + "trackNotices"
    }

    // The cover document reads what plays from here.
    Binding { target: NowPlaying; property: "title"; value: playerCtl.currentTitle }
    Binding { target: NowPlaying; property: "artist"; value: playerCtl.currentArtist }
    Binding { target: NowPlaying; property: "album"; value: playerCtl.currentAlbum }
    Binding { target: NowPlaying; property: "position"; value: playerCtl.shownPosition }
    Binding { target: NowPlaying; property: "duration"; value: playerCtl.duration }
    Binding { target: NowPlaying; property: "playing"; value: playerCtl.playing }
    Binding { target: NowPlaying; property: "artUrl"; value: playerCtl.artUrl }

    // Where choosing starts: the user's music folder (the XDG one), with the home folder one
    // step up; the home folder where there is no music folder.
    // Files and folders given on the command line (a file manager's "Open with") are opened
    // once the player has restored its state.
    // The build date as the user's language writes dates.
    function builtOn() {
        var built = Tracks.parseBuildDate(buildDate)
        return built ? built.toLocaleDateString(Qt.locale(), Tracks.dateFormatWithoutWeekday(
                                                    Qt.locale().dateFormat(Locale.LongFormat)))
                     : buildDate
    }

    Component.onCompleted: {
        buildDate = ApplicationUI ? ApplicationUI.buildDate() : ""
        var items = Qt.application.arguments.slice(1)
        if (items.length > 0)
            Qt.callLater(playerCtl.openItems, items)
    }

    function homeFolder() {
        var places = [QtCore.StandardPaths.writableLocation(QtCore.StandardPaths.MusicLocation),
                      QtCore.StandardPaths.writableLocation(QtCore.StandardPaths.HomeLocation)]
        for (var i = 0; i < places.length; ++i) {
            var path = Tracks.pathFromUrl(places[i])
            if (path.length > 1 && ApplicationUI.dirExists(Tracks.segments(path)))
                return path
        }
        var sandbox = Application.logFilePath()
        return Tracks.guessHome(sandbox, ApplicationUI.getDirContent(["home"]))
    }

    function chooseFolders() {
        folderDialog.mode = "folders"
        folderDialog.openAt(playerCtl.folders.length > 0 ? playerCtl.folders[playerCtl.folders.length - 1] : homeFolder())
    }

    // Where play lists are opened and saved: where the last one was, else the music folder's
    // "Playlists" folder where there is one, else the music folder.
    function listFolder() {
        var last = Tracks.folderOf(playerCtl.lastListPath)
        if (playerCtl.lastListPath.charAt(0) === "/" && ApplicationUI.dirExists(Tracks.segments(last)))
            return last
        var music = homeFolder()
        var lists = music + "/Playlists"
        return ApplicationUI.dirExists(Tracks.segments(lists)) ? lists : music
    }

    function openList() {
        folderDialog.mode = "file"
        folderDialog.openAt(listFolder())
    }

    function saveList() {
        saveDialog.folder = listFolder()
        var lastName = Tracks.fileName(playerCtl.lastListPath)
        saveDialog.name = Tracks.withListEnding(lastName).length > 0 ? lastName : qsTr("playlist") + ".m3u"
        saveDialog.open()
    }

    function search() {
        searchDialog.root = playerCtl.folders.length > 0 ? playerCtl.folders[0] : homeFolder()
        searchDialog.roots = playerCtl.folders
        searchDialog.open()
    }

    Rectangle {
        anchors.fill: parent
        color: "#f4f5f7"
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ToolBar {
            Layout.fillWidth: true
            RowLayout {
                anchors.fill: parent
                ToolButton {
                    text: qsTr("Folders")
                    Layout.minimumHeight: root.fingerSize
                    onClicked: root.chooseFolders()
                }
                ToolButton {
                    text: qsTr("Search")
                    Layout.minimumHeight: root.fingerSize
                    onClicked: root.search()
                }
                Label {
                    id: trackCountLabel
                    objectName: "trackCount"
                    Layout.fillWidth: true
                    // While the folders are collected, how many tracks have come so far.
                    text: playerCtl.collecting ? qsTr("Collecting\u2026 %Ln track(s)", "", playerCtl.collectedCount)
                                               : qsTr("%Ln track(s)", "", playerCtl.model.count)
                    horizontalAlignment: Text.AlignRight
                    elide: Text.ElideRight
                }
                // While tracks without gain tags are measured in the background: how far.
                Label {
                    readonly property var scanner: playerCtl.loudnessScanner
                    objectName: "loudnessProgress"
                    // A phone's tool bar has no room beside the count: the count comes first.
                    visible: scanner.measuring && !playerCtl.collecting && root.width >= 480
                    text: qsTr("Measuring loudness: %1 of %2")
                          .arg(scanner.knownCount.toLocaleString(Qt.locale(), 'f', 0))
                          .arg(scanner.trackCount.toLocaleString(Qt.locale(), 'f', 0))
                    font.pixelSize: Math.round(trackCountLabel.font.pixelSize * 0.85)
                    opacity: 0.7
                    elide: Text.ElideRight
                    Layout.maximumWidth: implicitWidth
                    Layout.fillWidth: true
                }
                ToolButton {
                    objectName: "menuButton"
                    Layout.minimumWidth: root.fingerSize
                    Layout.minimumHeight: root.fingerSize
                    text: "\u22EE"
                    font.pixelSize: 20
                    onClicked: mainMenu.open()
                    Accessible.name: qsTr("Menu")
                    Menu {
                        id: mainMenu
                        objectName: "mainMenu"
                        y: parent.height
                        FingerMenuItem { text: qsTr("Choose folders\u2026"); onTriggered: root.chooseFolders() }
                        FingerMenuItem { text: qsTr("Reload folders"); enabled: playerCtl.folders.length > 0; onTriggered: playerCtl.collect() }
                        FingerMenuItem { text: qsTr("Open play list\u2026"); onTriggered: root.openList() }
                        FingerMenuItem { text: qsTr("Save play list\u2026"); enabled: playerCtl.model.count > 0; onTriggered: root.saveList() }
                        MenuSeparator {}
                        FingerMenuItem {
                            text: qsTr("Share current track")
                            enabled: root.bridgeAlive && playerCtl.currentPath.length > 0
                            onTriggered: ApplicationUI.shareFile(playerCtl.currentPath)
                        }
                        FingerMenuItem {
                            text: qsTr("Share log")
                            enabled: root.bridgeAlive
                            onTriggered: ApplicationUI.shareLogFile()
                        }
                        MenuSeparator {}
                        FingerMenuItem {
                            objectName: "playbackSettingsItem"
                            text: qsTr("Playback settings\u2026")
                            onTriggered: playbackSettings.open()
                        }
                        FingerMenuItem { text: qsTr("Keyboard shortcuts"); onTriggered: shortcutsDialog.open() }
                        FingerMenuItem { text: qsTr("About"); onTriggered: aboutDialog.open() }
                        FingerMenuItem { text: qsTr("Quit"); onTriggered: Qt.quit() }
                    }
                }
            }
        }

        GridLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            columns: root.wide ? 2 : 1
            columnSpacing: 0
            rowSpacing: 0

            ColumnLayout {
                Layout.preferredWidth: root.wide ? root.sideWidth : root.width
                Layout.fillWidth: !root.wide
                Layout.fillHeight: root.wide
                Layout.alignment: Qt.AlignTop
                spacing: 0
                NowPlayingPanel {
                    Layout.fillWidth: true
                    // In the side column the picture is as wide as the column, names below it.
                    Layout.preferredHeight: root.wide ? root.sideWidth + 90 : 96
                    player: playerCtl
                    large: root.wide
                }
                TransportBar {
                    Layout.fillWidth: true
                    player: playerCtl
                    visible: root.wide
                }
                Item { Layout.fillHeight: true; visible: root.wide }
            }

            // The list, or the folders it comes from.
            ColumnLayout {
                Layout.fillWidth: true
                Layout.fillHeight: true
                spacing: 0
                // The tabs, and beside them (below them where the window is narrow) the list's order.
                GridLayout {
                    id: viewBar
                    readonly property bool roomy: root.width >= 540
                    Layout.fillWidth: true
                    columns: roomy ? 2 : 1
                    columnSpacing: 0
                    rowSpacing: 0
                    TabBar {
                        id: viewTabs
                        objectName: "viewTabs"
                        Layout.fillWidth: true
                        TabButton { text: qsTr("Tracks"); implicitHeight: root.fingerSize }
                        TabButton { objectName: "foldersTab"; text: qsTr("Folders"); implicitHeight: root.fingerSize }
                        TabButton {
                            objectName: "upNextTab"
                            text: playerCtl.upNext.count > 0 ? qsTr("Up next (%1)").arg(playerCtl.upNext.count) : qsTr("Up next")
                            implicitHeight: root.fingerSize
                        }
                    }
                    SortChooser {
                        id: sortChooser
                        objectName: "sortChooser"
                        player: playerCtl
                        visible: viewTabs.currentIndex === 0
                        Layout.fillWidth: !viewBar.roomy
                        Layout.preferredWidth: viewBar.roomy ? 180 : -1
                    }
                }
                StackLayout {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    currentIndex: viewTabs.currentIndex
                    TrackList {
                        id: trackList
                        objectName: "trackList"
                        player: playerCtl
                    }
                    FolderView {
                        id: folderView
                        objectName: "folderView"
                        player: playerCtl
                    }
                    UpNextView {
                        id: upNextView
                        objectName: "upNextView"
                        player: playerCtl
                    }
                }
            }

            TransportBar {
                Layout.fillWidth: true
                Layout.bottomMargin: 8
                player: playerCtl
                visible: !root.wide
            }
        }
    }

    // Files, folders and play lists dropped on the window open as a file manager opens them.
    FileDropArea {
        objectName: "fileDrop"
        anchors.fill: parent
        z: 10
        onItemsDropped: function (items) { playerCtl.openItems(items) }
    }

    // A short-lived notice for what the user should know (skipped tracks, play lists).
    Rectangle {
        id: toast
        objectName: "messageToast"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 140
        width: Math.min(parent.width - 32, toastText.implicitWidth + 32)
        height: toastText.implicitHeight + 20
        radius: 8
        color: "#323639"
        opacity: toastTimer.running ? 0.95 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 200 } }
        Label {
            id: toastText
            anchors.centerIn: parent
            width: Math.min(implicitWidth, root.width - 64)
            wrapMode: Text.Wrap
            color: "white"
            text: playerCtl.message
        }
        Timer { id: toastTimer; interval: 4000 }
        Connections {
            target: playerCtl
            function onMessageSerialChanged() { toastTimer.restart() }
        }
    }

    // A folder that went on where it had stopped, with a way to start it over.
    ResumeNotice {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: toast.visible ? 140 + toast.height + 8 : 140
        width: Math.min(parent.width - 32, implicitWidth)
        player: playerCtl
    }

    FolderDialog {
        id: folderDialog
        objectName: "folderDialog"
        bridge: ApplicationUI
        anchors.centerIn: parent
        width: Math.min(root.width - 32, 640)
        height: Math.min(root.height - 64, 720)
        chosen: playerCtl.folders
        endings: [".m3u", ".m3u8"]
        onFolderAdded: function (path) {
            if (!playerCtl.addFolder(path))
                folderDialog.note = playerCtl.message
        }
        onFolderRemoved: function (path) { playerCtl.removeFolder(path) }
        onFilePicked: function (path) { playerCtl.loadList(path) }
    }

    SaveListDialog {
        id: saveDialog
        objectName: "saveListDialog"
        bridge: ApplicationUI
        anchors.centerIn: parent
        width: Math.min(root.width - 32, 560)
        onSaveRequested: function (path) { playerCtl.saveList(path) }
        onRefused: function (message) { playerCtl.say(message) }
    }

    SearchDialog {
        id: searchDialog
        objectName: "searchDialog"
        anchors.centerIn: parent
        width: Math.min(root.width - 32, 640)
        height: Math.min(root.height - 64, 720)
        endings: playerCtl.endings
        player: playerCtl
        onRowRequested: function (row) { playerCtl.play(row) }
        onPlayRequested: function (path, name) {
            playerCtl.play(playerCtl.addTrack(path, name))
        }
        onAddRequested: function (path, name) {
            var count = playerCtl.model.count
            playerCtl.addTrack(path, name)
            playerCtl.say(playerCtl.model.count > count ? qsTr("Added %1").arg(name)
                                                        : qsTr("%1 is already in the list").arg(name))
        }
    }

    PlaybackSettingsDialog {
        id: playbackSettings
        anchors.centerIn: parent
        width: Math.min(root.width - 32, 480)
        height: Math.min(root.height - 32, implicitHeight)
        player: playerCtl
        notices: trackNotices
    }

    FingerDialog {
        id: aboutDialog
        objectName: "aboutDialog"
        anchors.centerIn: parent
        width: Math.min(root.width - 32, 480)
        modal: true
        title: qsTr("About Vindrel")
        standardButtons: Dialog.Ok
        // The text is set as the dialog opens: changed while the dialog is closed, it sends the
        // closed dialog's size into a binding loop.
        onAboutToShow: aboutLabel.text = qsTr("A folder-based audio player.\nBuilt on %1.").arg(root.builtOn())
        Label { id: aboutLabel }
    }

    FingerDialog {
        id: shortcutsDialog
        objectName: "shortcutsDialog"
        anchors.centerIn: parent
        width: Math.min(root.width - 32, 480)
        height: Math.min(root.height - 32, implicitHeight)
        modal: true
        title: qsTr("Keyboard shortcuts")
        standardButtons: Dialog.Close
        ListView {
            objectName: "shortcutList"
            anchors.fill: parent
            implicitHeight: contentHeight
            implicitWidth: 400
            clip: true
            model: [
                ["Space", qsTr("Play or pause")],
                ["\u2190 / \u2192", qsTr("Back or ahead 5 seconds")],
                ["\u2191 / \u2193", qsTr("Louder or softer")],
                ["Tab", qsTr("Next control; Space or Enter presses a button")],
                ["\u2191 / \u2193, Enter", qsTr("In the list or the search: choose a row, play it")],
                ["Shift+F10", qsTr("The chosen row's menu")],
                ["Ctrl+Enter", qsTr("Play the chosen row's folder")],
                ["Ctrl+Home", qsTr("Start a resumed folder over")],
                ["Ctrl+\u2191 / Ctrl+\u2193", qsTr("Move the chosen row up or down (folders' order)")],
                ["Ctrl+Shift+S", qsTr("Sort the list by\u2026")],
                ["Ctrl+L", qsTr("The list or its folders")],
                ["Ctrl+U", qsTr("The tracks queued to play next")],
                ["Ctrl+\u2191 / Ctrl+\u2193, Delete", qsTr("In the queue: move the chosen track, take it out")],
                ["Backspace", qsTr("In the folders: one folder up")],
                ["Ctrl+N / Ctrl+P", qsTr("Next or previous track")],
                ["Ctrl+F", qsTr("Search")],
                ["Ctrl+I", qsTr("Details of the playing track")],
                ["Ctrl+O", qsTr("Choose folders")],
                ["Ctrl+S", qsTr("Save play list")],
                [qsTr("Media keys"), qsTr("Play, pause, stop, next, previous")],
                ["F1", qsTr("This list")]
            ]
            delegate: RowLayout {
                required property var modelData
                width: ListView.view.width
                Label { text: modelData[0]; font.bold: true; Layout.preferredWidth: 130 }
                Label { text: modelData[1]; Layout.fillWidth: true; wrapMode: Text.Wrap }
            }
        }
    }

    // The keys that the focused control uses are its own: Space presses a button, the arrows
    // move a slider, Up and Down move through the list, text fields take every key. Elsewhere
    // they are the player's.
    function focusUses(key) {
        var item = root.Window.activeFocusItem
        if (!item)
            return false
        if (item instanceof TextInput || item instanceof TextEdit)
            return true
        if (key === Qt.Key_Space)
            return Tracks.isButton(item) || item instanceof ComboBox
        if (item instanceof Slider) {
            return item.orientation === Qt.Horizontal ? key === Qt.Key_Left || key === Qt.Key_Right
                                                      : key === Qt.Key_Up || key === Qt.Key_Down
        }
        if (item instanceof ComboBox || item instanceof SpinBox)
            return true
        // A list has the focus through its current row.
        var list = item instanceof ListView || item.listRow === true
        return list && (key === Qt.Key_Up || key === Qt.Key_Down)
    }
    Shortcut { sequence: "Space"; enabled: !root.focusUses(Qt.Key_Space); onActivated: playerCtl.togglePlay() }
    Shortcut { sequence: "Left"; enabled: !root.focusUses(Qt.Key_Left); onActivated: playerCtl.seekBy(-5000) }
    Shortcut { sequence: "Right"; enabled: !root.focusUses(Qt.Key_Right); onActivated: playerCtl.seekBy(5000) }
    Shortcut { sequence: "Up"; enabled: !root.focusUses(Qt.Key_Up); onActivated: playerCtl.setVolume(playerCtl.volume + 0.05) }
    Shortcut { sequence: "Down"; enabled: !root.focusUses(Qt.Key_Down); onActivated: playerCtl.setVolume(playerCtl.volume - 0.05) }
    // Enter presses the focused button as Space does, in menus and dialogs too (Qt's buttons
    // take Space alone).
    Shortcut {
        sequences: ["Return", "Enter"]
        context: Qt.ApplicationShortcut
        enabled: Tracks.isButton(root.Window.activeFocusItem)
        onActivated: Tracks.press(root.Window.activeFocusItem)
    }
    Shortcut { sequence: "Ctrl+F"; onActivated: root.search() }
    Shortcut { sequence: "Ctrl+O"; onActivated: root.chooseFolders() }
    Shortcut {
        sequence: "Ctrl+L"
        onActivated: {
            viewTabs.currentIndex = viewTabs.currentIndex === 0 ? 1 : 0
            var shown = viewTabs.currentIndex === 0 ? trackList : folderView
            shown.forceActiveFocus()
        }
    }
    Shortcut {
        sequence: "Ctrl+U"
        onActivated: {
            viewTabs.currentIndex = viewTabs.currentIndex === 2 ? 0 : 2
            var shown = viewTabs.currentIndex === 0 ? trackList : upNextView
            shown.forceActiveFocus()
        }
    }
    Shortcut { sequence: "Ctrl+S"; onActivated: root.saveList() }
    Shortcut {
        sequence: "Ctrl+Shift+S"
        onActivated: {
            viewTabs.currentIndex = 0
            sortChooser.forceActiveFocus()
            sortChooser.popup.open()
        }
    }
    Shortcut { sequence: "Ctrl+N"; onActivated: playerCtl.next() }
    Shortcut { sequence: "Ctrl+P"; onActivated: playerCtl.previous() }
    Shortcut { sequence: StandardKey.Quit; onActivated: Qt.quit() }
    Shortcut { sequence: "F1"; onActivated: shortcutsDialog.open() }
    // Media keys, while the window has the focus (the desktop's media controls reach the
    // player through MPRIS otherwise).
    Shortcut { sequence: "Media Play"; onActivated: if (!playerCtl.playing) playerCtl.togglePlay() }
    Shortcut { sequence: "Media Pause"; onActivated: playerCtl.pause() }
    Shortcut { sequence: "Toggle Media Play/Pause"; onActivated: playerCtl.togglePlay() }
    Shortcut { sequence: "Media Stop"; onActivated: playerCtl.stopPlayback() }
    Shortcut { sequence: "Media Next"; onActivated: playerCtl.next() }
    Shortcut { sequence: "Media Previous"; onActivated: playerCtl.previous() }
}
