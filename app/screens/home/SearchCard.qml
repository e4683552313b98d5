import QtQuick
import Flurbeam.Ui
import Flurbeam.Screens

// The collapsible search card of send mode, with QR and typed address.
GlassContainer {
    id: root
    property bool expanded: false
    property string title
    property string scanText
    property string ipText
    property bool showHotspotButtons: false
    signal toggled()
    signal scanRequested()
    signal ipRequested()
    signal hotspotRequested(bool hotspot)
    hasBorderColor: true
    borderColor: AppTheme.theme.ink
    height: col.implicitHeight + 32
    Column {
        id: col
        width: parent.width
        spacing: 12
        Item {
            objectName: "searchCardHeader"
            width: parent.width
            height: 32
            // Anchored at the start edge (the right one in Arabic) and kept
            // clear of the chip.
            Row {
                anchors.left: parent.left
                anchors.right: chipBox.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                spacing: 10
                Icon { id: searchIcon; name: "wifi_find"; size: 22; color: AppTheme.theme.primaryText }
                Text {
                    objectName: "searchCardTitle"
                    width: parent.width - searchIcon.width - parent.spacing
                    elide: Text.ElideRight
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.title
                    font.family: AppTheme.theme.fontFamily; font.pixelSize: 14; font.weight: Font.Bold
                    color: AppTheme.theme.textPrimary
                }
            }
            Rectangle {
                id: chipBox
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: chip.implicitWidth + 18; height: 26; radius: 13
                color: AppTheme.theme.subtleFill
                Row {
                    id: chip
                    anchors.centerIn: parent
                    Text { text: "QR / IP"; font.pixelSize: 12; font.weight: Font.Bold; color: AppTheme.theme.textPrimary }
                    Icon { name: root.expanded ? "expand_less" : "expand_more"; size: 16; color: AppTheme.theme.textPrimary }
                }
            }
            KitTapHandler { onTap: root.toggled() }
        }
        Text {
            visible: root.expanded
            width: parent.width
            wrapMode: Text.Wrap
            text: "Connect both devices to the same Wi-Fi, or turn on Personal Hotspot on one phone and connect the other phone's Wi-Fi to it. You can also connect via QR or IP:"
            horizontalAlignment: Text.AlignLeft // English text, mirrored to the right in Arabic
            font.family: AppTheme.theme.fontFamily; font.pixelSize: 13
            color: AppTheme.theme.textSecondary
        }
        Row {
            visible: root.expanded
            width: parent.width
            spacing: 10
            ActionButton {
                objectName: "scanQrButton"
                width: (parent.width - 10) / 2
                style: "filled"; icon: "qr_code_scanner"; label: root.scanText
                onTap: root.scanRequested()
            }
            ActionButton {
                objectName: "connectByIpButton"
                width: (parent.width - 10) / 2
                style: "neutral"; icon: "lan"; label: root.ipText
                onTap: root.ipRequested()
            }
        }
        HotspotButtons {
            visible: root.expanded && root.showHotspotButtons
            width: parent.width
            compact: true
            onHotspotRequested: (h) => root.hotspotRequested(h)
        }
    }
}
