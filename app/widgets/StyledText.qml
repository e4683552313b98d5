import QtQuick
import Flurbeam.Ui

// A text in one of the theme's text styles.
Text {
    property var textStyle: AppTheme.theme.bodyLarge

    font: textStyle.font
    color: textStyle.color
    lineHeightMode: textStyle.lineHeight > 0 ? Text.FixedHeight : Text.ProportionalHeight
    lineHeight: textStyle.lineHeight > 0 ? textStyle.lineHeight : 1
}
