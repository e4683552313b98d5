import QtQuick
import QtQuick.Controls
import Qt.labs.platform as Platform
import Flurbeam.Ui
import Flurbeam.Sheets
import Flurbeam.Portal
import Flurbeam.Media
import Flurbeam.Screens

// The main screen ("/home"): the ready state with the recent files, SEND and
// RECEIVE; the busy state with the radar, the selection, the receive card and
// the device cards; over both the edge-portal dock, the ghost card, the air
// aura and the drop overlay; under both the running transfer.
FocusScope {
    id: screen
    objectName: "homeScreen"

    // Files named on the command line: the first selection.
    property var initialFiles: []
    property var deviceProvider: ScreenServices.deviceProvider()
    property var transferProvider: ScreenServices.transferProvider()
    property var localeProvider: ScreenServices.localeProvider()
    // The app's one air-gesture service (camera, View & Grab).
    property var airGestureService: ScreenServices.airGestureService()

    readonly property alias controller: home
    readonly property bool busy: advertising || discovering
    readonly property bool advertising: deviceProvider ? deviceProvider.isAdvertising : false
    readonly property bool discovering: deviceProvider ? deviceProvider.isDiscovering : false
    readonly property var devices: deviceProvider ? deviceProvider.nearbyDevices : []
    readonly property bool rtl: LayoutMirroring.enabled
    property bool isDragOverWindow: false
    property bool searchCardExpanded: false
    property bool pickAppends: false
    property var connectingResult: null
    // Shown and not minimised: the in-app camera runs only then.
    readonly property bool appVisible: {
        const state = Qt.application.state
        if (state === Qt.ApplicationHidden || state === Qt.ApplicationSuspended)
            return false
        const w = screen.Window.window
        return !w || (w.visible && w.visibility !== Window.Minimized)
    }

    function t(key) { return Localization.localizations ? Localization.localizations[key] : "" }
    function snack(text, kind, ms) { SnackBars.show(text, ms === undefined ? 4000 : ms, kind || "info") }
    function push(route) { ScreenServices.pushRoute(route) }

    focus: true
    LayoutMirroring.childrenInherit: true

    HomeController {
        id: home
        Component.onCompleted: portalDrag.rightToLeft = Qt.binding(function () { return screen.rtl })
        deviceProvider: screen.deviceProvider
        transferProvider: screen.transferProvider
        airGestureService: screen.airGestureService
        onConnectingStarted: (name, direct) => screen.showConnectingSheet(name, direct)
        onConnectingFinished: (ok) => screen.closeConnectingSheet()
        onTransferScreenRequested: screen.push("/transfer")
        onSnackBarRequested: (text, kind, ms) => screen.snack(text, kind, ms)
        onDeviceGone: (name) => {
            const l10n = Localization.localizations
            screen.snack(l10n ? l10n.homeDeviceGone(name) : name + " is no longer nearby.", "error", 4000)
        }
        localizations: Localization.localizations
    }
    Component.onCompleted: Qt.callLater(function () {
        home.start(screen.initialFiles || [])
        started = true
        takeHandedOverFiles()
    })
    // home.start() has taken the first selection: files handed over by a
    // later start come after it.
    property bool started: false
    // Files a later start of the program handed over become the selection as
    // a desktop drop's do; names that name no file (from any start) are told.
    function takeHandedOverFiles() {
        if (!started)
            return
        const given = ScreenServices.takeHandedOverFiles()
        const files = given.files || []
        const missing = given.missing || []
        if (files.length > 0)
            confirmLeaveReceive(function () { home.setSelection(files) })
        const l10n = Localization.localizations
        if (missing.length > 0 && l10n)
            SnackBars.show(l10n.homeFilesNotFound(missing), 10000, "error")
    }

    // Shown first or back from a pushed screen (received files, transfer):
    // the keyboard is the screen's again, and the recents may have changed.
    StackView.onActivated: {
        forceActiveFocus()
        home.loadRecentFiles()
    }
    Connections {
        target: ScreenServices
        function onClosedToMainMenu() { home.closedToMainMenu() }
        function onLaunchFilesHandedOver() { screen.takeHandedOverFiles() }
    }

    // The air flow's inputs; the device state reaches it through the controller.
    Binding { target: home.air; property: "appVisible"; value: screen.appVisible }
    Binding { target: home.air; property: "qrSheetOpen"; value: Sheets.qrSheetOpen }
    Binding {
        target: home.air; property: "transferScreenVisible"
        value: screen.transferProvider ? screen.transferProvider.transferScreenVisible : false
    }
    // A View & Grab capture waits for the end of an arriving batch.
    Binding {
        target: home.air; property: "incomingBatchActive"
        value: screen.transferProvider ? (screen.transferProvider.isIncomingBatch && screen.transferProvider.hasActiveBatch) : false
    }
    Connections {
        target: home.air
        function onSnackBarRequested(text, ms) { screen.snack(text, "info", ms) }
    }

    // Ctrl+O / Meta+O pick files; Escape leaves the busy state.
    // Only while this screen is the one on top: a page under another keeps
    // its shortcuts live.
    Shortcut {
        sequences: ["Ctrl+O", "Meta+O"]
        enabled: screen.visible && (!screen.StackView.view || screen.StackView.status === StackView.Active)
        onActivated: screen.handleSend()
    }
    Keys.onEscapePressed: {
        if (screen.busy)
            screen.leaveBusy(false)
    }

    function handleSend() {
        if (deviceProvider)
            deviceProvider.boostWarmDiscovery()
        pickAppends = false
        fileDialog.open()
    }
    function pickAdditionalFiles() {
        pickAppends = true
        fileDialog.open()
    }
    // Leaving receive mode while a batch arrives asks first.
    function confirmLeaveReceive(then) {
        if (advertising && transferProvider && transferProvider.isIncomingBatch && transferProvider.hasActiveBatch) {
            Overlays.open(confirmDialog, screen, { objectName: "leaveReceiveDialog", destructive: true,
                                                   text: "Files are arriving. Stop receiving and cancel them?",
                                                   yesText: "Stop receiving", noText: "Keep receiving" }).then(function (ok) {
                if (ok === true) {
                    // The senders are told why, not just cut off.
                    transferProvider.stopReceiving()
                    then()
                }
            })
            return
        }
        then()
    }
    // A recent file's send; a gone file does nothing.
    function sendRecent(path) {
        if (home.canSendRecent(path))
            confirmLeaveReceive(function () { home.sendRecent(path) })
    }
    function leaveBusy(fromBackButton) {
        confirmLeaveReceive(function () {
            home.stopAll()
            if (fromBackButton)
                searchCardExpanded = false
        })
    }
    function showConnectingSheet(name, direct) {
        connectingResult = Overlays.open(connectingSheet, screen, { deviceName: name, directLink: direct, cancelText: t("homeCancel") })
        connectingResult.then(function (value) {
            // Cancelled by the user (the controller closes it with true).
            if (value === false)
                home.cancelConnecting()
        })
    }
    // Closes only its own sheet, never whatever is on top.
    function closeConnectingSheet() {
        if (connectingResult && connectingResult.overlay && connectingResult.overlay.finish)
            connectingResult.overlay.finish(true)
        connectingResult = null
    }
    function showLanguageDialog() {
        Overlays.open(languageDialog, screen, { localeProvider: localeProvider, options: home.languageOptions(), title: t("homeAppLanguage") })
    }
    function showReceiverQr() {
        Overlays.open(qrSheet, screen, { deviceProvider: deviceProvider, controller: home,
                                         title: t("homeScanToConnect"), copiedText: t("homeIpCopied") })
    }
    function showManualIpDialog() {
        Overlays.open(ipDialog, screen, { title: t("homeConnectByIp"), cancelText: t("homeCancel") }).then(function (typed) {
            if (typed === null || typed === undefined)
                return
            const text = String(typed).trim()
            if (text === "" || !deviceProvider)
                return
            deviceProvider.connectByIp(text, function (ok) {
                if (!ok)
                    screen.snack("Could not reach device at " + text, "error", 4000)
            })
        })
    }
    function handleScanQr() {
        Sheets.showQrScanner(screen).then(function (text) {
            if (text)
                screen.connectScanned(String(text))
        })
    }
    // A scanned pairing text. Joining the hotspot it names and sending to
    // the device it reaches are both asked first.
    function connectScanned(text) {
        if (!deviceProvider)
            return
        screen.snack("Connecting...", "info", 2000)
        deviceProvider.connectFromQr(text, function (device) {
            if (!device) {
                screen.snack("Could not reach device. Ensure Wi-Fi is ON (or re-open QR on receiver if your router isolates Ethernet & Wi-Fi).",
                             "error", 4000)
                return
            }
            const name = device.displayName !== undefined ? device.displayName : device.name
            if (home.selectedFiles.length > 0) {
                Overlays.open(confirmDialog, screen, { objectName: "confirmSendDialog", text: "Send the selected files to " + name + "?",
                                                       yesText: "Send", noText: "Cancel" }).then(function (ok) {
                    if (ok === true)
                        home.initiateTransfer(device, [])
                })
            } else {
                screen.snack("Connected to " + name + "! Choose files to send.", "success", 4000)
                screen.handleSend()
            }
        }, function (question) {
            // The shown name keeps its own direction inside any sentence;
            // it is not broken at its hyphens.
            const network = String(question.shownNetworkName).replace(/-/g, "\u2011")
            Overlays.open(confirmDialog, screen, { objectName: "joinHotspotDialog",
                                                   text: "Join the Wi-Fi network " + network + "? This computer leaves its current network to reach the receiver.",
                                                   yesText: "Join", noText: "Cancel" }).then(function (ok) {
                question.answer(ok === true)
            })
        })
    }
    function launchConnectionSettings(hotspot) {
        if (!deviceProvider)
            return
        const after = function () { refreshTimer.restart() }
        if (hotspot)
            deviceProvider.openHotspotSettings(after)
        else
            deviceProvider.openWifiSettings(after)
    }
    Timer {
        id: refreshTimer
        interval: 500
        onTriggered: if (screen.deviceProvider) screen.deviceProvider.refreshNetworkStatus(true)
    }

    // The persistent error bar; only the no-network error hides itself.
    Connections {
        target: screen.deviceProvider
        function onChanged() {
            Qt.callLater(screen.showErrorIfNeeded)
            Qt.callLater(screen.showAirGrabNotice)
        }
    }
    // A grab that could not be staged (no paired device) says why, once.
    function showAirGrabNotice() {
        const notice = deviceProvider ? deviceProvider.airGrabNotice : ""
        if (!notice)
            return
        deviceProvider.clearAirGrabNotice()
        screen.snack(notice, "info", 4000)
    }
    // The bar showing a provider error (0: none). It goes when it is closed
    // for any reason; the no-network error also goes once a network is ready.
    property int errorSnackId: 0
    property bool errorSnackIsNoNetwork: false
    readonly property bool errorSnackVisible: errorSnackId !== 0 && SnackBars.currentId === errorSnackId
    function showErrorIfNeeded() {
        if (!deviceProvider)
            return
        if (deviceProvider.hasAnyNetworkReady && errorSnackVisible && errorSnackIsNoNetwork) {
            SnackBars.dismiss(errorSnackId)
            errorSnackId = 0
        }
        const message = deviceProvider.errorMessage
        if (message && message !== "") {
            const noNetwork = deviceProvider.errorIsNoNetwork === true
            deviceProvider.clearError()
            SnackBars.hideCurrent()
            errorSnackIsNoNetwork = noNetwork
            errorSnackId = SnackBars.showWithAction(message, "FIX", function () {
                DesktopActions.openAppSettings()
            }, 0, "error")
        }
    }

    // The desktop's own dialog where the platform has one, else Qt's widget
    // dialog (the app runs a QApplication): both pick several files at once.
    Platform.FileDialog {
        id: fileDialog
        objectName: "homeFileDialog"
        title: "Choose files to share"
        fileMode: Platform.FileDialog.OpenFiles
        folder: Platform.StandardPaths.writableLocation(Platform.StandardPaths.HomeLocation)
        onAccepted: home.pickedFiles(files, screen.pickAppends)
    }

    // What stands still, drawn once into one picture while busy: each step of
    // the radar (kept out of it, over it) and of the dock then draws that
    // picture and the moving parts instead of the paper, every card and every
    // text again. The picture is drawn anew only when something in it changes;
    // while everything in it moves (the busy state fading in, the content
    // scrolling) it is drawn directly instead.
    Item {
        id: still
        objectName: "homeStill"
        anchors.fill: parent
        layer.enabled: screen.busy && busyState.opacity === 1 && !content.moving

        AmbientBackground { anchors.fill: parent }

        // Files from the desktop, in both states.
        DropArea {
            id: desktopDrop
            objectName: "desktopDrop"
            anchors.fill: parent
            keys: ["text/uri-list"]
            onEntered: (drag) => { screen.isDragOverWindow = drag.hasUrls }
            onExited: screen.isDragOverWindow = false
            onDropped: (drop) => {
                screen.isDragOverWindow = false
                if (!drop.hasUrls)
                    return
                const urls = drop.urls
                screen.confirmLeaveReceive(function () {
                    const left = home.dropUrls(urls)
                    if (left > 0)
                        screen.snack("Folders left out: " + left + ". Only files can be shared.", "info", 4000)
                })
                drop.accept()
            }
        }

        // Content: header, then the state, centred, at most 600 wide.
        Flickable {
            id: content
            objectName: "homeContent"
            anchors.fill: parent
            // The running transfer's bar takes room at the bottom: what was shown
            // there moves up above it rather than being cut off by it.
            readonly property real barRoom: (bottomBar.visible ? bottomBar.height + 16 : 0)
                                            + (incompleteBar.visible ? incompleteBar.height + 16 : 0)
            property real _roomTaken: 0
            anchors.bottomMargin: barRoom
            onBarRoomChanged: Qt.callLater(content._makeRoom)
            function _makeRoom() {
                const grown = barRoom - _roomTaken
                _roomTaken = barRoom
                contentY = Math.max(0, Math.min(contentY + Math.max(0, grown), contentHeight - height))
            }
            contentHeight: column.height + 32
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            Column {
                id: column
                width: Math.min(600, screen.width - 32)
                x: (screen.width - width) / 2
                y: 16
                spacing: 18

                HomeHeader {
                    id: header
                    objectName: "homeHeader"
                    width: parent.width
                    busy: screen.busy
                    displayName: screen.deviceProvider ? screen.deviceProvider.displayName : ""
                    paired: screen.deviceProvider ? screen.deviceProvider.hasPairedNearbyDevice : false
                    onBackTapped: screen.leaveBusy(true)
                    onLanguageTapped: screen.showLanguageDialog()
                    onPairingTapped: Sheets.showPairedDevices(screen, screen.deviceProvider, home.airGrabSwitch)
                    onSettingsTapped: screen.push("/settings")
                }

                // Room for the air pill or banner, which stand under the header.
                Item {
                    objectName: "airBannerRoom"
                    width: parent.width
                    height: home.air.pillVisible || home.air.bannerVisible ? 28 : 0
                    visible: height > 0
                    Behavior on height { NumberAnimation { duration: 260; easing.type: Easing.OutCubic } }
                }

                Item {
                    id: stateBox
                    width: parent.width
                    height: screen.busy ? busyState.height : readyState.height
                    Behavior on height { NumberAnimation { duration: 350; easing.type: Easing.OutCubic } }

                    Column {
                        id: readyState
                        objectName: "readyState"
                        width: parent.width
                        spacing: 18
                        opacity: screen.busy ? 0 : 1
                        visible: opacity > 0
                        Behavior on opacity { NumberAnimation { duration: 350; easing.type: screen.busy ? Easing.InCubic : Easing.OutCubic } }

                        RecentFilesRow {
                            width: parent.width
                            items: home.recentItems
                            backdrop: screen
                            onReceivedFilesRequested: screen.push("/received_files")
                            onSendRequested: (path) => screen.sendRecent(path)
                        }
                        MainButton {
                            objectName: "sendButton"
                            width: parent.width
                            title: screen.t("homeSend")
                            subtitle: screen.t("homeSendSubtitle")
                            icon: "arrow_upward"
                            from: "#2B50EC"; to: "#3E68FF"
                            onTap: screen.handleSend()
                        }
                        MainButton {
                            objectName: "receiveButton"
                            width: parent.width
                            title: screen.t("homeReceive")
                            subtitle: screen.t("homeReceiveSubtitle")
                            icon: "arrow_downward"
                            from: "#159960"; to: "#1DB574"
                            onTap: home.toggleReceive()
                        }
                        NetworkStatusPill {
                            anchors.horizontalCenter: parent.horizontalCenter
                            deviceProvider: screen.deviceProvider
                        }
                    }

                    Column {
                        id: busyState
                        objectName: "busyState"
                        width: parent.width
                        spacing: 16
                        opacity: screen.busy ? 1 : 0
                        visible: opacity > 0
                        Behavior on opacity { NumberAnimation { duration: 350; easing.type: screen.busy ? Easing.OutCubic : Easing.InCubic } }

                        // Room for the radar, drawn over the still picture.
                        Item {
                            id: radarSlot
                            anchors.horizontalCenter: parent.horizontalCenter
                            width: radar.implicitWidth
                            height: radar.implicitHeight
                        }
                        DraggableFileToken {
                            id: fileToken
                            objectName: "fileToken"
                            width: parent.width
                            visible: screen.discovering && home.selectedFiles.length > 0
                            files: home.selectedFiles
                            isGrabbed: screen.deviceProvider ? screen.deviceProvider.outgoingAirToken !== "" : false
                            isHandDetected: home.air.handDetected
                            onClearRequested: home.clearSelection()
                            onAddMoreRequested: screen.pickAdditionalFiles()
                            onRemoveFileRequested: (file) => home.removeFile(file)
                            onDragUpdate: (position, fileName) => home.portalDrag.dragUpdate(position, Qt.size(screen.width, screen.height), fileName)
                        }
                        EdgePortalHint {
                            width: parent.width
                            rtl: screen.rtl
                            visible: fileToken.visible && home.portalDrag.showEdgePortalHint && screen.devices.length > 0
                            onCloseRequested: home.portalDrag.dismissHint()
                        }
                        ActionButton {
                            objectName: "addFilesButton"
                            width: parent.width
                            visible: screen.discovering && home.selectedFiles.length === 0
                            style: "filled"
                            icon: "add_photo_alternate"
                            label: screen.t("homeSendSubtitle")
                            onTap: screen.pickAdditionalFiles()
                        }
                        ReceiveCard {
                            objectName: "receiveCard"
                            width: parent.width
                            visible: screen.advertising
                            deviceProvider: screen.deviceProvider
                            onQrRequested: screen.showReceiverQr()
                            onHotspotRequested: (hotspot) => screen.launchConnectionSettings(hotspot)
                        }
                        Column {
                            width: parent.width
                            spacing: 10
                            visible: screen.discovering && screen.devices.length > 0
                            Text {
                                objectName: "discoveredDevicesTitle"
                                width: parent.width
                                text: "DISCOVERED DEVICES"
                                font.family: AppTheme.theme.fontFamily
                                font.pixelSize: 12
                                font.weight: Font.ExtraBold
                                horizontalAlignment: Text.AlignLeft // mirrored in Arabic
                                font.letterSpacing: 1.1
                                color: AppTheme.theme.textSecondary
                            }
                            DeviceRow {
                                objectName: "deviceRow"
                                width: parent.width
                                devices: screen.devices
                                subtitleOf: function (deviceType) { return home.friendlySubtitle(deviceType) }
                                onDeviceTapped: (device) => home.initiateTransfer(device, [])
                                onFilesDropped: (device, files) => home.initiateTransfer(device, files)
                            }
                        }
                        HotspotGuideCard {
                            width: parent.width
                            visible: screen.discovering && screen.devices.length === 0 && !(screen.deviceProvider && screen.deviceProvider.hasLanIp)
                            onHotspotRequested: (hotspot) => screen.launchConnectionSettings(hotspot)
                        }
                        SearchCard {
                            objectName: "searchCard"
                            width: parent.width
                            visible: screen.discovering
                            expanded: screen.searchCardExpanded
                            title: screen.t("homeSearching")
                            scanText: screen.t("homeScanQr")
                            ipText: screen.t("homeConnectByIp")
                            showHotspotButtons: screen.devices.length === 0
                            onToggled: screen.searchCardExpanded = !screen.searchCardExpanded
                            onScanRequested: screen.handleScanQr()
                            onIpRequested: screen.showManualIpDialog()
                            onHotspotRequested: (hotspot) => screen.launchConnectionSettings(hotspot)
                        }
                    }
                }
            }
        }
    }

    // The radar where its room is in the content, clipped as the content is.
    Item {
        x: content.x
        y: content.y
        width: content.width
        height: content.height
        clip: true
        RadarWidget {
            id: radar
            objectName: "radar"
            x: column.x + stateBox.x + busyState.x + radarSlot.x - content.contentX
            y: column.y + stateBox.y + busyState.y + radarSlot.y - content.contentY
            opacity: busyState.opacity
            visible: busyState.visible
            isActive: screen.busy && busyState.visible
            statusText: screen.advertising ? screen.t("homeReadyStatus") : screen.t("homeSearching")
        }
    }

    // The running transfer.
    BottomTransferBar {
        id: bottomBar
        objectName: "bottomBar"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        visible: text !== ""
        text: home.bottomBarText
        progress: screen.transferProvider ? screen.transferProvider.batchProgress : 0
        onOpenRequested: screen.push("/transfer")
    }

    SegmentedEdgePortalDock {
        id: dock
        objectName: "edgeDock"
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.right: parent.right
        // A drag keeps the segments it started with, also when their devices have gone.
        visible: screen.discovering && (screen.devices.length > 0 || (dock.holding && dock.segmentCount > 0))
        devices: screen.devices
        dragging: fileToken.headerDragged || fileToken.draggedPath !== ""
        onHover: (device, penetration, y) => home.portalDrag.hover(device, penetration, y)
        onDrop: (device, files) => home.portalDrag.drop(device, files)
    }

    // Fed by the controller's incoming-portal flow (portal frames, live offers).
    PortalGhostCard {
        objectName: "ghostCard"
        anchors.fill: parent
        visible: home.ghost.visible
        title: home.ghost.title
        penetration: home.ghost.penetration
        verticalFraction: home.ghost.y
    }

    AirAura {
        anchors.fill: parent
        air: home.air
        // Under the header; pinned near the top once the header scrolls away.
        topInset: Math.max(8, column.y + header.height + 10 - content.contentY)
    }

    Rectangle {
        objectName: "dropOverlay"
        anchors.fill: parent
        visible: screen.isDragOverWindow
        color: Qt.rgba(0.12, 0.42, 0.95, 0.15)
        Rectangle {
            anchors.centerIn: parent
            width: 320; height: 180; radius: 24
            color: AppTheme.theme.surface
            border.color: AppTheme.theme.primary
            border.width: 2
            Column {
                anchors.centerIn: parent
                spacing: 8
                Icon { anchors.horizontalCenter: parent.horizontalCenter; name: "download"; size: 40; color: AppTheme.theme.primary }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "Drop files to share"
                    font.family: AppTheme.theme.fontFamily; font.pixelSize: 18; font.weight: Font.ExtraBold
                    color: AppTheme.theme.textPrimary
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "Release files to discover nearby devices"
                    font.family: AppTheme.theme.fontFamily; font.pixelSize: 13
                    color: AppTheme.theme.textSecondary
                }
            }
        }
    }

    Component {
        id: connectingSheet
        KitSheet {
            id: sheet
            objectName: "connectingSheet"
            property string deviceName: ""
            property bool directLink: false
            property string cancelText: "Cancel"
            closePolicy: Popup.NoAutoClose
            blurBehind: true
            Column {
                width: parent ? parent.width : 300
                spacing: 14
                padding: 24
                BusyIndicator { anchors.horizontalCenter: parent.horizontalCenter; running: true }
                Text {
                    textFormat: Text.PlainText
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: Localization.localizations ? Localization.localizations.transferConnecting(sheet.deviceName) : ""
                    font.family: AppTheme.theme.fontFamily; font.pixelSize: 17; font.weight: Font.Bold
                    color: AppTheme.theme.textPrimary
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: sheet.directLink
                    text: "Setting up direct Wi-Fi link… Tap \"Connect\" if Android asks."
                    font.family: AppTheme.theme.fontFamily; font.pixelSize: 13
                    color: AppTheme.theme.textSecondary
                }
                ActionButton {
                    objectName: "connectingCancel"
                    anchors.horizontalCenter: parent.horizontalCenter
                    style: "neutral"
                    label: sheet.cancelText
                    onTap: sheet.finish(false)
                }
            }
        }
    }

    Component {
        id: languageDialog
        LanguageDialog {}
    }

    Component {
        id: qrSheet
        ReceiverQrSheet {}
    }

    Component {
        id: ipDialog
        ManualIpDialog {}
    }

    Component {
        id: confirmDialog
        ConfirmDialog {}
    }

    // A batch that ended with files not transferred out of sight: stays
    // until closed or VIEW is taken, above the running transfer's bar.
    IncompleteBar {
        id: incompleteBar
        objectName: "incompleteBar"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: bottomBar.visible ? bottomBar.top : parent.bottom
        anchors.margins: 16
        visible: home.unseenFailureCount > 0 && !!Localization.localizations
        text: visible ? Localization.localizations.homeBatchIncomplete(home.unseenFailureCount) : ""
        actionText: screen.t("homeBatchIncompleteAction")
        dismissText: screen.t("homeBatchIncompleteDismiss")
        onViewRequested: home.viewUnseenFailure()
        onDismissRequested: home.dismissUnseenFailure()
    }
}
