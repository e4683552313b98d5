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
            Icon { name: "wifi_tethering"; size: 24; color: "#F5A524" }
            Text {
                text: Localization.localizations ? Localization.localizations.homeHotspotGuideTitle : ""
                font.family: AppTheme.theme.fontFamily; font.pixelSize: 15; font.weight: Font.Bold
                color: AppTheme.theme.textPrimary
            }
        }
        Text {
            width: parent.width
            wrapMode: Text.Wrap
            text: Localization.localizations ? Localization.localizations.homeHotspotGuideSteps : ""
            font.family: AppTheme.theme.fontFamily; font.pixelSize: 13
            color: AppTheme.theme.textSecondary
        }
        HotspotButtons { width: parent.width; onHotspotRequested: (h) => root.hotspotRequested(h) }
    }
}
