import QtQuick
import QtQuick.Controls
import Flurbeam.Ui
import Flurbeam.Screens
import Flurbeam.Media

// The transfer screen ("/transfer"): the batch on screen with its summary,
// controls and file list. Texts are English only.
FocusScope {
    id: screen
    objectName: "transferScreen"

    // The transfer state (a TransferBatchSource); unset: the app's TransferProvider.
    property var source: null
    // The root's navigation: pop(result), popUntil(routeName), push(routeName);
    // without one the enclosing StackView is used.
    property var navigator: null
    // DeviceProvider: close all leaves send or receive mode through stopAll().
    property var deviceProvider: null
    // RatingService: recordSuccessfulTransfer() once per successful batch.
    property var ratingService: null

    // Seams the root connects: snack bars, the media viewer, the received-files page.
    signal snackBarRequested(string text, string kind, int durationMs)
    signal viewerRequested(var items, int index)
    signal receivedFilesRequested()
    signal ratingHookFired()
    signal closedToMainMenu()

    readonly property bool wide: width >= 740
    readonly property alias model: tsm
    readonly property var summary: tsm.summary

    focus: true
    Keys.onEscapePressed: event => {
        // While a batch runs no key is bound.
        if (tsm.complete && !tsm.empty) {
            event.accepted = true
            closeAll()
        }
    }
    Component.onCompleted: {
        tsm.setScreenVisible(true)
        forceActiveFocus()
    }
    Component.onDestruction: tsm.setScreenVisible(false)
    StackView.onActivated: forceActiveFocus()

    readonly property var _device: deviceProvider ? deviceProvider : ScreenServices.deviceProvider()
    TransferScreenModel {
        id: tsm
        source: screen.source ? screen.source : ScreenServices.transferSource()
        onSuccessfulBatch: Qt.callLater(screen._recordSuccess)
    }
    function _recordSuccess() {
        if (ratingService && ratingService.recordSuccessfulTransfer)
            ratingService.recordSuccessfulTransfer()
        else
            ScreenServices.recordSuccessfulTransfer(screen)
        ratingHookFired()
    }

    // ---- navigation
    function _stack() { return StackView.view }
    function pop(result) {
        if (navigator && navigator.pop) { navigator.pop(result); return }
        const s = _stack()
        if (s && s.depth > 1) s.pop()
    }
    function closeAll() {
        tsm.closeSession()
        if (_device) {
            try { _device.stopAll() }
            catch (e) { console.log("[TransferScreen] stopAll error: " + e) }
        }
        closedToMainMenu()
        ScreenServices.noteClosedToMainMenu()
        if (navigator && navigator.pop) {
            navigator.pop("main_menu")
            if (navigator.popUntil) navigator.popUntil("/home")
            return
        }
        const s = _stack()
        if (s && s.depth > 1) s.pop(null)
    }
    function minimize() { pop("") }

    // ---- opening files
    function handleOpen(result) {
        if (result.action === "snack") showSnack(result.text)
        else if (result.action === "viewer") showViewer(result.items, result.index)
        else if (result.action === "confirm") confirm.ask(result.path)
        else if (result.action === "opened") opens.watchLast(tsm.cannotOpenFileText)
    }
    // An open that started and whose opener gave up later.
    OpenWatch {
        id: opens
        onFailed: text => screen.showSnack(text)
    }
    function said(opened, text) {
        if (opened) opens.watchLast(text)
        else showSnack(text)
    }
    // Pointer handlers under a modal dialog still see its taps: while the
    // dialog is up, and just after, the rows take none.
    readonly property bool _dialogUp: confirm.opened || (viewer !== null && viewer.opened)
    property bool _inputBlocked: false
    on_DialogUpChanged: if (_dialogUp) { _inputBlocked = true; unblock.stop() } else unblock.restart()
    Timer { id: unblock; interval: 150; onTriggered: screen._inputBlocked = false }
    function showSnack(text) {
        snackBarRequested(text, "error", 4000)
        ScreenServices.showSnackBar(text, 4000, "error")
    }
    function openFile(fileId, forceSystemApp) { if (!_inputBlocked) handleOpen(tsm.openFile(fileId, forceSystemApp)) }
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
        else said(DesktopActions.openFile(path), tsm.cannotOpenFileText)
    }
    function runAction(action) {
        switch (action) {
        case "pauseResume": tsm.togglePauseAll(); break
        case "cancelAll": tsm.cancelAll(); break
        case "minimize": minimize(); break
        case "openFolder": said(tsm.openFolder(), tsm.cannotOpenFolderText); break
        case "receivedLibrary":
            receivedFilesRequested()
            if (navigator && navigator.push) navigator.push("/received_files")
            else ScreenServices.pushRoute("/received_files")
            break
        case "closeAll": closeAll(); break
        }
    }

    OpenFileConfirmDialog {
        id: confirm
        onOpenConfirmed: path => screen.said(DesktopActions.openFile(path), tsm.cannotOpenFileText)
        onShowInFolderChosen: path => screen.said(DesktopActions.showInFolder(path), tsm.cannotOpenFolderText)
    }

    AmbientBackground {
        anchors.fill: parent
    }

    // ---- app bar
    Item {
        id: appBar
        width: parent.width
        height: 68
        CircleButton {
            id: closeButton
            objectName: "closeButton"
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            icon: "close"
            tooltip: tsm.empty ? "" : screen.summary.closeTooltip
            onTap: {
                if (!tsm.empty && tsm.complete) screen.closeAll()
                else screen.pop("")
            }
        }
        Text {
            objectName: "title"
            anchors.left: closeButton.right
            anchors.leftMargin: 14
            anchors.right: closeAllPill.visible ? closeAllPill.left : parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            text: screen.summary.title
            // Set, so that a right-to-left layout mirrors it to the right.
            horizontalAlignment: Text.AlignLeft
            elide: Text.ElideRight
            font.family: AppTheme.theme.fontFamily
            font.pixelSize: 21
            font.weight: Font.ExtraBold
            color: AppTheme.theme.textPrimary
        }
        ActionButton {
            id: closeAllPill
            objectName: "closeAllPill"
            visible: screen.wide && tsm.complete && !tsm.empty
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            implicitHeight: 38
            radius: 19
            fontSize: 13
            icon: "home"
            label: "Close All"
            style: "tinted"
            onTap: screen.closeAll()
        }
    }

    // ---- empty
    Column {
        objectName: "emptyState"
        visible: tsm.empty
        anchors.centerIn: parent
        spacing: 18
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "No active transfers"
            font.family: AppTheme.theme.fontFamily
            font.pixelSize: 18
            font.weight: Font.Bold
            color: AppTheme.theme.textSecondary
        }
        ActionButton {
            objectName: "backToMainMenu"
            anchors.horizontalCenter: parent.horizontalCenter
            icon: "home"
            label: "BACK TO MAIN MENU"
            style: "filled"
            onTap: screen.closeAll()
        }
    }

    Component {
        id: buttonsComponent
        Column {
            spacing: 10
            property real paneWidth: 340
            Repeater {
                model: {
                    const rows = []
                    for (const b of screen.summary.buttons || []) {
                        while (rows.length <= b.row) rows.push([])
                        rows[b.row].push(b)
                    }
                    return rows
                }
                Row {
                    spacing: 10
                    property var buttons: modelData
                    Repeater {
                        model: parent.buttons
                        ActionButton {
                            objectName: "button_" + modelData.action
                            width: (paneWidth - 10 * (parent.buttons.length - 1)) / parent.buttons.length
                            label: modelData.label
                            icon: modelData.icon
                            color: AppTheme.theme.resolve(modelData.color)
                            style: modelData.style
                            fontSize: 13.5
                            onTap: screen.runAction(modelData.action)
                        }
                    }
                }
            }
        }
    }

    // ---- two panes (only the layout in use exists: a column lays out every row)
    Loader {
        active: screen.wide && !tsm.empty
        anchors.top: appBar.bottom
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(1040, parent.width - 32)
        sourceComponent: twoPanesComponent
    }
    Component {
        id: twoPanesComponent
    Item {
        id: twoPanes
        objectName: "twoPanes"

        GlassContainer {
            id: leftPane
            objectName: "summaryPane"
            // Anchored, so that a right-to-left layout puts it on the right.
            anchors.left: parent.left
            width: 340
            height: parent.height
            padding: 0
            Flickable {
                anchors.fill: parent
                anchors.margins: 18
                // The clip edge leaves room above the ring for its glow.
                anchors.topMargin: 2
                contentHeight: Math.max(height, leftContent.implicitHeight)
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                Item {
                    id: leftContent
                    width: parent.width
                    height: Math.max(parent.height, implicitHeight)
                    implicitHeight: summaryWide.implicitHeight + 24 + wideButtons.implicitHeight
                    TransferSummaryPane {
                        id: summaryWide
                        width: parent.width
                        topPadding: 16
                        summary: screen.summary
                        complete: tsm.complete
                        ringDiameter: 140
                    }
                    Loader {
                        id: wideButtons
                        anchors.bottom: parent.bottom
                        width: parent.width
                        sourceComponent: buttonsComponent
                        onLoaded: item.paneWidth = Qt.binding(() => width)
                    }
                }
            }
        }
        GlassContainer {
            objectName: "listPane"
            anchors.left: leftPane.right
            anchors.leftMargin: 18
            anchors.right: parent.right
            height: parent.height
            padding: 18
            TransferFileList {
                width: parent.width
                height: parent.height
                model: tsm
                fillPane: true
                windowWidth: screen.width
                onOpenRequested: (id, force) => screen.openFile(id, force)
                onGalleryRequested: screen.handleOpen(tsm.openGallery())
                onShowInFolderRequested: id => screen.said(tsm.showInFolder(id), tsm.cannotOpenFolderText)
            }
        }
    }

    }

    // ---- one column
    Loader {
        active: !screen.wide && !tsm.empty
        anchors.top: appBar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        sourceComponent: oneColumnComponent
    }
    Component {
        id: oneColumnComponent
    // One scrolling column: the summary and the list's header above the rows,
    // the buttons below; only the rows on screen exist.
    ListView {
        id: oneColumn
        objectName: "oneColumn"
        readonly property real columnWidth: Math.min(520, width - 32)
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        // The header grows and shrinks as the batch runs or is replaced; the
        // view does not always follow it, which slid the summary under the app
        // bar. At its top, the view stays at its top.
        property bool _atTop: true
        onContentYChanged: _atTop = contentY <= originY + 0.5
        onOriginYChanged: if (_atTop) contentY = originY
        model: tsm.rows
        spacing: 10
        cacheBuffer: 400
        reuseItems: true
        header: Column {
            width: oneColumn.width
            spacing: 16
            bottomPadding: 12
            GlassContainer {
                x: (oneColumn.width - width) / 2
                width: oneColumn.columnWidth
                height: summaryNarrow.implicitHeight + 36
                padding: 18
                TransferSummaryPane {
                    id: summaryNarrow
                    width: parent.width
                    summary: screen.summary
                    complete: tsm.complete
                    ringDiameter: 136
                }
            }
            TransferFileList {
                x: (oneColumn.width - width) / 2
                width: oneColumn.columnWidth
                model: tsm
                headerOnly: true
                onGalleryRequested: screen.handleOpen(tsm.openGallery())
            }
        }
        // The same row the two-pane list shows: its roles come from the model.
        delegate: TransferFileRow {
            x: (oneColumn.width - width) / 2
            width: oneColumn.columnWidth
            windowWidth: screen.width
            onOpenRequested: (id, force) => screen.openFile(id, force)
            onShowInFolderRequested: id => screen.said(tsm.showInFolder(id), tsm.cannotOpenFolderText)
            onTogglePauseRequested: id => tsm.togglePauseFile(id)
            onCancelRequested: id => tsm.cancelFile(id)
        }
        footer: Item {
            width: oneColumn.width
            height: footerButtons.height + 40
            Loader {
                id: footerButtons
                y: 16
                x: (oneColumn.width - width) / 2
                width: oneColumn.columnWidth
                sourceComponent: buttonsComponent
                onLoaded: item.paneWidth = Qt.binding(() => width)
            }
        }
    }
    }
}
