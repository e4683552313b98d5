import QtQuick
import Flurbeam.Ui
import Flurbeam.Media

Item {
    property alias thumb: thumb
    width: 300
    height: 300
    MediaThumbnail {
        id: thumb
        objectName: "thumb"
        width: 160
        height: 160
        size: 160
        borderRadius: 10
        playIconSize: 38
        fallback: Rectangle { objectName: "placeholder"; color: "#FF888888" }
    }
}
