import QtQuick
import QtQuick.Controls
import Flurbeam.Ui

// The scroll bar of the kit's sheets: shown for as long as there is more than
// fits, so that a sheet says it scrolls and where in it the user is.
ScrollBar {
    id: bar
    policy: size < 1 ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
    padding: 3
    minimumSize: 0.1
    contentItem: Rectangle {
        implicitWidth: 6
        implicitHeight: 40
        radius: width / 2
        color: AppTheme.theme.textSecondary
        opacity: bar.pressed ? 0.8 : bar.hovered ? 0.65 : 0.5
    }
    background: Item {}
}
