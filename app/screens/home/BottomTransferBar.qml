import QtQuick
import Flurbeam.Ui
import Flurbeam.Screens

// The running transfer under both states.
GlassContainer {
    id: root
    implicitWidth: 0
    implicitHeight: 0
    property string text: ""
    property real progress: 0
    signal openRequested()
    height: 72
    hasBorderColor: true
    borderColor: AppTheme.theme.ink
    Column {
        anchors.left: parent.left
        anchors.right: open.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8
        Text {
            textFormat: Text.PlainText
            width: parent.width
            text: root.text
            elide: Text.ElideRight
            font.family: AppTheme.theme.fontFamily; font.pixelSize: 14; font.weight: Font.Bold
            color: AppTheme.theme.textPrimary
            horizontalAlignment: Text.AlignLeft
        }
        Rectangle {
            width: parent.width; height: 6; radius: 3
            color: AppTheme.theme.subtleFill
            // Fills from the start edge (the right one in Arabic).
            Rectangle {
                objectName: "bottomBarProgress"
                anchors.left: parent.left
                width: parent.width * Math.max(0, Math.min(1, root.progress)); height: 6; radius: 3
                color: AppTheme.theme.primary
            }
        }
    }
    CircleButton {
        id: open
        objectName: "bottomBarOpen"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        icon: "arrow_forward"
        mirrorIcon: LayoutMirroring.enabled
        onTap: root.openRequested()
    }
}
