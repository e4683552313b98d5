import QtQuick
import Qt5Compat.GraphicalEffects
import Flurbeam.Ui
import Flurbeam.Portal

// One file inside the token: full width for a single file, a small card in
// the horizontal list otherwise. Dragging it carries that one file.
Item {
    id: root
    property Item token
    property var entry: ({})
    property bool full: true
    readonly property bool beingDragged: token && token.draggedPath !== "" && token.draggedPath === entry.path
    readonly property color blue: AppTheme.theme.primary

    objectName: "fileCard:" + (entry.name || "")
    height: full ? 74 : 146
    opacity: beingDragged ? token.sizes.draggedSourceOpacity : 1

    Rectangle {
        x: 3; y: 3.5
        width: parent.width - 4; height: parent.height - 4
        radius: 16
        color: root.beingDragged ? root.blue : (AppTheme.theme.isDark ? Qt.rgba(0, 0, 0, 0.8) : AppTheme.theme.ink)
    }
    Rectangle {
        id: face
        width: parent.width - 4; height: parent.height - 4
        radius: 16
        color: AppTheme.theme.isDark ? "#FF262C38" : "#FFFFFFFF"
        border.color: root.beingDragged ? root.blue : AppTheme.theme.ink
        border.width: root.beingDragged ? 1.8 : 1.4
    }

    // Full width: thumbnail, name and details, the DRAG chip, close.
    Row {
        visible: root.full
        anchors.verticalCenter: face.verticalCenter
        x: 12
        width: face.width - 24
        spacing: 12
        FileThumbnail {
            anchors.verticalCenter: parent.verticalCenter
            entry: root.entry
            size: root.token ? root.token.sizes.fullThumb : 42
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 42 - fullChip.width - 28 - 3 * 12
            spacing: 2
            Text {
                objectName: "fileName"
                textFormat: Text.PlainText
                width: parent.width
                text: root.entry.name || ""
                horizontalAlignment: Text.AlignLeft
                wrapMode: Text.WrapAnywhere
                maximumLineCount: 2
                elide: Text.ElideRight
                font.family: AppTheme.theme.fontFamily
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: AppTheme.theme.textPrimary
            }
            Text {
                objectName: "fileMeta"
                width: parent.width
                text: root.entry.fullMeta || ""
                horizontalAlignment: Text.AlignLeft
                elide: Text.ElideRight
                font.family: AppTheme.theme.fontFamily
                font.pixelSize: 12
                color: AppTheme.theme.textSecondary
            }
        }
        DragChip { id: fullChip; anchors.verticalCenter: parent.verticalCenter; token: root.token }
        RemoveButton { anchors.verticalCenter: parent.verticalCenter; token: root.token; path: root.entry.path || "" }
    }

    // Small: thumbnail and close on top, name, size, DRAG chip.
    Item {
        visible: !root.full
        anchors.fill: face
        anchors.margins: 10
        FileThumbnail {
            id: smallThumb
            anchors.left: parent.left
            entry: root.entry
            size: root.token ? root.token.sizes.smallThumb : 30
        }
        RemoveButton {
            anchors.right: parent.right
            token: root.token
            path: root.entry.path || ""
        }
        Column {
            anchors.top: smallThumb.bottom
            anchors.topMargin: 8
            width: parent.width
            spacing: 2
            Text {
                objectName: "fileName"
                textFormat: Text.PlainText
                width: parent.width
                text: root.entry.name || ""
                horizontalAlignment: Text.AlignLeft
                wrapMode: Text.WrapAnywhere
                maximumLineCount: 2
                elide: Text.ElideRight
                font.family: AppTheme.theme.fontFamily
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: AppTheme.theme.textPrimary
            }
            Text {
                objectName: "fileMeta"
                width: parent.width
                text: root.entry.smallMeta || ""
                horizontalAlignment: Text.AlignLeft
                elide: Text.ElideRight
                font.family: AppTheme.theme.fontFamily
                font.pixelSize: 11
                color: AppTheme.theme.textSecondary
            }
        }
        DragChip { anchors.bottom: parent.bottom; anchors.left: parent.left; token: root.token }
    }

    DragSourceArea {
        objectName: "fileDragArea"
        anchors.fill: face
        // The close button stays tappable above it.
        z: -1
        token: root.token
        kind: "file"
        entry: root.entry
        dragging: root.beingDragged
    }
}
