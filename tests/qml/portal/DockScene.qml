import QtQuick
import Flurbeam.Ui
import Flurbeam.Portal

// The dock with three devices on a plain dark screen, in one language.
Rectangle {
    id: root
    color: AppTheme.theme.background
    property string language: "en"
    readonly property bool rtl: language === "ar"
    width: 1000
    height: 680
    AppTheme.theme: AppTheme.darkTheme(rtl)
    Localization.localizations: Localization.lookup(language)
    LayoutMirroring.enabled: rtl
    LayoutMirroring.childrenInherit: true

    SegmentedEdgePortalDock {
        id: dock
        objectName: "dock"
        pulseRunning: false
        devices: [
            { id: "a", name: "Studio Desk", deviceType: "windows" },
            { id: "b", name: "Mona's iPhone", deviceType: "iOS" },
            { id: "c", name: "Build Box", deviceType: "Linux PC" }
        ]
    }
}
