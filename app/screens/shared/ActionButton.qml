import QtQuick
import Flurbeam.Ui

// A rounded button with an optional icon: tinted (the colour on a light tint),
// neutral, surface (the colour on the surface), filled, or a gradient main button.
BouncingCard {
    id: root
    property string label
    property string icon
    property color color: AppTheme.theme.primary
    property string style: "tinted"
    property color gradientFrom: "#159960"
    property color gradientTo: "#1DB574"
    property real radius: 16
    property real fontSize: 14
    readonly property bool gradientStyle: style === "mainGreen" || style === "mainBlue" || style === "gradient"
    property color contentColor: gradientStyle || style === "filled" ? "white"
                                          : style === "neutral" ? AppTheme.theme.textPrimary
                                          : Qt.colorEqual(color, AppTheme.theme.primary) ? AppTheme.theme.primaryText : color

    implicitHeight: 50
    focusRingRadius: radius
    implicitWidth: row.implicitWidth + 36

    Rectangle {
        id: bg
        anchors.fill: parent
        radius: root.radius
        color: root.style === "tinted" ? Qt.rgba(root.color.r, root.color.g, root.color.b, 0.12)
             : root.style === "filled" ? root.color
             : root.style === "neutral" ? AppTheme.theme.subtleFill
             : AppTheme.theme.surface
        border.width: root.gradientStyle ? 0 : 1.4
        border.color: root.style === "neutral" || root.style === "surface" ? AppTheme.theme.subtleBorder
                      : Qt.rgba(root.color.r, root.color.g, root.color.b, 0.35)
        gradient: root.gradientStyle ? grad : null
        Gradient {
            id: grad
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: root.style === "mainBlue" ? "#2B50EC" : root.gradientFrom }
            GradientStop { position: 1; color: root.style === "mainBlue" ? "#3E68FF" : root.gradientTo }
        }
    }
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 8
        Icon {
            visible: root.icon !== ""
            name: root.icon
            size: root.fontSize + 6
            color: root.contentColor
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            text: root.label
            color: root.contentColor
            font.family: AppTheme.theme.fontFamily
            font.pixelSize: root.fontSize
            font.weight: Font.ExtraBold
            font.letterSpacing: 0.6
            anchors.verticalCenter: parent.verticalCenter
            elide: Text.ElideRight
        }
    }
}
