import QtQuick
import Flurbeam.Ui
import Flurbeam.Screens

// Receive mode: the address, the QR button, and the air status or the
// hotspot hint.
GlassContainer {
    id: root
    property var deviceProvider: null
    readonly property bool hasLan: deviceProvider ? deviceProvider.hasLanIp : false
    readonly property string ip: deviceProvider && deviceProvider.localIp ? deviceProvider.localIp : ""
    readonly property int port: deviceProvider ? deviceProvider.serverPort : 53318
    readonly property string airStatus: deviceProvider && deviceProvider.airStatusMessage ? deviceProvider.airStatusMessage : ""
    signal qrRequested()
    signal hotspotRequested(bool hotspot)
    function t(key) { return Localization.localizations ? Localization.localizations[key] : "" }
    hasBorderColor: true
    borderColor: "#1DB574"
    height: col.implicitHeight + 32
    Column {
        id: col
        width: parent.width
        spacing: 12
        Item {
            width: parent.width
            height: 48
            Rectangle {
                id: badge
                objectName: "receiveBadge"
                // Anchored, so that it moves to the right when mirrored.
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                width: 44; height: 44; radius: 22
                color: "#1DB574"
                Icon { anchors.centerIn: parent; name: "wifi_tethering"; size: 24; color: "white" }
            }
            Column {
                anchors.left: badge.right
                anchors.leftMargin: 12
                anchors.right: qrButton.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                Text {
                    width: parent.width
                    text: root.t("homeReadyStatus")
                    elide: Text.ElideRight
                    font.family: AppTheme.theme.fontFamily; font.pixelSize: 15; font.weight: Font.Bold
                    color: AppTheme.theme.textPrimary
                    horizontalAlignment: Text.AlignLeft
                }
                Text {
                    objectName: "receiveAddress"
                    width: parent.width
                    horizontalAlignment: Text.AlignLeft
                    visible: root.hasLan && root.ip !== ""
                    // The port shows when it is not the usual one.
                    text: "\u2066" + root.ip + (root.port > 0 && root.port !== 53318 ? ":" + root.port : "") + "\u2069"
                    font.family: AppTheme.theme.fontFamily; font.pixelSize: 13
                    color: AppTheme.theme.textSecondary
                }
            }
            ActionButton {
                id: qrButton
                objectName: "qrCodeButton"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                implicitHeight: 40
                style: "filled"; icon: "qr_code"; label: root.t("homeQrCode")
                onTap: root.qrRequested()
            }
        }
        Rectangle {
            visible: root.airStatus !== ""
            width: parent.width; height: 40; radius: 12
            color: Qt.rgba(0.13, 0.72, 0.81, 0.15)
            Text {
                textFormat: Text.PlainText
                anchors.verticalCenter: parent.verticalCenter
                x: 12
                text: root.airStatus
                color: "#168AA0"
                font.pixelSize: 13
            }
        }
        Rectangle {
            visible: root.airStatus === "" && !root.hasLan
            width: parent.width
            height: hint.implicitHeight + 24
            radius: 12
            color: Qt.rgba(0.96, 0.65, 0.14, 0.15)
            Column {
                id: hint
                x: 12; y: 12
                width: parent.width - 24
                spacing: 10
                Text {
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: "No shared Wi-Fi? Turn on Personal Hotspot on one device, then connect the other device's Wi-Fi to it."
                    horizontalAlignment: Text.AlignLeft // English text, mirrored to the right in Arabic
                    font.pixelSize: 13
                    color: AppTheme.theme.textPrimary
                }
                HotspotButtons { width: parent.width; compact: true; onHotspotRequested: (h) => root.hotspotRequested(h) }
            }
        }
    }
}
