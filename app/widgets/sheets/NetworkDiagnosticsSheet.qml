import QtQuick
import QtQuick.Controls
import Flurbeam.Ui
import Flurbeam.Sheets

// The network help sheet: the Wi-Fi state and the LAN address (which it can
// copy), shortcuts to the hotspot and Wi-Fi settings, and three steps to get
// two devices connected. Redraws with every change of the device state.
KitSheet {
    id: sheet
    objectName: "networkDiagnosticsSheet"

    property var deviceProvider
    readonly property var l10n: Localization.localizations
    readonly property bool hasLanIp: deviceProvider ? deviceProvider.hasLanIp : false
    readonly property string localIp: deviceProvider && deviceProvider.localIp ? deviceProvider.localIp : ""
    readonly property bool wifiEnabled: deviceProvider && deviceProvider.directStatus
                                        ? deviceProvider.directStatus.wifiEnabled === true : false
    readonly property color tone: NetworkStatusText.pillColor(hasLanIp)
    readonly property color blue: AppTheme.theme.primaryText // texts and icons
    readonly property bool dark: AppTheme.theme.isDark
    // Milliseconds between asking for a settings page and refreshing the state.
    property int refreshDelayMs: 600

    maxHeightFraction: 0.82
    cornerRadius: 32
    fillOpacity: 0.96
    fill: dark ? "#1C2029" : "#FFFFFF"
    handleSize: Qt.size(44, 5)
    blurBehind: true
    blurSigma: 20

    function copyAddress() {
        Sheets.copyToClipboard(localIp) // the bare address, without direction marks
        SnackBars.replaceCurrent("IP address copied!", 1000)
    }

    // Opens a settings page, then refreshes the state 600 ms later whether it opened or not.
    function launchSettings(hotspot) {
        const done = function(ok) {
            // The provider opens the desktop's own network settings where there are no
            // Windows settings pages; false means none was found.
            if (!ok)
                SnackBars.show("No network settings found on this computer. Open your desktop's network settings to connect.")
            refreshTimer.restart()
        }
        if (!deviceProvider) {
            done(false)
            return
        }
        if (hotspot)
            deviceProvider.openHotspotSettings(done)
        else
            deviceProvider.openWifiSettings(done)
    }

    Timer {
        id: refreshTimer
        objectName: "refreshTimer"
        interval: sheet.refreshDelayMs
        onTriggered: if (sheet.deviceProvider) sheet.deviceProvider.refreshNetworkStatus(true)
    }

    Flickable {
        id: scroller
        objectName: "sheetScroller"
        ScrollBar.vertical: KitScrollBar { objectName: "sheetScrollBar" }
        width: parent.width
        height: Math.min(content.implicitHeight + 24, sheet.windowHeight * sheet.maxHeightFraction - sheet.topPadding)
        contentHeight: content.implicitHeight + 24
        boundsBehavior: Flickable.DragAndOvershootBounds
        clip: true

        Column {
            id: content
            x: 20
            width: scroller.width - 40
            spacing: 16

            // Header.
            Item {
                width: parent.width
                height: Math.max(48, headerTexts.implicitHeight)
                Rectangle {
                    id: headerIcon
                    width: 48; height: 48; radius: 24
                    anchors.left: parent.left
                    anchors.verticalCenter: parent.verticalCenter
                    color: Qt.rgba(sheet.tone.r, sheet.tone.g, sheet.tone.b, 0.14)
                    SheetIcon {
                        objectName: "headerIcon"
                        property string icon: name
                        anchors.centerIn: parent
                        name: sheet.hasLanIp ? "wifi" : "wifi_off"
                        size: 26
                        color: sheet.tone
                    }
                }
                Column {
                    id: headerTexts
                    anchors.left: headerIcon.right
                    anchors.leftMargin: 14
                    anchors.right: closeButton.left
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2
                    SheetText {
                        objectName: "diagnosticsTitle"
                        width: parent.width
                        text: NetworkStatusText.sheetTitle(sheet.l10n)
                        size: 19
                        weight: Font.ExtraBold
                        horizontalAlignment: Text.AlignLeft
                    }
                    SheetText {
                        objectName: "diagnosticsSubtitle"
                        width: parent.width
                        text: NetworkStatusText.subtitle(sheet.hasLanIp)
                        size: 13
                        wrapMode: Text.Wrap
                        color: AppTheme.theme.textSecondary
                        horizontalAlignment: Text.AlignLeft
                    }
                }
                BouncingCard {
                    id: closeButton
                    objectName: "diagnosticsClose"
                    width: 36; height: 36
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    onTap: sheet.close()
                    Rectangle {
                        anchors.fill: parent
                        radius: 18
                        color: AppTheme.theme.subtleFill
                        SheetIcon { anchors.centerIn: parent; name: "close"; size: 18; color: AppTheme.theme.textSecondary }
                    }
                }
            }

            // Status panel.
            GlassContainer {
                width: parent.width
                height: statusColumn.implicitHeight + 2 * padding
                padding: 16
                borderRadius: 20
                Column {
                    id: statusColumn
                    width: parent.width
                    spacing: 14
                    Flow {
                        width: parent.width
                        spacing: 10
                        Row {
                            spacing: 10
                            height: 30
                            Rectangle {
                                objectName: "statusDot"
                                width: 10; height: 10; radius: 5
                                anchors.verticalCenter: parent.verticalCenter
                                color: sheet.tone
                            }
                            SheetText {
                                objectName: "statusLine"
                                anchors.verticalCenter: parent.verticalCenter
                                text: NetworkStatusText.statusLine(sheet.l10n, sheet.hasLanIp, sheet.wifiEnabled)
                                size: 14
                                weight: Font.Bold
                            }
                        }
                        BouncingCard {
                            objectName: "addressChip"
                            visible: sheet.hasLanIp && sheet.localIp !== ""
                            width: chipRow.implicitWidth + 20
                            height: 30
                            onTap: sheet.copyAddress()
                            Rectangle {
                                anchors.fill: parent
                                radius: 15
                                color: Qt.rgba(0.17, 0.31, 0.93, 0.12)
                                border.color: Qt.rgba(0.17, 0.31, 0.93, 0.45)
                                Row {
                                    id: chipRow
                                    anchors.centerIn: parent
                                    spacing: 6
                                    SheetText {
                                        objectName: "addressText"
                                        text: NetworkStatusText.shownAddress(sheet.localIp)
                                        size: 13
                                        weight: Font.Bold
                                        color: sheet.blue
                                    }
                                    SheetIcon { name: "copy"; size: 14; color: sheet.blue; anchors.verticalCenter: parent.verticalCenter }
                                }
                            }
                        }
                    }
                    Row {
                        width: parent.width
                        spacing: 12
                        Repeater {
                            model: [ { hotspot: true, label: "Open Hotspot", icon: "hotspot", name: "openHotspot" },
                                     { hotspot: false, label: "Open Wi-Fi", icon: "wifi", name: "openWifi" } ]
                            BouncingCard {
                                required property var modelData
                                objectName: modelData.name
                                width: (statusColumn.width - 12) / 2
                                height: 44
                                onTap: sheet.launchSettings(modelData.hotspot)
                                Rectangle {
                                    anchors.fill: parent
                                    radius: 14
                                    color: modelData.hotspot ? "#FF9F1C" : AppTheme.theme.subtleFill
                                    border.color: modelData.hotspot ? AppTheme.theme.ink : AppTheme.theme.subtleBorder
                                    border.width: modelData.hotspot ? 1.6 : 1.2
                                    Row {
                                        anchors.centerIn: parent
                                        spacing: 6
                                        width: Math.min(implicitWidth, parent.width - 16)
                                        SheetIcon {
                                            id: buttonIcon
                                            name: modelData.icon
                                            size: 18
                                            anchors.verticalCenter: parent.verticalCenter
                                            color: modelData.hotspot ? "black" : AppTheme.theme.textPrimary
                                        }
                                        SheetText {
                                            width: Math.min(implicitWidth, parent.parent.width - 40)
                                            anchors.verticalCenter: parent.verticalCenter
                                            text: modelData.label
                                            size: 14
                                            weight: Font.Bold
                                            fontSizeMode: Text.HorizontalFit
                                            minimumPixelSize: 9
                                            maximumLineCount: 1
                                            color: modelData.hotspot ? "black" : AppTheme.theme.textPrimary
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }

            // The three steps.
            Repeater {
                model: [
                    { icon: "hotspot", title: "1. Connect via Wi-Fi or Personal Hotspot",
                      body: "Use the same Wi-Fi network, or turn on Personal Hotspot on one phone and connect the other phone's Wi-Fi to it." },
                    { icon: "swap", title: "2. Open Send & Receive",
                      body: "Tap Receive on one device and Send on the other — they will link automatically once on the same Hotspot or Wi-Fi." },
                    { icon: "qr_scanner", title: "3. Or connect with QR / IP",
                      body: "Tap QR Code on the receiver and scan it from the sender, or enter the receiver IP manually." }
                ]
                Rectangle {
                    required property var modelData
                    required property int index
                    objectName: "step" + (index + 1)
                    width: content.width
                    height: stepText.implicitHeight + 28
                    radius: 18
                    color: AppTheme.theme.subtleFill
                    border.color: AppTheme.theme.subtleBorder
                    Rectangle {
                        id: stepIcon
                        x: LayoutMirroring.enabled ? parent.width - width - 14 : 14
                        y: 14
                        width: 38; height: 38; radius: 12
                        color: Qt.rgba(0.17, 0.31, 0.93, 0.14)
                        SheetIcon { anchors.centerIn: parent; name: modelData.icon; size: 20; color: sheet.blue }
                    }
                    Column {
                        id: stepText
                        anchors.left: stepIcon.right
                        anchors.leftMargin: 12
                        anchors.right: parent.right
                        anchors.rightMargin: 14
                        y: 14
                        spacing: 4
                        SheetText {
                            width: parent.width
                            text: modelData.title
                            size: 14
                            weight: Font.Bold
                            wrapMode: Text.Wrap
                            horizontalAlignment: Text.AlignLeft
                        }
                        SheetText {
                            width: parent.width
                            text: modelData.body
                            size: 12.5
                            wrapMode: Text.Wrap
                            color: AppTheme.theme.textSecondary
                            horizontalAlignment: Text.AlignLeft
                        }
                    }
                }
            }

            BouncingCard {
                objectName: "gotIt"
                width: parent.width
                height: 48
                onTap: sheet.close()
                Rectangle {
                    anchors.fill: parent
                    radius: 14
                    gradient: Gradient {
                        orientation: Gradient.Horizontal
                        GradientStop { position: 0; color: "#2B50EC" }
                        GradientStop { position: 1; color: "#5B7CFF" }
                    }
                    SheetText { anchors.centerIn: parent; text: "Got It"; size: 15; weight: Font.Bold; color: "white" }
                }
            }
        }
    }
}
