import QtQuick
import Flurbeam.Ui
import Flurbeam.Portal

// The dock with three devices on a plain dark screen, in one language.
Rectangle {
    id: root
    color: AppTheme.theme.background
    property string language: "en"
    // A drag held over the second segment (its active look).
    property bool hoverSecond: false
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

    Item {
        id: probe
        property var dragFiles: []
        property string dragFileName: "holiday.jpg"
        width: 1
        height: 1
        x: root.rtl ? 40 : root.width - 40
        y: root.height / 2
        Drag.keys: ["flurbeam/files"]
        Drag.source: probe
        Drag.active: root.hoverSecond
    }
}
