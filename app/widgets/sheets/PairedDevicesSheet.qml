import QtQuick
import QtQuick.Controls
import Flurbeam.Ui
import Flurbeam.Sheets

// Pairing nearby devices for air grabs, and the View & Grab switch. Opening it
// starts a search, so the list fills while the sheet is up. Every change of
// the device state redraws it.
KitSheet {
    id: sheet
    objectName: "pairedDevicesSheet"

    // The shared DeviceProvider: nearbyDevices, pairedDevices, isDevicePaired,
    // isAdvertising, isDiscovering, startActiveDiscovery, refreshNetworkStatus,
    // pairDevice, unpairDevice.
    property var deviceProvider
    // The home screen's air-gesture service (an AirGrabSwitch).
    property QtObject airGestureService
    readonly property color blue: AppTheme.theme.primaryText // texts and icons
    readonly property bool dark: AppTheme.theme.isDark
    readonly property var nearby: deviceProvider ? deviceProvider.nearbyDevices : []
    readonly property var offline: {
        if (!deviceProvider)
            return []
        const ids = {}
        for (let i = 0; i < nearby.length; ++i)
            ids[nearby[i].id] = true
        return deviceProvider.pairedDevices.filter(function(p) { return !ids[p.id] })
    }

    maxHeightFraction: 0.85
    cornerRadius: 24
    fill: dark ? "#1C2029" : "#FFFFFF"
    handleSize: Qt.size(40, 4)

    function iconForType(type) {
        const t = (type || "").toLowerCase()
        return t === "windows" || t === "linux" || t === "macos" ? "laptop" : "phone"
    }
    function isPaired(id) { return deviceProvider ? deviceProvider.isDevicePaired(id) : false }
    function togglePairing(device) {
        if (isPaired(device.id))
            deviceProvider.unpairDevice(device.id)
        else
            deviceProvider.pairDevice(device)
    }
    // The first frame: refresh while receiving or discovering, else search.
    function firstFrame() {
        if (!deviceProvider)
            return
        if (deviceProvider.isAdvertising || deviceProvider.isDiscovering)
            deviceProvider.refreshNetworkStatus(true)
        else
            deviceProvider.startActiveDiscovery()
    }

    PairedDevicesSheetState {
        id: sheetState
        airGestureService: sheet.airGestureService
        Component.onCompleted: load()
    }
    Component.onCompleted: Qt.callLater(firstFrame)

    Item {
        width: parent.width
        height: header.height + 12 + scroller.height

        // Header.
        Item {
            id: header
            x: 20
            width: parent.width - 40
            height: 52
            Rectangle {
                id: headerTile
                width: 44; height: 44; radius: 14
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                color: Qt.rgba(0.17, 0.31, 0.93, 0.14)
                SheetIcon { anchors.centerIn: parent; name: "devices"; size: 24; color: sheet.blue }
            }
            Column {
                anchors.left: headerTile.right
                anchors.leftMargin: 12
                anchors.right: refresh.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                SheetText { width: parent.width; text: "Pair & Air Share"; size: 18; weight: Font.Bold; horizontalAlignment: Text.AlignLeft }
                SheetText {
                    width: parent.width
                    text: "Pair once to grab & drop photos automatically"
                    size: 12.5
                    color: AppTheme.theme.textSecondary
                    elide: Text.ElideRight
                    horizontalAlignment: Text.AlignLeft
                }
            }
            BouncingCard {
                id: refresh
                objectName: "searchNearby"
                width: 40; height: 40
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                onTap: if (sheet.deviceProvider) sheet.deviceProvider.startActiveDiscovery()
                HoverHandler { id: refreshHover }
                KitToolTip { objectName: "searchNearbyToolTip"; visible: refreshHover.hovered; text: "Search nearby" }
                Rectangle {
                    anchors.fill: parent
                    radius: 20
                    color: AppTheme.theme.subtleFill
                    SheetIcon { anchors.centerIn: parent; name: "refresh"; size: 20; color: AppTheme.theme.textPrimary }
                }
            }
        }

        Flickable {
            id: scroller
            objectName: "sheetScroller"
            ScrollBar.vertical: KitScrollBar { objectName: "sheetScrollBar" }
            y: header.height + 12
            width: parent.width
            height: Math.min(list.implicitHeight + 24, sheet.windowHeight * sheet.maxHeightFraction - sheet.topPadding - y)
            contentHeight: list.implicitHeight + 24
            clip: true

            Column {
                id: list
                x: 20
                width: scroller.width - 40
                spacing: 10

                // View & Grab card.
                Rectangle {
                    objectName: "viewAndGrabCard"
                    width: parent.width
                    height: grabColumn.implicitHeight + 28
                    radius: 20
                    border.color: Qt.rgba(0.17, 0.31, 0.93, 0.45)
                    border.width: 1.4
                    gradient: Gradient {
                        orientation: Gradient.Horizontal
                        GradientStop { position: 0; color: Qt.rgba(0.17, 0.31, 0.93, sheet.dark ? 0.28 : 0.14) }
                        GradientStop { position: 1; color: Qt.rgba(0.36, 0.49, 1, sheet.dark ? 0.14 : 0.06) }
                    }
                    Column {
                        id: grabColumn
                        x: 14; y: 14
                        width: parent.width - 28
                        spacing: 8
                        Item {
                            width: parent.width
                            height: Math.max(grabSwitch.implicitHeight, 32)
                            SheetIcon { id: handIcon; name: "hand"; size: 24; color: sheet.blue; anchors.left: parent.left; anchors.verticalCenter: parent.verticalCenter }
                            SheetText {
                                anchors.left: handIcon.right
                                anchors.leftMargin: 10
                                anchors.right: grabSwitch.left
                                anchors.verticalCenter: parent.verticalCenter
                                text: "View & Grab Outside App"
                                size: 15
                                weight: Font.Bold
                                horizontalAlignment: Text.AlignLeft
                            }
                            Switch {
                                id: grabSwitch
                                objectName: "viewAndGrabSwitch"
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                enabled: !sheetState.toggleBusy
                                checked: sheetState.backgroundAirGrabRunning
                                indicator: Rectangle {
                                    implicitWidth: 46
                                    implicitHeight: 26
                                    x: grabSwitch.leftPadding
                                    y: (grabSwitch.height - height) / 2
                                    radius: 13
                                    color: grabSwitch.checked ? sheet.blue : Qt.rgba(0.5, 0.5, 0.5, 0.35)
                                    opacity: grabSwitch.enabled ? 1 : 0.45
                                    Rectangle {
                                        x: grabSwitch.checked ? parent.width - width - 3 : 3
                                        y: 3
                                        width: 20; height: 20; radius: 10
                                        color: "white"
                                        Behavior on x { NumberAnimation { duration: 140 } }
                                    }
                                }
                                onToggled: {
                                    const wanted = checked
                                    // The switch mirrors the state; the change shows once it is done.
                                    checked = Qt.binding(function() { return sheetState.backgroundAirGrabRunning })
                                    sheetState.toggleBackgroundAirGrab(wanted)
                                }
                            }
                        }
                        SheetText {
                            width: parent.width
                            wrapMode: Text.Wrap
                            size: 12.5
                            color: AppTheme.theme.textSecondary
                            horizontalAlignment: Text.AlignLeft
                            text: "Keep Air Grab armed even when minimized to the system tray. Open any photo or window on your PC and close your fist to grab it for your paired device."
                        }
                        SheetText {
                            width: parent.width
                            wrapMode: Text.Wrap
                            size: 11.5
                            weight: Font.DemiBold
                            color: sheet.blue
                            horizontalAlignment: Text.AlignLeft
                            text: "Tip: You can also toggle this anytime from the Flurbeam taskbar tray icon."
                        }
                    }
                }

                SheetText {
                    objectName: "nearbyHeading"
                    width: parent.width
                    topPadding: 8
                    text: "NEARBY PAIRABLE DEVICES (" + sheet.nearby.length + ")"
                    size: 12
                    weight: Font.ExtraBold
                    font.letterSpacing: 0.6
                    color: AppTheme.theme.textSecondary
                    horizontalAlignment: Text.AlignLeft
                }

                Rectangle {
                    objectName: "searchingPanel"
                    visible: sheet.nearby.length === 0
                    width: parent.width
                    height: 56
                    radius: 16
                    color: AppTheme.theme.subtleFill
                    Row {
                        anchors.centerIn: parent
                        spacing: 10
                        BusyIndicator { width: 22; height: 22; running: parent.parent.visible; anchors.verticalCenter: parent.verticalCenter }
                        SheetText {
                            anchors.verticalCenter: parent.verticalCenter
                            text: "Searching for nearby Flurbeam devices on Wi-Fi / Direct..."
                            size: 12.5
                            color: AppTheme.theme.textSecondary
                        }
                    }
                }

                Repeater {
                    model: sheet.nearby
                    Rectangle {
                        id: tile
                        required property var modelData
                        readonly property bool paired: sheet.isPaired(modelData.id)
                        objectName: "nearby:" + modelData.id
                        width: list.width
                        height: 64
                        radius: 16
                        color: paired ? Qt.rgba(0.17, 0.31, 0.93, 0.10) : Qt.rgba(0.5, 0.5, 0.5, 0.08)
                        border.color: paired ? Qt.rgba(0.17, 0.31, 0.93, 0.35) : "transparent"
                        border.width: paired ? 1.2 : 0
                        SheetIcon {
                            id: tileIcon
                            // Anchored, so that it moves to the right when mirrored.
                            anchors.left: parent.left
                            anchors.leftMargin: 14
                            anchors.verticalCenter: parent.verticalCenter
                            name: sheet.iconForType(tile.modelData.deviceType)
                            size: 26
                            color: tile.paired ? sheet.blue : AppTheme.theme.textSecondary
                        }
                        Column {
                            anchors.left: tileIcon.right
                            anchors.leftMargin: 12
                            anchors.right: pairButton.left
                            anchors.rightMargin: 8
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 2
                            SheetText {
                                objectName: "nearbyName:" + tile.modelData.id
                                textFormat: Text.PlainText
                                width: parent.width
                                text: tile.modelData.displayName
                                size: 15
                                weight: Font.Bold
                                elide: Text.ElideRight
                                horizontalAlignment: Text.AlignLeft
                            }
                            SheetText {
                                objectName: "status:" + tile.modelData.id
                                width: parent.width
                                text: tile.paired ? "Paired • Ready for Air Grab" : "Nearby • Tap to pair"
                                size: 12
                                color: tile.paired ? sheet.blue : AppTheme.theme.textSecondary
                                horizontalAlignment: Text.AlignLeft
                            }
                        }
                        BouncingCard {
                            id: pairButton
                            objectName: "pair:" + tile.modelData.id
                            property string label: tile.paired ? "Paired" : "Pair"
                            anchors.right: parent.right
                            anchors.rightMargin: 12
                            anchors.verticalCenter: parent.verticalCenter
                            width: Math.max(72, pairLabel.implicitWidth + 28)
                            height: 36
                            onTap: sheet.togglePairing(tile.modelData)
                            Rectangle {
                                anchors.fill: parent
                                radius: 18
                                color: tile.paired ? Qt.rgba(0.17, 0.31, 0.93, 0.22) : Qt.rgba(0.5, 0.5, 0.5, 0.16)
                                SheetText {
                                    id: pairLabel
                                    anchors.centerIn: parent
                                    text: pairButton.label
                                    size: 13
                                    weight: Font.Bold
                                    color: tile.paired ? sheet.blue : AppTheme.theme.textPrimary
                                }
                            }
                        }
                    }
                }

                SheetText {
                    objectName: "offlineHeading"
                    visible: sheet.offline.length > 0
                    width: parent.width
                    topPadding: 8
                    text: "SAVED PAIRED DEVICES (OFFLINE)"
                    size: 12
                    weight: Font.ExtraBold
                    font.letterSpacing: 0.6
                    color: AppTheme.theme.textSecondary
                    horizontalAlignment: Text.AlignLeft
                }
                Repeater {
                    model: sheet.offline
                    Rectangle {
                        id: offlineTile
                        required property var modelData
                        objectName: "offline:" + modelData.id
                        width: list.width
                        height: 58
                        radius: 16
                        color: Qt.rgba(0.5, 0.5, 0.5, 0.08)
                        SheetIcon {
                            id: offlineIcon
                            // Anchored, so that it moves to the right when mirrored.
                            anchors.left: parent.left
                            anchors.leftMargin: 14
                            anchors.verticalCenter: parent.verticalCenter
                            name: sheet.iconForType(offlineTile.modelData.deviceType)
                            size: 24
                            color: AppTheme.theme.textSecondary
                        }
                        Column {
                            anchors.left: offlineIcon.right
                            anchors.leftMargin: 12
                            anchors.right: unpair.left
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 2
                            SheetText { objectName: "offlineName:" + offlineTile.modelData.id; textFormat: Text.PlainText; width: parent.width; text: offlineTile.modelData.displayName; size: 14; weight: Font.Bold; elide: Text.ElideRight; horizontalAlignment: Text.AlignLeft }
                            SheetText { width: parent.width; text: "Offline"; size: 12; color: AppTheme.theme.textSecondary; horizontalAlignment: Text.AlignLeft }
                        }
                        BouncingCard {
                            id: unpair
                            objectName: "unpair:" + offlineTile.modelData.id
                            anchors.right: parent.right
                            anchors.rightMargin: 8
                            anchors.verticalCenter: parent.verticalCenter
                            width: unpairLabel.implicitWidth + 24
                            height: 34
                            onTap: sheet.deviceProvider.unpairDevice(offlineTile.modelData.id)
                            SheetText { id: unpairLabel; anchors.centerIn: parent; text: "Unpair"; size: 13; weight: Font.Bold; color: "#E04F3E" }
                        }
                    }
                }
            }
        }
    }
}
