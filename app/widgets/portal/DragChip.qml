import QtQuick
import Flurbeam.Ui
import Flurbeam.Portal

// The small "DRAG" chip with a touch icon.
Rectangle {
    property Item token
    readonly property var l10n: token ? token.l10n : null
    width: chipRow.implicitWidth + 14
    height: 22
    radius: 11
    color: Qt.rgba(0.17, 0.31, 0.93, 0.12)
    Row {
        id: chipRow
        anchors.centerIn: parent
        spacing: 3
        TintedIcon {
            anchors.verticalCenter: parent.verticalCenter
            size: 12
            name: "touch_app"
            color: AppTheme.theme.primaryText
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: FileTokenStyle.dragChip(l10n)
            font.family: AppTheme.theme.fontFamily
            font.pixelSize: 10
            font.weight: Font.Bold
            color: AppTheme.theme.primaryText
        }
    }
}
