import QtQuick
import QtQuick.Controls
import Flurbeam.Ui

// The circular back and close button of the screens' headers.
BouncingCard {
    id: root
    property string icon: "close"
    property bool mirrorIcon: false
    property string tooltip: ""
    property color iconColor: AppTheme.theme.textPrimary
    property color fillColor: AppTheme.theme.surface
    property color outlineColor: AppTheme.theme.isDark ? "#33FFFFFF" : AppTheme.theme.ink
    property real diameter: 44

    width: diameter
    height: diameter
    focusRingRadius: diameter / 2

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: root.fillColor
        border.color: root.outlineColor
        border.width: 1.6
        Icon {
            anchors.centerIn: parent
            name: root.icon
            size: root.diameter * 0.48
            color: root.iconColor
            mirrored: root.mirrorIcon
        }
    }
    HoverHandler { id: hover }
    KitToolTip { visible: root.tooltip !== "" && hover.hovered; text: root.tooltip; delay: 500 }
}
