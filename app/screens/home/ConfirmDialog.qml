import QtQuick
import Flurbeam.Ui
import Flurbeam.Screens

// A yes/no question; finishes with true or false.
KitDialog {
    id: root
    objectName: "homeConfirmDialog"
    property string text: ""
    property string yesText: "OK"
    property string noText: "Cancel"
    // Yes cancels or throws something away: red.
    property bool destructive: false
    acceptButton: yes
    Rectangle {
        width: parent ? parent.width : 360
        height: col.implicitHeight + 40
        radius: 22
        color: AppTheme.theme.surface
        border.color: AppTheme.theme.ink
        border.width: 2
        Column {
            id: col
            x: 20; y: 20
            width: parent.width - 40
            spacing: 16
            Text {
                objectName: "confirmText"
                textFormat: Text.PlainText
                width: parent.width
                wrapMode: Text.Wrap
                text: root.text
                horizontalAlignment: Text.AlignLeft // English text, mirrored to the right in Arabic
                font.family: AppTheme.theme.fontFamily; font.pixelSize: 15; font.weight: Font.Bold
                color: AppTheme.theme.textPrimary
            }
            Row {
                anchors.right: parent.right
                spacing: 10
                ActionButton {
                    objectName: "confirmNo"
                    activeFocusOnTab: true
                    style: "neutral"
                    label: root.noText
                    onTap: root.finish(false)
                }
                ActionButton {
                    id: yes
                    objectName: "confirmYes"
                    activeFocusOnTab: true
                    style: "filled"
                    color: root.destructive ? "#E04F3E" : AppTheme.theme.primary
                    label: root.yesText
                    onTap: root.finish(true)
                }
            }
        }
    }
}
