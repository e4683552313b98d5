import QtQuick
import Qt5Compat.GraphicalEffects
import Flurbeam.Ui
import Flurbeam.Portal

// A picture file cropped to a square with rounded corners, decoded at
// 100 x 100; anything else, or a picture that does not decode, gets the badge.
Item {
    id: root
    property var entry: ({})
    property real size: 42
    readonly property bool showsPicture: entry.isPicture === true && picture.status !== Image.Error
    width: size
    height: size

    FileTypeBadge {
        anchors.fill: parent
        size: root.size
        group: root.entry.group || "file"
        visible: !root.showsPicture || picture.status !== Image.Ready
    }
    Image {
        id: picture
        objectName: "thumbnailPicture"
        anchors.fill: parent
        visible: false
        asynchronous: true
        fillMode: Image.PreserveAspectCrop
        sourceSize: Qt.size(FileTokenStyle.sizes.thumbDecode, FileTokenStyle.sizes.thumbDecode)
        source: root.entry.isPicture === true ? root.entry.url : ""
    }
    OpacityMask {
        anchors.fill: parent
        visible: root.showsPicture && picture.status === Image.Ready
        source: picture
        maskSource: Rectangle { width: root.size; height: root.size; radius: 10 }
    }
}
