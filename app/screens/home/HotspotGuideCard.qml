import QtQuick
import Flurbeam.Ui
import Flurbeam.Screens

// Shown instead of the device cards while nobody is found and there is no LAN.
GlassContainer {
    id: root
    signal hotspotRequested(bool hotspot)
    hasBorderColor: true
    borderColor: "#F5A524"
    height: col.implicitHeight + 32
    Column {
        id: col
        width: parent.width
        spacing: 10
        // The full width, so in Arabic it starts at the right edge.
        Row {
            width: parent.width
            spacing: 10
            Icon { name: "wifi_tethering"; size: 24; color: AppTheme.theme.warning }
            Text {
                text: "Connect Both Devices Directly"
                font.family: AppTheme.theme.fontFamily; font.pixelSize: 15; font.weight: Font.Bold
                color: AppTheme.theme.textPrimary
            }
        }
        Text {
            width: parent.width
            wrapMode: Text.Wrap
            text: "1. Turn on Personal Hotspot on one device\n2. Connect the other device's Wi-Fi to that hotspot, then return here"
            horizontalAlignment: Text.AlignLeft // English text, mirrored to the right in Arabic
            font.family: AppTheme.theme.fontFamily; font.pixelSize: 13
            color: AppTheme.theme.textSecondary
        }
        HotspotButtons { width: parent.width; onHotspotRequested: (h) => root.hotspotRequested(h) }
    }
}
