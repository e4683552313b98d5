import QtQuick
import Flurbeam.Ui
import Flurbeam.Screens

// The home screen over a stand-in device provider (no discovery runs), in a
// language and a theme, with the own-QR sheet opened on demand.
Item {
    id: host
    property string language: "en"
    property bool dark: false
    property bool discovering: false
    property bool advertising: false
    property bool lanIp: true
    property bool networkReady: true
    property int deviceCount: 0
    property bool pairedNearby: false
    // Devices listed before the others, as a newcomer that sorts first is,
    // and after them, as one that sorts last.
    property var firstDevices: []
    property var lastDevices: []
    // Ids of listed devices that have left.
    property var goneIds: []
    property var files: []
    // A batch is arriving (the stand-in transfer state).
    property bool incomingBatch: false
    property int stopReceivingCalls: 0
    // What the hotspot question was answered, in order.
    property var joinAnswers: []
    // The typed addresses the screen tried to reach.
    property var addressesTried: []
    // The device a scanned code reaches.
    property var qrDevice: ({ id: "qr1", name: "Receiver PC", displayName: "Receiver PC", deviceType: "windows", ip: "" })
    // The window's snack bars drawn over the screen, as the root view does.
    property bool bars: false
    readonly property bool rtl: language === "ar"
    readonly property alias screen: home

    width: 900
    height: 900
    AppTheme.theme: dark ? AppTheme.darkTheme(rtl) : AppTheme.lightTheme(rtl)
    Localization.localizations: Localization.lookup(language)
    LayoutMirroring.enabled: rtl
    LayoutMirroring.childrenInherit: true

    QtObject {
        id: fakeDevices
        signal changed()
        property string displayName: "Studio Laptop"
        property bool isDiscovering: host.discovering
        property bool isAdvertising: host.advertising
        property bool hasLanIp: host.lanIp
        property string localIp: "192.168.1.45"
        property int serverPort: 53318
        property bool hasPairedNearbyDevice: host.pairedNearby
        property bool hasAnyNetworkReady: host.networkReady
        property string errorMessage: ""
        property bool errorIsNoNetwork: false
        property string airStatusMessage: ""
        property string outgoingAirToken: ""
        property var nearbyDevices: {
            const all = [
                { id: "d1", name: "Maya's Phone", displayName: "Maya's Phone", deviceType: "android", ip: "192.168.1.20" },
                { id: "d2", name: "Office PC", displayName: "Office PC", deviceType: "windows", ip: "192.168.1.21" },
                { id: "d3", name: "Kitchen iPad", displayName: "Kitchen iPad", deviceType: "ipad", ip: "192.168.1.22" }
            ]
            for (let i = all.length + 1; i <= host.deviceCount; ++i)
                all.push({ id: "d" + i, name: "Box " + i, displayName: "Box " + i, deviceType: "linux", ip: "192.168.1." + (20 + i) })
            return host.firstDevices.concat(all.slice(0, host.deviceCount), host.lastDevices)
                .filter(d => host.goneIds.indexOf(d.id) < 0)
        }
        function boostWarmDiscovery() {}
        function connectByIp(text, callback) {
            host.addressesTried = host.addressesTried.concat([text])
            callback(true)
        }
        function clearError() {
            errorMessage = ""
            errorIsNoNetwork = false
            changed()
        }
        // A code naming a hotspot asks before the join; declined reaches nobody.
        function connectFromQr(text, callback, askJoin) {
            const device = host.qrDevice
            if (text.indexOf("ssid=") < 0 || !askJoin) {
                callback(device)
                return
            }
            askJoin({
                networkName: "DIRECT-Q7-GlimAB12",
                shownNetworkName: "\u2066DIRECT-Q7-GlimAB12\u2069",
                answer: function (join) {
                    host.joinAnswers = host.joinAnswers.concat([join])
                    callback(join ? device : null)
                }
            })
        }
    }
    QtObject {
        id: fakeTransfers
        signal changed()
        property bool isIncomingBatch: host.incomingBatch
        property bool hasActiveBatch: host.incomingBatch
        property real batchProgress: 0
        function stopReceiving() { host.stopReceivingCalls += 1 }
    }

    // The language in use as the language dialog reads it; a choice is only recorded.
    QtObject {
        id: fakeLocale
        property string currentCode: "system"
        property var chosen: []
        function setLanguage(code) { chosen = chosen.concat([code]) }
    }
    readonly property var languagesChosen: fakeLocale.chosen

    HomeScreen {
        id: home
        anchors.fill: parent
        initialFiles: host.files
        deviceProvider: fakeDevices
        transferProvider: fakeTransfers
        localeProvider: fakeLocale
        airGestureService: null
    }

    Loader {
        anchors.fill: parent
        active: host.bars
        sourceComponent: SnackBarHost {}
    }

    Component {
        id: qrSheet
        ReceiverQrSheet {
            deviceProvider: fakeDevices
            controller: fakeQr
            title: Localization.lookup(host.language).homeScanToConnect
        }
    }
    // The provider reports an error, as its notification does.
    function raiseError(message, noNetwork) {
        fakeDevices.errorMessage = message
        fakeDevices.errorIsNoNetwork = noNetwork
        fakeDevices.changed()
    }
    function notifyDevices() { fakeDevices.changed() }
    // What the transfer screen's "close all" tells the screens.
    function closeTransferToMainMenu() { ScreenServices.noteClosedToMainMenu() }
    // The controller's pairing text, as the sheet reads it.
    QtObject {
        id: fakeQr
        property string qrPayload: ""
    }
    function setQrPayload(payload) { fakeQr.qrPayload = payload }
    function openQr(payload) {
        fakeQr.qrPayload = payload
        return Overlays.open(qrSheet, home, {})
    }
}
