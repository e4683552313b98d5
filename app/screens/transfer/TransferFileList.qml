import QtQuick
import QtQuick.Controls
import Qt5Compat.GraphicalEffects
import Flurbeam.Ui
import Flurbeam.Screens

// The file list: its header with "Gallery View", then the single-file view of
// a finished one-file batch (two panes only) or the rows.
Item {
    id: root
    property TransferScreenModel model
    // In the two-pane layout the list scrolls itself; in one column every row
    // is laid out and the column scrolls.
    property bool fillPane: true
    property real windowWidth: 1000
    // Only the header: the one-column layout lists the rows itself.
    property bool headerOnly: false

    signal openRequested(string fileId, bool forceSystemApp)
    signal galleryRequested()
    signal showInFolderRequested(string fileId)

    implicitHeight: headerOnly ? header.height : header.height + 12 + (fillPane ? 0 : list.contentHeight)

    Item {
        id: header
        width: parent.width
        height: 48
        // Anchored and aligned, so that a right-to-left layout mirrors them.
        Column {
            anchors.left: parent.left
            anchors.right: galleryView.visible ? galleryView.left : parent.right
            anchors.verticalCenter: parent.verticalCenter
            Text {
                objectName: "listTitle"
                width: parent.width
                horizontalAlignment: Text.AlignLeft
                elide: Text.ElideRight
                text: root.model ? root.model.listTitle : ""
                font.family: AppTheme.theme.fontFamily
                font.pixelSize: 18
                font.weight: Font.ExtraBold
                color: AppTheme.theme.textPrimary
            }
            Text {
                objectName: "listSubtitle"
                width: parent.width
                horizontalAlignment: Text.AlignLeft
                elide: Text.ElideRight
                text: root.model ? root.model.listSubtitle : ""
                font.family: AppTheme.theme.fontFamily
                font.pixelSize: 12
                color: AppTheme.theme.textSecondary
            }
        }
        BouncingCard {
            id: galleryView
            objectName: "galleryView"
            visible: root.model && root.model.showGallery
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: galleryRow.implicitWidth + 24
            height: 34
            onTap: root.galleryRequested()
            Rectangle {
                anchors.fill: parent
                radius: 17
                color: "#1F2B50EC"
                border.color: "#552B50EC"
                Row {
                    id: galleryRow
                    anchors.centerIn: parent
                    spacing: 6
                    Icon { name: "photo_library"; size: 18; color: AppTheme.theme.primaryText; anchors.verticalCenter: parent.verticalCenter }
                    Text {
                        text: "Gallery View"
                        color: AppTheme.theme.primaryText
                        font.family: AppTheme.theme.fontFamily
                        font.pixelSize: 13
                        font.weight: Font.Bold
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
            }
        }
    }

    readonly property bool spotlightShown: fillPane && root.model && root.model.spotlight.fileId !== undefined

    ListView {
        id: list
        objectName: "fileListView"
        visible: !root.spotlightShown && !root.headerOnly
        anchors.top: header.bottom
        anchors.topMargin: 12
        width: parent.width
        height: root.fillPane ? parent.height - header.height - 12 : contentHeight
        interactive: root.fillPane
        clip: root.fillPane
        spacing: 10
        model: root.model && !root.headerOnly ? root.model.rows : null
        cacheBuffer: 400
        reuseItems: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { visible: root.fillPane }
        delegate: TransferFileRow {
            width: ListView.view.width
            windowWidth: root.windowWidth
            onOpenRequested: (id, force) => root.openRequested(id, force)
            onShowInFolderRequested: id => root.showInFolderRequested(id)
            onTogglePauseRequested: id => root.model.togglePauseFile(id)
            onCancelRequested: id => root.model.cancelFile(id)
        }
    }

    // The single-file view.
    Item {
        id: spotlight
        objectName: "singleFileView"
        visible: root.spotlightShown
        anchors.top: header.bottom
        anchors.topMargin: 12
        width: parent.width
        height: parent.height - header.height - 12
        readonly property var s: root.model ? root.model.spotlight : ({})
        Column {
            anchors.centerIn: parent
            width: parent.width - 24
            spacing: 12
            Item {
                width: parent.width
                height: spotlight.s.preview && big.status !== Image.Error
                        ? Math.max(120, Math.min(420, spotlight.height - 130)) : 130
                Image {
                    id: big
                    objectName: "spotlightPicture"
                    visible: false
                    anchors.fill: parent
                    source: spotlight.s.previewUrl || ""
                    fillMode: Image.PreserveAspectFit
                    asynchronous: true
                    sourceSize.height: 840
                }
                Rectangle {
                    id: bigMask
                    visible: false
                    anchors.centerIn: parent
                    width: big.paintedWidth; height: big.paintedHeight; radius: 18
                }
                OpacityMask {
                    anchors.centerIn: parent
                    width: big.paintedWidth; height: big.paintedHeight
                    visible: spotlight.s.preview === true && big.status === Image.Ready
                    source: ShaderEffectSource { sourceItem: big; sourceRect: Qt.rect((big.width - big.paintedWidth) / 2, (big.height - big.paintedHeight) / 2, big.paintedWidth, big.paintedHeight) }
                    maskSource: bigMask
                    KitTapHandler { onTap: root.openRequested(spotlight.s.fileId, false) }
                }
                Rectangle {
                    visible: !(spotlight.s.preview === true && big.status === Image.Ready)
                    anchors.centerIn: parent
                    width: 120; height: 120; radius: 60
                    readonly property color c: spotlight.s.categoryColor || "#2B50EC"
                    color: Qt.rgba(c.r, c.g, c.b, 0.12)
                    border.width: 3
                    border.color: Qt.rgba(c.r, c.g, c.b, 0.25)
                    Icon { anchors.centerIn: parent; name: spotlight.s.categoryIcon || "insert_drive_file"; size: 52; color: parent.c }
                }
            }
            Text {
                objectName: "spotlightName"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                textFormat: Text.PlainText
                text: spotlight.s.shownName || ""
                elide: Text.ElideMiddle
                font.family: AppTheme.theme.fontFamily
                font.pixelSize: 17
                font.weight: Font.ExtraBold
                color: AppTheme.theme.textPrimary
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: spotlight.s.sizeLine || ""
                font.family: AppTheme.theme.fontFamily
                font.pixelSize: 13
                color: AppTheme.theme.textSecondary
            }
            Flow {
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(parent.width, openBtn.implicitWidth + folderBtn.implicitWidth + 10)
                spacing: 10
                ActionButton {
                    id: openBtn
                    objectName: "spotlightOpen"
                    label: spotlight.s.openLabel || ""
                    icon: spotlight.s.openIcon || ""
                    style: "filled"
                    implicitHeight: 44
                    onTap: root.openRequested(spotlight.s.fileId, false)
                }
                ActionButton {
                    id: folderBtn
                    label: "Show in Folder"
                    icon: "folder"
                    style: "surface"
                    implicitHeight: 44
                    onTap: root.showInFolderRequested(spotlight.s.fileId)
                }
            }
        }
    }
}
