import QtQuick
import Flurbeam.Ui
import Flurbeam.Screens

// The home screen for home_bench: a stand-in device provider (nothing is
// discovered) that claims send discovery (unless `discovering` is false: the
// ready state) with `deviceCount` nearby devices.
// `generation` renames the devices, as a discovery refresh hands the screen a
// new list.
Item {
    id: host
    property int deviceCount: 0
    property bool discovering: true
    property int generation: 0
    property var files: []
    readonly property alias screen: home

    width: 900
    height: 900
    AppTheme.theme: AppTheme.lightTheme(false)
    Localization.localizations: Localization.lookup("en")

    QtObject {
        id: fakeDevices
        signal changed()
        property string displayName: "Studio Laptop"
        property bool isDiscovering: host.discovering
        property bool isAdvertising: false
        property bool hasLanIp: true
        property string localIp: "192.168.1.45"
        property int serverPort: 53318
        property bool hasPairedNearbyDevice: false
        property bool hasAnyNetworkReady: true
        property string errorMessage: ""
        property string airStatusMessage: ""
        property string outgoingAirToken: ""
        property var nearbyDevices: {
            const types = ["android", "windows", "ipad", "macos", "linux", "iphone"]
            const names = ["Maya's Phone", "Office PC", "Kitchen iPad", "Studio Mac", "Build Box", "Leo's iPhone"]
            const all = []
            for (let i = 0; i < host.deviceCount; ++i) {
                all.push({
                    id: "d" + (i + 1),
                    name: names[i % names.length] + " " + (i + 1),
                    displayName: names[i % names.length] + " " + (i + 1) + (host.generation % 2 ? " ·" : ""),
                    deviceType: types[i % types.length],
                    ip: "192.168.1." + (20 + i)
                })
            }
            return all
        }
        function boostWarmDiscovery() {}
        function clearError() {}
    }

    HomeScreen {
        id: home
        anchors.fill: parent
        initialFiles: host.files
        deviceProvider: fakeDevices
        transferProvider: null
        localeProvider: null
    }
}
