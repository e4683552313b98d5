import QtQuick
import Flurbeam.Ui
import Flurbeam.Portal

// The square of a file group's gradient with its icon in white.
Item {
    id: root
    objectName: "fileTypeBadge"
    property string group: "file"
    property real size: 42
    width: size
    height: size

    // A plain gradient rectangle: drawn by every renderer (the software one
    // draws no shader effects, which left a white icon on a white card).
    Rectangle {
        anchors.fill: parent
        radius: FileTokenStyle.badgeRadius(root.size)
        gradient: Gradient {
            GradientStop { position: 0; color: FileTokenStyle.gradientStart(root.group) }
            GradientStop { position: 1; color: FileTokenStyle.gradientEnd(root.group) }
        }
    }
    Image {
        anchors.centerIn: parent
        width: 0.53 * root.size
        height: width
        sourceSize: Qt.size(2 * width, 2 * height)
        source: "icons/" + FileTokenStyle.groupIcon(root.group) + ".svg"
    }
}
