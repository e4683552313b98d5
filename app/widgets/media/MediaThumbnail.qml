import Flurbeam.Ui
import Flurbeam.Media
import QtQuick
import Qt5Compat.GraphicalEffects

// The preview of one receive-folder entry: a picture decoded at `size`
// pixels wide, a video's still from the thumbnail service with a play badge,
// or the caller's fallback for folders, other files, while a video loads and
// on any failure. Size the item to box the preview.
Item {
    id: root

    // A LocalItem as a map: path, name, size, isDirectory, extension.
    property var item: ({})
    property Component fallback: null
    property real borderRadius: 0
    property int size: 160
    property real playIconSize: 20
    readonly property alias kind: state.kind
    readonly property bool showsFallback: fallbackLoader.active

    implicitWidth: size
    implicitHeight: size

    MediaThumbnailState {
        id: state
        item: root.item
        size: root.size
    }

    // Pictures: two images take turns so the old picture stays on screen
    // until the new one is ready.
    property int _front: 0
    property bool _pictureFailed: false
    readonly property bool _isPicture: state.kind === "picture"
    on_IsPictureChanged: _loadPicture()
    Connections {
        target: state
        function onItemChanged() { root._loadPicture() }
    }
    Component.onCompleted: _loadPicture()
    function _loadPicture() {
        if (!_isPicture) {
            picA.source = ""
            picB.source = ""
            _pictureFailed = false
            return
        }
        const back = _front === 0 ? picB : picA
        const front = _front === 0 ? picA : picB
        if (front.source === state.fileUrl && front.status !== Image.Null)
            return
        back.source = state.fileUrl
    }
    function _swapIfReady(img, which) {
        if (img.status === Image.Ready) {
            _front = which
            _pictureFailed = false
            ;(which === 0 ? picB : picA).source = ""
        } else if (img.status === Image.Error) {
            _front = which
            _pictureFailed = true
        }
    }

    Item {
        id: content
        anchors.fill: parent
        layer.enabled: root.borderRadius > 0
        layer.effect: OpacityMask {
            maskSource: Rectangle { width: content.width; height: content.height; radius: root.borderRadius }
        }

        Image {
            id: picA
            objectName: "pictureA"
            anchors.fill: parent
            visible: root._isPicture && root._front === 0 && status === Image.Ready
            asynchronous: true
            fillMode: Image.PreserveAspectCrop
            sourceSize.width: root.size
            onStatusChanged: root._swapIfReady(picA, 0)
        }
        Image {
            id: picB
            objectName: "pictureB"
            anchors.fill: parent
            visible: root._isPicture && root._front === 1 && status === Image.Ready
            asynchronous: true
            fillMode: Image.PreserveAspectCrop
            sourceSize.width: root.size
            onStatusChanged: root._swapIfReady(picB, 1)
        }

        MediaStillView {
            id: still
            objectName: "videoStill"
            anchors.fill: parent
            visible: (state.kind === "video" || state.kind === "async-picture") && decoded
            bytes: state.bytes
        }
        // The play badge over a video's still.
        Rectangle {
            objectName: "playBadge"
            visible: still.visible && state.kind === "video"
            anchors.centerIn: parent
            width: root.playIconSize
            height: width
            radius: width / 2
            color: Qt.rgba(0, 0, 0, 0.58)
            Image {
                anchors.centerIn: parent
                width: 0.7 * root.playIconSize
                height: width
                sourceSize: Qt.size(2 * width, 2 * height)
                source: "icons/play_arrow.svg"
            }
        }
    }

    Loader {
        id: fallbackLoader
        anchors.fill: parent
        active: {
            switch (state.kind) {
            case "picture": return root._pictureFailed || (picA.status !== Image.Ready && picB.status !== Image.Ready)
            case "video":
            case "async-picture": return !still.decoded
            default: return true
            }
        }
        sourceComponent: root.fallback
    }
}
