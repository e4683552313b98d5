import QtQuick
import Flurbeam.Ui
import Flurbeam.Screens

// SEND and RECEIVE: a gradient card with an outline and a hard shadow.
BouncingCard {
    id: root
    property string title
    property string subtitle
    property string icon
    property color from
    property color to
    pressedScale: 0.98
    height: 110

    Rectangle {
        x: 4; y: 4
        width: parent.width; height: parent.height
        radius: 22
        color: AppTheme.theme.ink
    }
    Rectangle {
        anchors.fill: parent
        radius: 22
        border.color: AppTheme.theme.ink
        border.width: 2
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: root.from }
            GradientStop { position: 1; color: root.to }
        }
        Rectangle {
            id: badge
            anchors.left: parent.left
            anchors.leftMargin: 20
            anchors.verticalCenter: parent.verticalCenter
            width: 56; height: 56; radius: 28
            // Darker than the gradient: a lighter disc would take the white arrow's contrast.
            color: Qt.rgba(0, 0, 0, 0.18)
            Icon { anchors.centerIn: parent; name: root.icon; size: 30; color: "white" }
        }
        Column {
            anchors.left: badge.right
            anchors.leftMargin: 16
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4
            Text {
                width: parent.width
                text: root.title
                font.family: AppTheme.theme.fontFamily; font.pixelSize: 28; font.weight: Font.Black
                color: "white"
                horizontalAlignment: Text.AlignLeft
            }
            Text {
                width: parent.width
                text: root.subtitle
                elide: Text.ElideRight
                font.family: AppTheme.theme.fontFamily; font.pixelSize: 14
                color: "white"
                horizontalAlignment: Text.AlignLeft
            }
        }
    }
}
