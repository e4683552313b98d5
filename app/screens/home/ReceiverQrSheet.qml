import QtQuick
import Flurbeam.Ui
import Flurbeam.Screens

// This device's pairing QR code, with the address and its copy chip.
KitSheet {
    id: root
    objectName: "receiverQrSheet"
    property var deviceProvider: null
    property var controller: null
    readonly property string payload: controller ? controller.qrPayload : ""
    property string title: ""
    property string copiedText: ""
    readonly property bool hasLan: deviceProvider ? deviceProvider.hasLanIp : false
    readonly property string ip: deviceProvider && deviceProvider.localIp ? deviceProvider.localIp : ""
    maxHeightFraction: 1
    blurBehind: true
    Column {
        width: parent ? parent.width : 360
        spacing: 12
        topPadding: 12
        bottomPadding: 24
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: root.title
            font.family: AppTheme.theme.fontFamily; font.pixelSize: 20; font.weight: Font.ExtraBold
            color: AppTheme.theme.textPrimary
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: Localization.localizations && root.deviceProvider
                  ? Localization.localizations.homeConnectDirectly(root.deviceProvider.displayName) : ""
            font.family: AppTheme.theme.fontFamily; font.pixelSize: 14
            color: AppTheme.theme.textSecondary
        }
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 212; height: 212; radius: 18
            color: "white"
            border.color: AppTheme.theme.ink
            border.width: 2
            Image {
                objectName: "receiverQrImage"
                anchors.centerIn: parent
                width: 180; height: 180
                source: root.payload !== "" ? "image://qr/" + encodeURIComponent(root.payload) : ""
                sourceSize: Qt.size(360, 360)
                smooth: false
            }
        }
        Rectangle {
            objectName: "copyAddressChip"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: root.hasLan && root.ip !== ""
            width: chipRow.implicitWidth + 24; height: 34; radius: 17
            color: AppTheme.theme.subtleFill
            Row {
                id: chipRow
                anchors.centerIn: parent
                spacing: 8
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "\u2066" + root.ip + "\u2069"
                    font.family: AppTheme.theme.fontFamily; font.pixelSize: 14; font.weight: Font.Bold
                    color: AppTheme.theme.textPrimary
                }
                Icon { anchors.verticalCenter: parent.verticalCenter; name: "content_copy"; size: 16; color: AppTheme.theme.primary }
            }
            KitTapHandler {
                gesturePolicy: TapHandler.ReleaseWithinBounds // the tap stays in the sheet
                onTap: {
                    if (root.controller) root.controller.copyAddress(root.ip)
                    SnackBars.show(root.copiedText, 2000, "success")
                }
            }
        }
    }
}
