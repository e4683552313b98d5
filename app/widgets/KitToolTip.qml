import QtQuick
import QtQuick.Controls
import Flurbeam.Ui

// The kit's tooltip: an ink-coloured bubble with the theme's font.
ToolTip {
    id: tip
    delay: 500
    padding: 8
    font.family: AppTheme.theme.fontFamily
    font.pixelSize: 12
    font.weight: Font.DemiBold
    contentItem: Text {
        text: tip.text
        font: tip.font
        color: AppTheme.theme.surface
        wrapMode: Text.Wrap
    }
    background: Rectangle {
        radius: 8
        color: AppTheme.theme.ink
    }
}
