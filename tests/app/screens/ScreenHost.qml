import QtQuick
import QtQuick.Controls
import Flurbeam.Ui
import Flurbeam.Screens

// One screen in a theme and a language, with a recording navigator.
Item {
    id: host
    property string language: "en"
    property bool dark: false
    property string page: "transfer"
    property var batchSource: null
    property string folder: ""
    property var deviceProvider: null
    // Unset: the settings screen takes the app's.
    property var localeProvider: null
    property var navLog: []
    property var snacks: []
    property var viewerItems: null
    property int ratingHooks: 0
    property alias loader: loader
    readonly property bool rtl: language === "ar"

    width: 1000
    height: 700
    AppTheme.theme: dark ? AppTheme.darkTheme(rtl) : AppTheme.lightTheme(rtl)
    Localization.localizations: Localization.lookup(language)
    LayoutMirroring.enabled: rtl
    LayoutMirroring.childrenInherit: true

    QtObject {
        id: hostNav
        function pop(result) { host.navLog = host.navLog.concat(["pop:" + result]) }
        function popUntil(name) { host.navLog = host.navLog.concat(["popUntil:" + name]) }
        function push(name) { host.navLog = host.navLog.concat(["push:" + name]) }
        function replace(name) { host.navLog = host.navLog.concat(["replace:" + name]) }
    }

    Loader {
        id: loader
        objectName: "loader"
        anchors.fill: parent
        focus: true
        sourceComponent: host.page === "transfer" ? transfer
                       : host.page === "received" ? received
                       : host.page === "settings" ? settings : splash
    }
    Component {
        id: transfer
        TransferScreen {
            source: host.batchSource
            navigator: hostNav
            deviceProvider: host.deviceProvider
            onSnackBarRequested: text => host.snacks = host.snacks.concat([text])
            onViewerRequested: (items, index) => host.viewerItems = { items: items, index: index }
            onRatingHookFired: host.ratingHooks++
        }
    }
    Component {
        id: received
        ReceivedFilesScreen {
            navigator: hostNav
            folder: host.folder
            onSnackBarRequested: text => host.snacks = host.snacks.concat([text])
            onViewerRequested: (items, index) => host.viewerItems = { items: items, index: index }
        }
    }
    Component {
        id: settings
        SettingsScreen {
            navigator: hostNav
            deviceProvider: host.deviceProvider
            Component.onCompleted: if (host.localeProvider) localeProvider = host.localeProvider
        }
    }
    Component {
        id: splash
        SplashScreen { navigator: hostNav }
    }
}
