import QtQuick
import QtQuick.Controls
import Flurbeam.Ui
import Flurbeam.Screens

// The home screen at the bottom of a stack, as the app shows it, with another
// screen pushed over it on demand.
StackView {
    id: stack
    property int boostCalls: 0
    readonly property var home: stack.get(0)

    width: 900
    height: 900
    AppTheme.theme: AppTheme.lightTheme(false)
    Localization.localizations: Localization.lookup("en")

    QtObject {
        id: fakeDevices
        signal changed()
        property string displayName: "Studio Laptop"
        property bool isDiscovering: false
        property bool isAdvertising: false
        property bool hasLanIp: true
        property int serverPort: 53318
        property bool hasPairedNearbyDevice: false
        property bool hasAnyNetworkReady: true
        property string errorMessage: ""
        property var nearbyDevices: []
        function boostWarmDiscovery() { stack.boostCalls += 1 }
        function clearError() {}
    }
    Component {
        id: other
        Rectangle { objectName: "otherScreen"; color: "white"; focus: true }
    }
    initialItem: HomeScreen {
        deviceProvider: fakeDevices
        transferProvider: null
        localeProvider: null
        airGestureService: null
    }
    function pushOther() { stack.push(other, {}, StackView.Immediate) }
    function popOther() { stack.pop(StackView.Immediate) }
}
