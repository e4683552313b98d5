import QtQuick
import QtQuick.Controls
import Flurbeam.Ui
import Flurbeam.Sheets
import Flurbeam.Screens
import Flurbeam.Media

// The received files ("/received_files"): the receive folder newest first,
// with search, count and total, open, show in folder and delete.
FocusScope {
    id: screen
    objectName: "receivedFilesScreen"

    // The root's navigation: pop(); without one the enclosing StackView pops.
    property var navigator: null
    // Empty: the receive folder.
    property alias folder: files.folder
    // The companion app's answer (always false here): asked when the screen
    // opens and again after a delete.
    property bool companionInstalled: false
    readonly property alias files: files

    // Seams the root connects.
    signal snackBarRequested(string text, string kind, int durationMs)
    signal viewerRequested(var items, int index)
    signal companionStoreRequested()

    readonly property string language: Localization.localizations ? Localization.localizations.localeName : "en"
    readonly property bool rtl: language === "ar"
    // Popups sit in the window's overlay, outside this screen's scopes.
    readonly property var l10n: Localization.localizations
    readonly property var theme: AppTheme.theme
    function t(key) { return Localization.localizations ? Localization.localizations[key] : "" }
    function pop() {
        if (navigator && navigator.pop) navigator.pop("")
        else if (StackView.view && StackView.view.depth > 1) StackView.view.pop()
    }

    // Pointer handlers under a modal dialog still see its taps: while a
    // dialog is up, and just after, the cards take none.
    readonly property bool _dialogUp: confirm.opened || deleteDialog.opened || (viewer !== null && viewer.opened)
    property bool _inputBlocked: false
    on_DialogUpChanged: if (_dialogUp) { _inputBlocked = true; unblock.stop() } else unblock.restart()
    Timer { id: unblock; interval: 150; onTriggered: screen._inputBlocked = false }

    function openRow(row) {
        if (_inputBlocked) return
        const r = files.open(row)
        if (r.action === "viewer") showViewer([r.item], 0)
        else if (r.action === "confirm") confirm.ask(r.path)
        else if (r.action === "failed") said(false, "openNoApplication")
        else if (r.action === "opened") said(true, "openNoApplication")
    }
    // The desktop opened nothing, at once or once its opener gave up: an
    // error bar says so.
    function said(opened, key) {
        if (opened)
            opens.watchLast(t(key))
        else
            showError(t(key))
    }
    function showError(text) {
        snackBarRequested(text, "error", 4000)
        ScreenServices.showSnackBar(text, 4000, "error")
    }
    OpenWatch {
        id: opens
        onFailed: text => screen.showError(text)
    }
    function showViewer(items, index) {
        viewerRequested(items, index)
        // Built on the first picture: most visits never show one.
        if (viewer === null)
            viewer = viewerComponent.createObject(screen)
        viewer.item = items[index]
        viewer.items = items
        viewer.initialIndex = index
        viewer.open()
    }
    property MediaViewerModal viewer: null
    Component {
        id: viewerComponent
        MediaViewerModal {
            objectName: "mediaViewer"
            hostConfirmsOpen: true
            backdrop: screen
            onOpenRequested: path => screen.openFromViewer(path)
            onClosed: screen.forceActiveFocus()
        }
    }
    // The viewer's own "open" lands here, so a file that would run is asked about too.
    function openFromViewer(path) {
        if (DesktopActions.wouldRun(path)) confirm.ask(path)
        else said(DesktopActions.openFile(path), "openNoApplication")
    }
    function askDelete(path, name) {
        if (_inputBlocked) return
        deleteDialog.path = path
        deleteDialog.name = name
        deleteDialog.open()
    }
    function confirmDelete(path) {
        const error = files.deleteFile(path)
        companionInstalled = Ecosystem.isLumevraInstalled()
        if (error !== "") {
            snackBarRequested(error, "error", 4000)
            ScreenServices.showSnackBar(error, 4000, "error")
        }
    }

    LayoutMirroring.enabled: rtl
    LayoutMirroring.childrenInherit: true
    focus: true
    // One press closes one thing: the viewer when it is up (or the press that
    // just closed it), else the screen.
    Keys.onEscapePressed: {
        if (viewer !== null && viewer.opened) viewer.close()
        else if (!_inputBlocked) pop()
    }
    Keys.onSpacePressed: event => {
        // The search field keeps its spaces.
        if (search.activeFocus) { event.accepted = false; return }
        if (files.shownCount > 0) openRow(0)
    }
    Component.onCompleted: {
        companionInstalled = Ecosystem.isLumevraInstalled()
        forceActiveFocus()
    }
    StackView.onActivated: forceActiveFocus()

    ReceivedFilesModel { id: files }

    OpenFileConfirmDialog {
        id: confirm
        onOpenConfirmed: path => screen.said(DesktopActions.openFile(path), "openNoApplication")
        onShowInFolderChosen: path => screen.said(DesktopActions.showInFolder(path), "openFolderNoApplication")
        onClosed: screen.forceActiveFocus()
    }

    Popup {
        id: deleteDialog
        objectName: "deleteDialog"
        property string path
        property string name
        modal: true
        focus: true
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(420, screen.width - 48)
        padding: 24
        background: GlassContainer { borderRadius: 22 }
        Overlay.modal: Rectangle { color: "#66000000" }
        onClosed: screen.forceActiveFocus()
        contentItem: Column {
            spacing: 14
            LayoutMirroring.enabled: AppTheme.theme.isRTL
            LayoutMirroring.childrenInherit: true
            Text {
                objectName: "deleteTitle"
                text: screen.t("receivedDeleteTitle")
                font.family: AppTheme.theme.fontFamily
                font.pixelSize: 20
                font.weight: Font.Bold
                color: AppTheme.theme.textPrimary
                width: parent.width
                horizontalAlignment: Text.AlignLeft
            }
            Text {
                objectName: "deleteText"
                textFormat: Text.PlainText
                width: parent.width
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignLeft
                text: screen.l10n ? screen.l10n.receivedDeleteConfirm(deleteDialog.name) : ""
                font.family: AppTheme.theme.fontFamily
                font.pixelSize: 14
                color: AppTheme.theme.textSecondary
            }
            Row {
                width: parent.width
                spacing: 10
                ActionButton {
                    objectName: "deleteCancel"
                    label: screen.t("receivedCancel")
                    style: "neutral"; implicitHeight: 42; fontSize: 13
                    onTap: deleteDialog.close()
                }
                ActionButton {
                    objectName: "deleteConfirm"
                    label: screen.t("receivedDelete")
                    style: "filled"; color: "#E04F3E"; implicitHeight: 42; fontSize: 13
                    onTap: { deleteDialog.close(); screen.confirmDelete(deleteDialog.path) }
                }
            }
        }
    }

    AmbientBackground { anchors.fill: parent }

    Column {
        id: top
        width: Math.min(600, parent.width - 32)
        x: (parent.width - width) / 2
        topPadding: 14
        spacing: 12

        // Header.
        Item {
            width: parent.width
            height: 58
            CircleButton {
                id: back
                objectName: "backButton"
                icon: "arrow_back"
                mirrorIcon: screen.rtl
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                onTap: screen.pop()
            }
            Column {
                anchors.left: back.right
                anchors.leftMargin: 14
                anchors.right: headerButtons.left
                anchors.verticalCenter: parent.verticalCenter
                Text {
                    objectName: "title"
                    width: parent.width
                    text: screen.t("receivedTitle")
                    elide: Text.ElideRight
                    horizontalAlignment: Text.AlignLeft
                    font.family: AppTheme.theme.fontFamily
                    font.pixelSize: 22
                    font.weight: Font.ExtraBold
                    color: AppTheme.theme.textPrimary
                }
                Text {
                    objectName: "countText"
                    width: parent.width
                    horizontalAlignment: Text.AlignLeft
                    text: (Localization.localizations ? Localization.localizations.homeFilesCount(files.count) : files.count)
                          + " • " + files.totalSizeText
                    font.family: AppTheme.theme.fontFamily
                    font.pixelSize: 12
                    color: AppTheme.theme.textSecondary
                }
            }
            Row {
                id: headerButtons
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                BouncingCard {
                    objectName: "openFolderButton"
                    width: 40; height: 40
                    onTap: screen.said(files.openReceiveFolder(), "openFolderNoApplication")
                    Icon { anchors.centerIn: parent; name: "folder_open"; color: AppTheme.theme.primaryText; size: 24 }
                    HoverHandler { id: fh }
                    KitToolTip { visible: fh.hovered; text: screen.t("receivedOpenFolder") }
                }
                BouncingCard {
                    objectName: "refreshButton"
                    width: 40; height: 40
                    onTap: files.reload()
                    Icon { anchors.centerIn: parent; name: "refresh"; color: AppTheme.theme.primaryText; size: 24 }
                    HoverHandler { id: rh }
                    KitToolTip { visible: rh.hovered; text: "Refresh" }
                }
            }
        }

        // Search.
        Rectangle {
            width: parent.width
            height: 48
            radius: 16
            color: AppTheme.theme.surface
            border.color: AppTheme.theme.subtleBorder
            border.width: 1.4
            Icon {
                id: searchIcon
                name: "search"; size: 22; color: AppTheme.theme.textSecondary
                anchors.left: parent.left; anchors.leftMargin: 14
                anchors.verticalCenter: parent.verticalCenter
            }
            TextField {
                id: search
                objectName: "searchField"
                anchors.left: searchIcon.right
                anchors.right: clear.visible ? clear.left : parent.right
                anchors.verticalCenter: parent.verticalCenter
                placeholderText: screen.t("receivedSearchHint")
                placeholderTextColor: AppTheme.theme.textSecondary
                font.family: AppTheme.theme.fontFamily
                font.pixelSize: 14
                color: AppTheme.theme.textPrimary
                horizontalAlignment: TextInput.AlignLeft
                background: null
                onTextChanged: files.query = text
                Keys.onEscapePressed: screen.pop()
            }
            BouncingCard {
                id: clear
                objectName: "clearSearch"
                visible: search.text !== ""
                width: 36; height: 36
                anchors.right: parent.right; anchors.rightMargin: 6
                anchors.verticalCenter: parent.verticalCenter
                onTap: { search.text = ""; files.query = ""; screen.forceActiveFocus() }
                Icon { anchors.centerIn: parent; name: "close"; size: 20; color: AppTheme.theme.textSecondary }
            }
        }

        // The companion banner (English only).
        CompanionAppBanner {
            objectName: "companionBanner"
            width: parent.width
            wanted: !screen.companionInstalled && files.hasDocument
            onStoreRequested: screen.companionStoreRequested()
        }
    }

    // Body.
    Item {
        anchors.top: top.bottom
        anchors.topMargin: 12
        anchors.bottom: parent.bottom
        width: top.width
        x: top.x

        BusyIndicator {
            objectName: "loadingSpinner"
            anchors.centerIn: parent
            running: files.loading
            visible: files.loading
        }
        ListView {
            id: list
            objectName: "fileList"
            anchors.fill: parent
            visible: !files.loading && files.shownCount > 0
            model: files
            spacing: 8
            clip: true
            reuseItems: true
            cacheBuffer: 300
            bottomMargin: 16
            ScrollBar.vertical: ScrollBar {}
            delegate: ReceivedFileCard {
                width: ListView.view.width
                language: screen.language
                onOpenRequested: row => screen.openRow(row)
                onShowInFolderRequested: path => { if (!screen._inputBlocked) screen.said(files.showInFolder(path), "openFolderNoApplication") }
                onDeleteRequested: (path, name) => screen.askDelete(path, name)
            }
        }
        // The empty state.
        GlassContainer {
            objectName: "emptyState"
            visible: !files.loading && files.shownCount === 0
            anchors.centerIn: parent
            width: parent.width
            height: emptyCol.implicitHeight + 48
            padding: 24
            Column {
                id: emptyCol
                width: parent.width
                spacing: 12
                Rectangle {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 72; height: 72; radius: 36
                    gradient: Gradient {
                        GradientStop { position: 0; color: "#262B50EC" }
                        GradientStop { position: 1; color: "#26FFB800" }
                    }
                    Icon { anchors.centerIn: parent; name: "folder"; size: 36; color: "#2B50EC" }
                }
                Text {
                    objectName: "emptyTitle"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: screen.t(files.emptyState === "noMatch" ? "receivedNoMatch" : "receivedEmptyTitle")
                    font.family: AppTheme.theme.fontFamily
                    font.pixelSize: 18
                    font.weight: Font.Bold
                    color: AppTheme.theme.textPrimary
                }
                Text {
                    visible: files.emptyState !== "noMatch"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: screen.t("receivedEmptyText")
                    font.family: AppTheme.theme.fontFamily
                    font.pixelSize: 13
                    color: AppTheme.theme.textSecondary
                }
                Flow {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: Math.min(parent.width, pillBtn.implicitWidth + folderBtn.implicitWidth + 50 + 20)
                    spacing: 10
                    ActionButton {
                        id: pillBtn
                        icon: "download"
                        label: screen.t("receivedEmptyPill")
                        style: "filled"
                        implicitHeight: 40; radius: 20; fontSize: 12.5
                        onTap: screen.pop()
                    }
                    ActionButton {
                        id: folderBtn
                        icon: "folder"
                        label: screen.t("receivedOpenFolder")
                        style: "surface"
                        implicitHeight: 40; radius: 20; fontSize: 12.5
                        onTap: screen.said(files.openReceiveFolder(), "openFolderNoApplication")
                    }
                    ActionButton {
                        icon: "refresh"
                        label: ""
                        style: "surface"
                        implicitHeight: 40; implicitWidth: 50; radius: 20
                        onTap: files.reload()
                    }
                }
            }
        }
    }
}
