import QtQuick
import QtQuick.Controls
import Qt5Compat.GraphicalEffects
import Flurbeam.Ui
import Flurbeam.Media

// The full-window viewer for received files, over the blurred and darkened
// screen: pictures zoomable from 0.5 to 5 times by wheel or pinch, any other
// file as a card with its kind and buttons; paging through `items` with the
// arrow keys or the edge buttons. Its texts are English in every language.
Popup {
    id: root

    // LocalItems as maps: path, name, size, isDirectory, extension.
    property var item: ({})
    property var items: null
    property int initialIndex: 0
    property bool shareEnabled: false
    // The screen behind, blurred once when the viewer opens (optional).
    property Item backdrop: null
    // true: the hosting screen answers openRequested with the shared
    // confirmation; false: the viewer asks itself.
    property bool hostConfirmsOpen: false
    readonly property alias model: viewer
    readonly property alias imageZoom: picture.zoom
    readonly property alias picture: picture

    // After the viewer closed: share the item that was shown.
    signal shareRequested(var item)
    // The file would run rather than show: the host confirms, offering
    // "Show in folder" instead.
    signal openRequested(string path)

    parent: Overlay.overlay
    x: 0
    y: 0
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    padding: 0
    modal: true
    // With a backdrop the barrier is part of the cached blurred picture;
    // drawing it again under that would only cost a full-window blend a frame.
    dim: root.backdrop === null
    focus: true
    closePolicy: Popup.NoAutoClose
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.85) }
    background: Item {}

    MediaViewerModel {
        id: viewer
        item: root.item || ({})
        items: root.items || []
        initialIndex: root.initialIndex
        onOpenConfirmationNeeded: (path) => {
            if (root.hostConfirmsOpen)
                root.openRequested(path)
            else
                confirm.ask(path)
        }
        // The desktop opened nothing, at once or once its opener gave up:
        // the same red bar as the screens show.
        onOpenFailed: (folder) => {
            const l10n = root.Localization.localizations
            SnackBars.show(l10n ? l10n[folder ? "openFolderNoApplication" : "openNoApplication"] : "", 4000, "error")
        }
    }

    onAboutToShow: {
        backdropCopy.scheduleUpdate()
        resetZoom()
    }
    onOpened: keys.forceActiveFocus()

    function resetZoom() {
        picture.zoom = 1
        picture.panX = 0
        picture.panY = 0
    }
    function share() {
        const shown = viewer.current
        close()
        shareRequested(shown)
    }

    contentItem: FocusScope {
        id: keys
        focus: true
        // The popup lives in the window's overlay: its direction comes from
        // the theme of the screen that declares it, as every sheet's does.
        LayoutMirroring.enabled: AppTheme.theme.isRTL
        LayoutMirroring.childrenInherit: true
        Keys.onPressed: (event) => {
            if (event.key === Qt.Key_Left) {
                viewer.goPrevious()
                event.accepted = true
            } else if (event.key === Qt.Key_Right) {
                viewer.goNext()
                event.accepted = true
            } else if (event.key === Qt.Key_Escape) {
                if (confirm.visible)
                    confirm.visible = false
                else
                    root.close()
                event.accepted = true
            }
        }

        // 1. The screen behind, blurred (sigma 20) and darkened. Drawn once
        // into a layer: zooming does not blur it again.
        Item {
            id: blurred
            objectName: "viewerBackdrop"
            anchors.fill: parent
            visible: root.backdrop !== null
            layer.enabled: true
            ShaderEffectSource {
                id: backdropCopy
                anchors.fill: parent
                visible: false
                sourceItem: root.backdrop
                live: false
                recursive: false
            }
            GaussianBlur {
                anchors.fill: parent
                source: backdropCopy
                radius: 40
                samples: 41
                deviation: 20
            }
            Rectangle { anchors.fill: parent; color: Qt.rgba(0, 0, 0, 0.85) }
            Rectangle { anchors.fill: parent; color: Qt.rgba(0, 0, 0, 0.65) }
        }
        Rectangle { anchors.fill: parent; visible: root.backdrop === null; color: Qt.rgba(0, 0, 0, 0.65) }

        // 2. The centre: the picture, zoomable and pannable...
        Item {
            id: imageView
            objectName: "imageView"
            anchors.fill: parent
            visible: viewer.isImage
            clip: true

            Image {
                id: picture
                objectName: "viewerPicture"
                property real zoom: 1
                property real panX: 0
                property real panY: 0
                anchors.centerIn: parent
                anchors.horizontalCenterOffset: panX
                anchors.verticalCenterOffset: panY
                width: imageView.width
                height: imageView.height
                fillMode: Image.PreserveAspectFit
                asynchronous: true
                mipmap: true
                smooth: true
                source: viewer.isImage ? viewer.currentUrl : ""
                scale: zoom
                // Paging to another picture starts again unzoomed.
                onSourceChanged: root.resetZoom()
            }
            PinchHandler {
                target: null
                property real startZoom: 1
                onActiveChanged: if (active) startZoom = picture.zoom
                onActiveScaleChanged: picture.zoom = viewer.clampScale(startZoom * activeScale)
            }
            WheelHandler {
                objectName: "zoomWheel"
                acceptedDevices: PointerDevice.Mouse | PointerDevice.TouchPad
                onWheel: (event) => {
                    const old = picture.zoom
                    const next = viewer.clampScale(old * Math.pow(1.2, event.angleDelta.y / 120))
                    if (next === old)
                        return
                    // Zoom about the pointer.
                    const cx = event.x - imageView.width / 2 - picture.panX
                    const cy = event.y - imageView.height / 2 - picture.panY
                    picture.panX -= cx * (next / old - 1)
                    picture.panY -= cy * (next / old - 1)
                    picture.zoom = next
                }
            }
            DragHandler {
                target: null
                property real startX: 0
                property real startY: 0
                onActiveChanged: if (active) { startX = picture.panX; startY = picture.panY }
                onTranslationChanged: {
                    picture.panX = startX + translation.x
                    picture.panY = startY + translation.y
                }
            }
            Column {
                objectName: "brokenImage"
                anchors.centerIn: parent
                visible: picture.status === Image.Error
                spacing: 12
                Image {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 64; height: 64; sourceSize: Qt.size(128, 128)
                    source: "icons/broken_image.svg"
                    opacity: 0.7
                }
                Text {
                    text: "Could not load image preview"
                    color: "white"
                    font.family: AppTheme.theme.fontFamily
                    font.pixelSize: 15
                }
            }
        }

        // ... or the card of any other file.
        Column {
            id: fileCard
            objectName: "fileCard"
            visible: !viewer.isImage
            anchors.centerIn: parent
            width: parent.width - 64
            spacing: 14
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 110; height: 110; radius: 55
                color: Qt.rgba(viewer.kindColor.r, viewer.kindColor.g, viewer.kindColor.b, 0.18)
                Image {
                    anchors.centerIn: parent
                    width: 54; height: 54; sourceSize: Qt.size(108, 108)
                    source: "icons/" + viewer.kindIcon + ".svg"
                    layer.enabled: true
                    layer.effect: ColorOverlay { color: viewer.kindColor }
                }
            }
            Text {
                objectName: "fileCardName"
                textFormat: Text.PlainText
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WrapAnywhere
                text: viewer.shownName
                color: "white"
                font.family: AppTheme.theme.fontFamily
                font.pixelSize: 18
                font.bold: true
            }
            Text {
                objectName: "fileCardKind"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: viewer.kindLine
                color: Qt.rgba(1, 1, 1, 0.7)
                font.family: AppTheme.theme.fontFamily
                font.pixelSize: 14
            }
            Flow {
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(parent.width, openButton.width + folderButton.width + 12)
                spacing: 12
                ViewerButton {
                    id: openButton
                    objectName: "openWithSystemApp"
                    filled: true
                    icon: "open_in_new"
                    text: "Open with System App"
                    onTapped: viewer.openCurrent()
                }
                ViewerButton {
                    id: folderButton
                    objectName: "cardShowInFolder"
                    icon: "folder_open"
                    text: "Show in Folder"
                    onTapped: viewer.showCurrentInFolder()
                }
            }
        }

        // 3. Paging buttons on the left and right edges, in every direction.
        Item {
            anchors.fill: parent
            visible: viewer.paging
            LayoutMirroring.enabled: false
            LayoutMirroring.childrenInherit: true
            GlassCircleButton {
                objectName: "previousButton"
                visible: viewer.canGoPrevious
                anchors.left: parent.left
                anchors.leftMargin: 20
                anchors.verticalCenter: parent.verticalCenter
                icon: "chevron_left"
                iconSize: 28
                tooltip: "Previous file (Left Arrow)"
                onTapped: viewer.goPrevious()
            }
            GlassCircleButton {
                objectName: "nextButton"
                visible: viewer.canGoNext
                anchors.right: parent.right
                anchors.rightMargin: 20
                anchors.verticalCenter: parent.verticalCenter
                icon: "chevron_right"
                iconSize: 28
                tooltip: "Next file (Right Arrow)"
                onTapped: viewer.goNext()
            }
        }

        // 4. The top bar.
        Item {
            id: topBar
            objectName: "topBar"
            x: 16
            y: 16
            width: parent.width - 32
            height: 44
            GlassCircleButton {
                id: closeButton
                objectName: "closeButton"
                anchors.left: parent.left
                icon: "close"
                tooltip: "Close (Esc)"
                onTapped: root.close()
            }
            Column {
                anchors.left: closeButton.right
                anchors.leftMargin: 12
                anchors.right: actions.left
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                Text {
                    objectName: "itemName"
                    width: parent.width
                    horizontalAlignment: Text.AlignLeft // beside the close button, the right one in Arabic
                    textFormat: Text.PlainText
                    text: viewer.shownName
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: "white"
                    font.family: AppTheme.theme.fontFamily
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                }
                Text {
                    objectName: "itemSize"
                    width: parent.width
                    horizontalAlignment: Text.AlignLeft
                    text: viewer.sizeText
                    color: Qt.rgba(1, 1, 1, 0.7)
                    font.family: AppTheme.theme.fontFamily
                    font.pixelSize: 12
                }
            }
            Row {
                id: actions
                anchors.right: parent.right
                spacing: 12
                Rectangle {
                    id: counter
                    objectName: "counterPill"
                    visible: viewer.paging
                    anchors.verticalCenter: parent.verticalCenter
                    width: counterText.implicitWidth + 24
                    height: 30
                    radius: 15
                    color: Qt.rgba(1, 1, 1, 0.15)
                    border.color: Qt.rgba(1, 1, 1, 0.25)
                    Text {
                        id: counterText
                        objectName: "counterText"
                        anchors.centerIn: parent
                        text: viewer.counterText
                        color: "white"
                        font.family: AppTheme.theme.fontFamily
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                    }
                }
                GlassCircleButton {
                    objectName: "shareButton"
                    visible: root.shareEnabled
                    icon: "send"
                    tooltip: "Share via Flurbeam"
                    onTapped: root.share()
                }
                GlassCircleButton {
                    objectName: "showInFolderButton"
                    icon: "folder_open"
                    tooltip: "Show in Folder"
                    onTapped: viewer.showCurrentInFolder()
                }
                GlassCircleButton {
                    objectName: "openButton"
                    icon: "open_in_new"
                    tooltip: "Open with default app"
                    onTapped: viewer.openCurrent()
                }
            }
        }

        // 5. The hint pill, pictures only.
        Rectangle {
            objectName: "hintPill"
            visible: viewer.isImage
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 24
            width: hintRow.implicitWidth + 28
            height: 34
            radius: 17
            color: Qt.rgba(0, 0, 0, 0.45)
            border.color: Qt.rgba(1, 1, 1, 0.2)
            Row {
                id: hintRow
                anchors.centerIn: parent
                spacing: 8
                Image {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 16; height: 16; sourceSize: Qt.size(32, 32)
                    source: "icons/pinch.svg"
                }
                Text {
                    objectName: "hintText"
                    anchors.verticalCenter: parent.verticalCenter
                    text: viewer.hintText
                    color: "white"
                    font.family: AppTheme.theme.fontFamily
                    font.pixelSize: 13
                }
            }
        }

        // Without a hosting screen: the viewer's own question before opening
        // a file that would run.
        Rectangle {
            id: confirm
            objectName: "openConfirmation"
            property string path: ""
            function ask(p) { path = p; visible = true }
            visible: false
            anchors.fill: parent
            color: Qt.rgba(0, 0, 0, 0.5)
            TapHandler { gesturePolicy: TapHandler.ReleaseWithinBounds } // keeps taps off the viewer beneath
            Rectangle {
                anchors.centerIn: parent
                width: Math.min(420, parent.width - 64)
                height: confirmColumn.implicitHeight + 40
                radius: 20
                color: AppTheme.theme.surface
                border.color: AppTheme.theme.ink
                border.width: 1.8
                Column {
                    id: confirmColumn
                    x: 20; y: 20
                    width: parent.width - 40
                    spacing: 14
                    Text {
                        text: "Open this file?"
                        font.family: AppTheme.theme.fontFamily
                        font.pixelSize: 18
                        font.bold: true
                        color: AppTheme.theme.textPrimary
                    }
                    Text {
                        objectName: "confirmText"
                        width: parent.width
                        wrapMode: Text.Wrap
                        textFormat: Text.PlainText
                        text: viewer.runWarning(confirm.path)
                        font.family: AppTheme.theme.fontFamily
                        font.pixelSize: 14
                        color: AppTheme.theme.textSecondary
                    }
                    Flow {
                        width: parent.width
                        spacing: 10
                        ViewerButton {
                            objectName: "confirmShowInFolder"
                            icon: "folder_open"; text: "Show in folder"; dark: true
                            onTapped: { confirm.visible = false; viewer.showInFolder(confirm.path) }
                        }
                        ViewerButton {
                            objectName: "confirmOpen"
                            filled: true; icon: "open_in_new"; text: "Open"
                            onTapped: { confirm.visible = false; viewer.openConfirmed(confirm.path) }
                        }
                        ViewerButton {
                            objectName: "confirmCancel"
                            text: "Cancel"; dark: true
                            onTapped: confirm.visible = false
                        }
                    }
                }
            }
        }
    }
}
