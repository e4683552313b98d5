import QtQuick
import Flurbeam.Ui
import Flurbeam.Portal

// The file card and the dock in one window; every call they make is logged.
Item {
    id: root
    property var files: []
    property string log: ""
    property string updates: ""
    property bool rtl: false
    width: 1000
    height: 680
    AppTheme.theme: AppTheme.lightTheme(rtl)
    Localization.localizations: Localization.lookup("en")
    LayoutMirroring.enabled: rtl
    LayoutMirroring.childrenInherit: true

    // Offset, so that local and window coordinates differ.
    Item {
        x: 37
        y: 91
        width: 560
        height: 400
        DraggableFileToken {
            id: token
            objectName: "token"
            files: root.files
            onDragUpdate: (p, name) => root.updates += p.x + "," + p.y + "," + name + "|"
        }
    }
    property var dockDevices: [
        { id: "a", name: "Alpha", deviceType: "windows" },
        { id: "b", name: "Beta", deviceType: "android" },
        { id: "c", name: "Gamma", deviceType: "linux" }
    ]
    SegmentedEdgePortalDock {
        objectName: "dock"
        pulseRunning: false
        devices: root.dockDevices
        dragging: token.headerDragged || token.draggedPath !== ""
        onHover: (d, p, y, name) => root.log += "hover(" + (d ? d.id : "") + "," + p + "," + y + "," + name + ")|"
        onDrop: (d, files, name) => root.log += "drop(" + d.id + "," + files.join("+") + "," + name + ")|"
    }
}
