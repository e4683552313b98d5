import QtQuick
import QtQuick.Window
import Flurbeam.Ui
import Flurbeam.Portal

// What follows the pointer during a drag: the blue "deck" for all files or a
// card for one, enlarged to 105 % and turned by -0.05 rad about its top-left
// corner, which hangs from the pointer (its top-right one near the dock). It lives in the window's content item
// so it is above everything and its position is in window coordinates; it
// is the drag's source for the drop targets (dragFiles, dragFileName).
Item {
    id: root
    property Item token
    property string kind: ""
    property var dragFiles: []
    property string dragFileName: ""
    property var entry: null
    readonly property var sizes: FileTokenStyle.sizes

    parent: token && token.Window.window ? token.Window.window.contentItem : token
    visible: kind !== ""
    z: 10000
    width: kind === "deck" ? sizes.deckWidth : sizes.dragImageWidth
    height: kind === "deck" ? 76 : 64

    // Near the right edge of a left-to-right window the image would lie over
    // the dock's segments and hide their names: it hangs from its top-right
    // corner there instead, on the side away from the dock.
    property bool flipped: false
    readonly property real hangX: flipped ? width : 0

    Drag.keys: ["flurbeam/files"]
    Drag.hotSpot: Qt.point(hangX, 0)
    Drag.source: root
    Drag.dragType: Drag.Internal

    transform: [
        Rotation { origin.x: root.hangX; origin.y: 0; angle: root.sizes.dragImageTurnDegrees },
        Scale { origin.x: root.hangX; origin.y: 0; xScale: root.sizes.dragImageScale; yScale: root.sizes.dragImageScale }
    ]

    function begin(k, files, name, e) {
        dragFiles = files
        dragFileName = name
        entry = e
        kind = k
    }
    function moveTo(scenePoint) {
        const p = parent.mapFromItem(null, scenePoint.x, scenePoint.y)
        const rtl = token && token.LayoutMirroring.enabled
        flipped = !rtl && p.x + width * sizes.dragImageScale > parent.width - EdgePortalDockStyle.activeWidth
        x = p.x - hangX
        y = p.y
        if (!Drag.active)
            Drag.active = true
    }
    // Drops on the target under the pointer (or cancels); true when a target took it.
    function end(drop) {
        let accepted = false
        if (Drag.active) {
            if (drop)
                accepted = Drag.drop() !== Qt.IgnoreAction
            else
                Drag.cancel()
            Drag.active = false
        }
        kind = ""
        dragFiles = []
        entry = null
        return accepted
    }

    // The deck.
    Rectangle {
        objectName: "deckImage"
        visible: root.kind === "deck"
        anchors.fill: parent
        radius: 20
        color: AppTheme.theme.primary
        border.color: "#FF1A1917"
        border.width: 2
        Row {
            anchors.verticalCenter: parent.verticalCenter
            x: 14
            spacing: 12
            Rectangle {
                width: 40; height: 40; radius: 20
                color: Qt.rgba(1, 1, 1, 0.2)
                anchors.verticalCenter: parent.verticalCenter
                Image {
                    anchors.centerIn: parent
                    width: 20; height: 20; sourceSize: Qt.size(40, 40)
                    source: "icons/send.svg"
                }
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                Text {
                    text: FileTokenStyle.deckTitle(root.dragFiles.length)
                    font.family: AppTheme.theme.fontFamily
                    font.pixelSize: 15
                    font.weight: Font.Bold
                    color: "white"
                }
                Text {
                    text: FileTokenStyle.deckSubtitle(FileTokenStyle.totalSize(root.dragFiles))
                    font.family: AppTheme.theme.fontFamily
                    font.pixelSize: 12
                    color: Qt.rgba(1, 1, 1, 0.85)
                }
            }
        }
    }

    // One file.
    Rectangle {
        objectName: "fileDragImage"
        visible: root.kind === "file"
        anchors.fill: parent
        radius: 18
        color: AppTheme.theme.surface
        border.color: AppTheme.theme.primary
        border.width: 2
        Row {
            anchors.verticalCenter: parent.verticalCenter
            x: 12
            spacing: 10
            FileTypeBadge {
                anchors.verticalCenter: parent.verticalCenter
                size: 40
                group: root.entry ? root.entry.group : "file"
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                width: root.width - 40 - 34
                spacing: 2
                Text {
                    textFormat: Text.PlainText
                    width: parent.width
                    text: root.entry ? root.entry.name : ""
                    elide: Text.ElideRight
                    font.family: AppTheme.theme.fontFamily
                    font.pixelSize: 14
                    font.weight: Font.Bold
                    color: AppTheme.theme.textPrimary
                }
                Text {
                    text: "Drop on device or portal"
                    font.family: AppTheme.theme.fontFamily
                    font.pixelSize: 11
                    color: AppTheme.theme.primary
                }
            }
        }
    }
}
