import QtQuick
import Flurbeam.Ui
import Flurbeam.Screens

// The one-time hint under the file card: drag it to the dock's edge.
Rectangle {
    id: hint
    objectName: "edgePortalHint"
    property bool rtl: false
    signal closeRequested()

    implicitHeight: 40
    radius: height / 2
    color: Qt.rgba(AppTheme.theme.primary.r, AppTheme.theme.primary.g, AppTheme.theme.primary.b, 0.10)
    border.color: AppTheme.theme.primary
    border.width: 1.2

    Row {
        anchors.left: parent.left
        anchors.right: closeButton.left
        anchors.leftMargin: 14
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8
        // Points to the dock: the right edge, the left one when mirrored.
        Icon { anchors.verticalCenter: parent.verticalCenter; name: "arrow_forward"; size: 18; mirrored: hint.rtl; color: AppTheme.theme.primaryText }
        Text {
            objectName: "edgePortalHintText"
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 26
            elide: Text.ElideRight
            // The dock is on the left when mirrored: say so, or the hint points away from it.
            text: hint.rtl ? "Drag file card to left edge to glim directly" : "Drag file card to right edge to glim directly"
            horizontalAlignment: Text.AlignLeft // English text, mirrored to the right in Arabic
            color: AppTheme.theme.primaryText
            font.family: AppTheme.theme.fontFamily
            font.pixelSize: 13
            font.weight: Font.DemiBold
        }
    }
    Rectangle {
        id: closeButton
        objectName: "edgePortalHintClose"
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        width: 24; height: 24; radius: 12
        color: Qt.rgba(AppTheme.theme.primary.r, AppTheme.theme.primary.g, AppTheme.theme.primary.b, 0.16)
        Icon { anchors.centerIn: parent; name: "close"; size: 14; color: AppTheme.theme.primaryText }
        KitTapHandler { onTap: hint.closeRequested() }
    }
}
