import QtQuick
import Flurbeam.Ui

// The round device icon of the device cards and the edge-portal dock. device
// is any object with name and deviceType (a NearbyDevice).
Item {
    id: root

    property var device
    property real size: 48
    property bool showBadge: true
    readonly property string deviceName: device && device.name ? device.name : ""
    readonly property string deviceType: device && device.deviceType ? device.deviceType : "unknown"
    readonly property color accent: DeviceAvatarStyle.accentColor(deviceName)
    readonly property string iconName: DeviceAvatarStyle.deviceIcon(deviceType)
    readonly property string badgeName: DeviceAvatarStyle.badgeIcon(deviceType)

    width: size
    height: size

    DeviceAvatarPainter {
        x: -4
        y: -4
        width: root.size + 12
        height: root.size + 12
        avatarSize: root.size
        accent: root.accent
        showBadge: root.showBadge
        badgeColor: DeviceAvatarStyle.badgeColor(root.deviceType)
    }
    Image {
        objectName: "avatarIcon"
        anchors.centerIn: parent
        width: 0.48 * root.size; height: width
        sourceSize: Qt.size(width, height)
        source: "icons/" + root.iconName + ".svg"
    }
    Image {
        visible: root.showBadge
        objectName: "platformBadge"
        // Centred on the badge: bottom-right, 1 beyond the edge, in every direction.
        x: root.size + 1 - 0.2 * root.size - width / 2
        y: root.size + 1 - 0.2 * root.size - height / 2
        width: 0.24 * root.size; height: width
        sourceSize: Qt.size(width, height)
        source: "icons/" + root.badgeName + ".svg"
    }
}
