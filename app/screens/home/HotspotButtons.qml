import QtQuick
import Flurbeam.Ui
import Flurbeam.Screens

// "Open Hotspot" and "Open Wi-Fi" side by side.
Row {
    id: root
    property bool compact: false
    signal hotspotRequested(bool hotspot)
    spacing: 10
    ActionButton {
        width: (root.width - root.spacing) / 2
        implicitHeight: root.compact ? 38 : 50
        style: "filled"
        color: "#F5A524"
        contentColor: "black" // white would not read on the orange
        icon: "wifi_tethering"
        label: "Open Hotspot"
        fontSize: root.compact ? 12 : 14
        onTap: root.hotspotRequested(true)
    }
    ActionButton {
        width: (root.width - root.spacing) / 2
        implicitHeight: root.compact ? 38 : 50
        style: "neutral"
        icon: "wifi"
        label: "Open Wi-Fi"
        fontSize: root.compact ? 12 : 14
        onTap: root.hotspotRequested(false)
    }
}
