import QtQuick
import QtQuick.Controls
import Flurbeam.Ui
import Flurbeam.Screens

// A typed address, with an optional port ("192.168.1.45:53320").
KitDialog {
    id: root
    objectName: "manualIpDialog"
    property string title: ""
    property string cancelText: ""
    acceptButton: connect
    blurBehind: true
    onFullyOpenedChanged: if (fullyOpened) field.forceActiveFocus()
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
            spacing: 12
            // Full width: Arabic texts align to the right edge.
            Text {
                width: parent.width
                text: root.title
                font.family: AppTheme.theme.fontFamily; font.pixelSize: 18; font.weight: Font.ExtraBold
                color: AppTheme.theme.textPrimary
            }
            Text {
                width: parent.width
                wrapMode: Text.Wrap
                text: "Enter the IP shown on the receiver:"
                horizontalAlignment: Text.AlignLeft // English text, mirrored to the right in Arabic
                font.family: AppTheme.theme.fontFamily; font.pixelSize: 13
                color: AppTheme.theme.textSecondary
            }
            KitTextField {
                id: field
                objectName: "manualIpField"
                width: parent.width
                focus: true
                icon: "wifi"
                placeholderText: "e.g. 192.168.1.45"
                inputMethodHints: Qt.ImhPreferNumbers
                onAccepted: root.finish(text)
            }
            Row {
                anchors.right: parent.right
                spacing: 10
                ActionButton {
                    objectName: "manualIpCancel"
                    activeFocusOnTab: true
                    style: "neutral"
                    label: root.cancelText
                    onTap: root.finish(null)
                }
                ActionButton {
                    id: connect
                    objectName: "manualIpConnect"
                    activeFocusOnTab: true
                    style: "filled"
                    label: root.title
                    onTap: root.finish(field.text)
                }
            }
        }
    }
}
