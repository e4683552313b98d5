import QtQuick
import Flurbeam.Ui
import Flurbeam.Screens

// A batch that ended with files not transferred while its screen was not
// shown. It stays until the user closes it or takes VIEW.
Rectangle {
    id: root
    property string text: ""
    property string actionText: ""
    property string dismissText: ""
    signal viewRequested()
    signal dismissRequested()

    // Dark enough for white text in both themes.
    readonly property color fill: "#B3261E"
    height: Math.max(56, message.implicitHeight + 24)
    radius: 12
    color: fill
    border.width: 1.6
    border.color: AppTheme.theme.isDark ? "#33FFFFFF" : AppTheme.theme.ink

    Icon {
        id: icon
        anchors.left: parent.left
        anchors.leftMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        name: "error"
        size: 22
        color: "white"
    }
    StyledText {
        id: message
        objectName: "incompleteBarText"
        anchors.left: icon.right
        anchors.leftMargin: 12
        anchors.right: view.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        textFormat: Text.PlainText
        text: root.text
        color: "white"
        wrapMode: Text.Wrap
        textStyle: AppTheme.theme.bodyMedium
        horizontalAlignment: Text.AlignLeft // mirrored in Arabic
    }
    BouncingCard {
        id: view
        objectName: "incompleteBarView"
        anchors.right: close.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        width: viewLabel.implicitWidth + 24
        height: 34
        activeFocusOnTab: true
        onTap: root.viewRequested()
        Rectangle {
            anchors.fill: parent
            radius: height / 2
            color: "transparent"
            border.color: "white"
            border.width: 1.4
        }
        StyledText {
            id: viewLabel
            anchors.centerIn: parent
            text: root.actionText
            textStyle: AppTheme.theme.buttonLabel
            color: "white"
        }
    }
    CircleButton {
        id: close
        objectName: "incompleteBarClose"
        anchors.right: parent.right
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        diameter: 34
        icon: "close"
        iconColor: "white"
        fillColor: "transparent"
        outlineColor: "#80FFFFFF"
        tooltip: root.dismissText
        activeFocusOnTab: true
        onTap: root.dismissRequested()
    }
}
