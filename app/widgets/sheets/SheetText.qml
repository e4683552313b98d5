import QtQuick
import Flurbeam.Ui

// A text of the sheets in the theme's font, at a given size and weight.
Text {
    property real size: 14
    property int weight: Font.Normal

    font.family: AppTheme.theme.fontFamily
    font.pixelSize: size
    font.weight: weight
    color: AppTheme.theme.textPrimary
}
