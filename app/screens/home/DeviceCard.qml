import QtQuick
import Flurbeam.Ui

// One nearby device in send mode: tap sends the selection, a file drag
// dropped on it sends the dragged files.
BouncingCard {
    id: root
    // The device's record, from the row's model.
    required property var device
    property string subtitle: ""
    readonly property bool hovered: drop.containsDrag
    signal filesDropped(var files)

    objectName: "deviceCard_" + (device && device.id ? device.id : "")
    width: Math.max(124, Math.min(164, nameText.implicitWidth + 32))
    height: 160
    scale: hovered ? 1.08 : 1
    Behavior on scale { NumberAnimation { duration: 180; easing.type: Easing.OutBack } }

    Rectangle {
        objectName: "deviceCardOutline"
        anchors.fill: parent
        radius: 18
        color: AppTheme.theme.surface
        border.color: root.hovered ? AppTheme.theme.primary : AppTheme.theme.ink
        border.width: root.hovered ? 2 : 1.4
        Column {
            anchors.centerIn: parent
            width: parent.width - 16
            spacing: 8
            DeviceAvatar {
                anchors.horizontalCenter: parent.horizontalCenter
                device: root.device
                size: 48
            }
            Text {
                id: nameText
                textFormat: Text.PlainText
                // Tests find a card by the device's name (without the isolate marks shown).
                objectName: "deviceName_" + (root.device && root.device.name ? root.device.name : "")
                width: parent.width
                text: root.device && root.device.displayName !== undefined ? root.device.displayName : (root.device.name || "")
                horizontalAlignment: Text.AlignHCenter
                maximumLineCount: 2
                wrapMode: Text.Wrap
                elide: Text.ElideRight
                font.family: AppTheme.theme.fontFamily; font.pixelSize: 14; font.weight: Font.Bold
                color: root.hovered ? AppTheme.theme.primary : AppTheme.theme.textPrimary
            }
            Text {
                textFormat: Text.PlainText
                width: parent.width
                text: root.hovered ? "Drop to send" : root.subtitle
                horizontalAlignment: Text.AlignHCenter
                font.family: AppTheme.theme.fontFamily; font.pixelSize: 12
                font.weight: root.hovered ? Font.Bold : Font.Normal
                color: root.hovered ? AppTheme.theme.primary : AppTheme.theme.textSecondary
            }
        }
    }
    DropArea {
        id: drop
        anchors.fill: parent
        keys: ["flurbeam/files"]
        onEntered: (drag) => { drag.accepted = drag.source && drag.source.dragFiles && drag.source.dragFiles.length > 0 }
        onDropped: (ev) => {
            ev.accept()
            root.filesDropped(ev.source ? ev.source.dragFiles : [])
        }
    }
}
