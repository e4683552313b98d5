import QtQuick
import QtQuick.Window
import Qt5Compat.GraphicalEffects
import Flurbeam.Ui
import Flurbeam.Portal

// The chosen files as one card. Each file card can be dragged alone onto a
// device or an edge-portal segment; with two or more files the header's pill
// drags all of them. Drags report the pointer in window coordinates.
Item {
    id: root

    // Paths of the selected files; an empty list shows nothing.
    property var files: []
    property bool isGrabbed: false
    property bool isHandDetected: false
    // The two values of the card's own state; every drag resets them at its end.
    property bool headerDragged: false
    property string draggedPath: ""

    readonly property var l10n: Localization.localizations
    readonly property bool dark: AppTheme.theme.isDark
    readonly property var entries: FileTokenStyle.entries(files)
    readonly property real totalSize: FileTokenStyle.totalSize(files)
    readonly property var look: FileTokenStyle.lookFor(isGrabbed, isHandDetected, headerDragged, dark)
    readonly property var sizes: FileTokenStyle.sizes
    readonly property string hintKind: FileTokenStyle.hintKind(isGrabbed, isHandDetected, files.length)
    // The item that follows the pointer during a drag (for tests).
    readonly property alias dragImage: dragImage

    signal clearRequested()
    signal addMoreRequested()
    signal removeFileRequested(string file)
    // Every movement of a drag that started in this card: the pointer in
    // window coordinates and the dragged file's name (or the files count).
    signal dragUpdate(point position, string fileName)
    signal dragStarted()
    signal dragEnded(bool dropped)

    visible: files.length > 0
    implicitWidth: sizes.maxWidth
    implicitHeight: visible ? body.implicitHeight + 32 : 0
    width: parent ? Math.min(sizes.maxWidth, parent.width) : sizes.maxWidth
    height: implicitHeight

    scale: isGrabbed ? sizes.grabbedScale : 1
    Behavior on scale { NumberAnimation { duration: root.sizes.grabMs; easing.type: Easing.OutBack } }

    // --- the card -----------------------------------------------------------
    property color borderColor: look.border
    property color shadowColor: look.shadow
    property real borderWidth: look.borderWidth
    Behavior on borderColor { ColorAnimation { duration: root.sizes.lookMs; easing.type: Easing.OutCubic } }
    Behavior on shadowColor { ColorAnimation { duration: root.sizes.lookMs; easing.type: Easing.OutCubic } }
    Behavior on borderWidth { NumberAnimation { duration: root.sizes.lookMs; easing.type: Easing.OutCubic } }

    Repeater {
        model: root.look.glows
        RectangularGlow {
            anchors.fill: cardFace
            glowRadius: modelData.blur / 2
            spread: Math.min(0.5, modelData.spread / 10)
            cornerRadius: root.sizes.radius + glowRadius
            color: modelData.color
        }
    }
    Rectangle {
        objectName: "cardShadow"
        x: 4; y: 4.5
        width: cardFace.width; height: cardFace.height
        radius: root.sizes.radius
        color: root.shadowColor
    }
    Rectangle {
        id: cardFace
        objectName: "cardFace"
        anchors.fill: parent
        radius: root.sizes.radius
        color: AppTheme.theme.surface
        border.color: root.borderColor
        border.width: root.borderWidth
    }

    Column {
        id: body
        x: 16; y: 16
        width: root.width - 32
        spacing: 12

        // --- header ---------------------------------------------------------
        Item {
            id: header
            width: parent.width
            height: 36

            // One file: a chip with the count and the size.
            Rectangle {
                objectName: "singleChip"
                visible: root.files.length === 1
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                height: 32
                width: chipRow.implicitWidth + 20
                radius: 16
                color: Qt.rgba(0.17, 0.31, 0.93, 0.10)
                border.color: AppTheme.theme.primary
                border.width: 1.4
                Row {
                    id: chipRow
                    anchors.centerIn: parent
                    spacing: 6
                    TintedIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        size: 16
                        name: "file"
                        glyph: "insert_drive_file"
                        color: AppTheme.theme.primaryText
                    }
                    Text {
                        objectName: "singleHeaderText"
                        anchors.verticalCenter: parent.verticalCenter
                        text: FileTokenStyle.singleHeader(root.l10n, root.totalSize)
                        font.family: AppTheme.theme.fontFamily
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        color: AppTheme.theme.primaryText
                    }
                }
            }

            // Two or more: the drag-all pill, a handle for the whole list.
            Rectangle {
                id: pill
                objectName: "dragAllPill"
                visible: root.files.length > 1
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                height: 34
                width: Math.min(pillRow.implicitWidth + 24, header.width - addButton.width - closeButton.width - 24)
                radius: 17
                opacity: root.headerDragged ? root.sizes.draggedPillOpacity : 1
                color: root.headerDragged ? AppTheme.theme.primary : Qt.rgba(0.17, 0.31, 0.93, 0.10)
                border.color: AppTheme.theme.primary
                border.width: 1.6
                Row {
                    id: pillRow
                    anchors.centerIn: parent
                    spacing: 6
                    TintedIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        size: 16
                        name: "drag_indicator"
                        tinted: !root.headerDragged
                        color: AppTheme.theme.primaryText
                    }
                    Text {
                        objectName: "dragAllText"
                        anchors.verticalCenter: parent.verticalCenter
                        text: FileTokenStyle.dragAllText(root.l10n, root.files.length)
                        font.family: AppTheme.theme.fontFamily
                        font.pixelSize: 13
                        font.weight: Font.Bold
                        color: root.headerDragged ? "white" : AppTheme.theme.primaryText
                    }
                    Text {
                        objectName: "dragAllSize"
                        visible: text !== ""
                        anchors.verticalCenter: parent.verticalCenter
                        text: FileTokenStyle.dragAllSizeText(root.l10n, root.totalSize)
                        font.family: AppTheme.theme.fontFamily
                        font.pixelSize: 12
                        color: root.headerDragged ? "white" : AppTheme.theme.primaryText
                    }
                }
                DragSourceArea {
                    objectName: "pillDragArea"
                    anchors.fill: parent
                    token: root
                    kind: "deck"
                    dragging: root.headerDragged
                }
            }

            Row {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                BouncingCard {
                    id: addButton
                    objectName: "addButton"
                    width: addRow.implicitWidth + 20
                    height: 32
                    onTap: root.addMoreRequested()
                    Rectangle {
                        anchors.fill: parent
                        radius: 16
                        color: "transparent"
                        border.color: AppTheme.theme.ink
                        border.width: 1.6
                        Row {
                            id: addRow
                            anchors.centerIn: parent
                            spacing: 4
                            TintedIcon {
                                anchors.verticalCenter: parent.verticalCenter
                                size: 14
                                name: "add"
                                color: AppTheme.theme.ink
                            }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: FileTokenStyle.addLabel(root.l10n)
                                font.family: AppTheme.theme.fontFamily
                                font.pixelSize: 12
                                font.weight: Font.Bold
                                color: AppTheme.theme.ink
                            }
                        }
                    }
                }
                BouncingCard {
                    id: closeButton
                    objectName: "clearButton"
                    width: 32; height: 32
                    onTap: root.clearRequested()
                    Rectangle {
                        anchors.fill: parent
                        radius: 16
                        color: AppTheme.theme.ink
                        TintedIcon {
                            anchors.centerIn: parent
                            size: 16
                            name: "close"
                            color: AppTheme.theme.surface
                        }
                    }
                }
            }
        }

        // --- file cards -----------------------------------------------------
        Loader {
            width: parent.width
            active: root.files.length === 1
            visible: active
            sourceComponent: FileCard {
                token: root
                // `files` can reach the loader before `entries` follows it.
                entry: root.entries.length > 0 ? root.entries[0] : ({})
                full: true
                width: body.width
            }
        }
        ListView {
            id: list
            objectName: "fileList"
            visible: root.files.length > 1
            width: parent.width
            height: visible ? root.sizes.smallCardHeight + 8 : 0
            orientation: ListView.Horizontal
            spacing: root.sizes.smallCardSpacing
            boundsBehavior: Flickable.DragAndOvershootBounds
            clip: true
            model: root.files.length > 1 ? root.entries : []
            delegate: FileCard {
                token: root
                entry: modelData
                full: false
                width: root.sizes.smallCardWidth
                height: root.sizes.smallCardHeight
            }
        }

        // --- hint strip -----------------------------------------------------
        Rectangle {
            objectName: "hintStrip"
            width: parent.width
            height: 30
            radius: 10
            color: root.hintKind === "grabbed" ? Qt.rgba(0, 0.72, 0.85, 0.12) : "transparent"
            Row {
                id: hintRow
                anchors.centerIn: parent
                spacing: 6
                scale: Math.min(1, (parent.width - 12) / Math.max(1, implicitWidth))
                readonly property string hint: FileTokenStyle.hintText(root.l10n, root.isGrabbed, root.isHandDetected,
                                                                       root.files.length)
                TintedIcon {
                    visible: hintEmoji.text === ""
                    anchors.verticalCenter: parent.verticalCenter
                    size: 14
                    name: "touch_app"
                    color: hintText.color
                }
                Text {
                    id: hintEmoji
                    visible: text !== ""
                    anchors.verticalCenter: parent.verticalCenter
                    text: FileTokenStyle.hintEmoji(hintRow.hint)
                    font.family: "Noto Color Emoji"
                    font.pixelSize: 13
                }
                Text {
                    id: hintText
                    objectName: "hintText"
                    anchors.verticalCenter: parent.verticalCenter
                    text: FileTokenStyle.hintBody(hintRow.hint)
                    readonly property string fullText: hintRow.hint
                    font.family: AppTheme.theme.fontFamily
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    color: root.hintKind === "grabbed" || root.hintKind === "hand" ? AppTheme.theme.airCyan
                                                                                  : AppTheme.theme.textSecondary
                }
            }
        }
    }

    // --- the drag image, hanging from the pointer by its top-left corner ----
    DragImage {
        id: dragImage
        token: root
    }

    // Called by the drag sources.
    function _beginDrag(kind, entry) {
        if (kind === "deck") {
            headerDragged = true
            dragImage.begin(kind, files, FileTokenStyle.filesCount(l10n, files.length), null)
        } else {
            draggedPath = entry.path
            dragImage.begin(kind, [entry.path], entry.name, entry)
        }
        dragStarted()
    }
    function _moveDrag(scenePoint) {
        dragImage.moveTo(scenePoint)
        dragUpdate(scenePoint, dragImage.dragFileName)
    }
    function _endDrag(drop) {
        const dropped = dragImage.end(drop)
        headerDragged = false
        draggedPath = ""
        dragEnded(dropped)
    }
}
