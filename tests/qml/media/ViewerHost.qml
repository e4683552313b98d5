import QtQuick
import Flurbeam.Ui
import Flurbeam.Media

// The viewer over a plain screen; its signals are logged.
Item {
    id: root
    property var items: []
    property int initialIndex: 0
    property bool rtl: false
    property bool hostConfirmsOpen: false
    property string log: ""
    property alias viewer: viewer
    width: 900
    height: 600
    AppTheme.theme: AppTheme.lightTheme(rtl)
    LayoutMirroring.enabled: rtl
    LayoutMirroring.childrenInherit: true

    Rectangle { id: screen; anchors.fill: parent; color: "#FFFAF6EE" }
    MediaViewerModal {
        id: viewer
        objectName: "viewer"
        backdrop: screen
        items: root.items
        initialIndex: root.initialIndex
        shareEnabled: true
        hostConfirmsOpen: root.hostConfirmsOpen
        onShareRequested: (item) => root.log += "share(" + item.name + "," + viewer.opened + ")|"
        onOpenRequested: (path) => root.log += "confirm(" + path + ")|"
        onClosed: root.log += "closed|"
    }
}
