import QtQuick
import Flurbeam.Ui
import Flurbeam.Media
import Flurbeam.Screens

// The ready state's recent files: "Recents" with the "Received Files" link,
// the cards (or the single "Received Files" card), the viewer for pictures
// and the question before opening a file that would run.
Column {
    id: root
    // Recent items (HomeController.recentItems).
    property var items: []
    // The screen the viewer blurs behind itself.
    property Item backdrop: null
    // Built on the first picture opened: the home screen rarely shows one.
    property MediaViewerModal viewer: null
    signal receivedFilesRequested()
    // A card's send button or the viewer's share: always the card tapped.
    signal sendRequested(string path)

    function t(key) { return Localization.localizations ? Localization.localizations[key] : "" }

    function open(index) {
        const item = items[index]
        if (!item)
            return
        if (item.kind === "image") {
            if (viewer === null)
                viewer = viewerComponent.createObject(root)
            viewer.sharedPath = item.path
            viewer.item = item
            viewer.items = items
            viewer.initialIndex = index
            viewer.open()
        } else {
            openFile(item.path)
        }
    }
    // A file that would run rather than show is asked about first.
    function openFile(path) {
        if (DesktopActions.wouldRun(path))
            confirm.ask(path)
        else
            said(DesktopActions.openFile(path), "openNoApplication")
    }
    // The desktop opened nothing, at once or once its opener gave up: an
    // error bar says so.
    function said(opened, key) {
        if (opened)
            opens.watchLast(t(key))
        else
            SnackBars.show(t(key), 4000, "error")
    }
    OpenWatch {
        id: opens
        onFailed: text => SnackBars.show(text, 4000, "error")
    }

    spacing: 18

    Item {
        width: parent.width
        height: 32
        Text {
            objectName: "recentsTitle"
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            text: "Recents"
            font.family: AppTheme.theme.fontFamily
            font.pixelSize: 18
            font.weight: Font.ExtraBold
            color: AppTheme.theme.textPrimary
        }
        Text {
            objectName: "receivedFilesLink"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: root.t("homeReceivedFiles")
            font.family: AppTheme.theme.fontFamily
            font.pixelSize: 14
            font.weight: Font.Bold
            color: AppTheme.theme.primaryText
            KitTapHandler { onTap: root.receivedFilesRequested() }
        }
    }
    ListView {
        objectName: "recentList"
        width: parent.width
        height: 172
        visible: root.items.length > 0
        orientation: ListView.Horizontal
        spacing: 12
        clip: true
        model: root.items
        delegate: RecentFileCard {
            objectName: "recentCard_" + (modelData.name || "")
            item: modelData
            onOpenRequested: root.open(index)
            onSendRequested: root.sendRequested(modelData.path)
        }
    }
    BouncingCard {
        objectName: "emptyRecentsCard"
        width: parent.width
        height: 64
        visible: root.items.length === 0
        onTap: root.receivedFilesRequested()
        GlassContainer {
            anchors.fill: parent
            implicitWidth: 0
            implicitHeight: 0
            hasBorderColor: true
            borderColor: AppTheme.theme.ink
            // Anchored at the start, so in Arabic it starts at the right, clear of the chevron.
            Row {
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                spacing: 12
                Icon { name: "history"; size: 24; color: AppTheme.theme.primaryText }
                Text {
                    text: root.t("homeReceivedFiles")
                    font.family: AppTheme.theme.fontFamily
                    font.pixelSize: 15
                    font.weight: Font.Bold
                    color: AppTheme.theme.textPrimary
                }
            }
            Icon {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                name: "chevron_right"
                size: 24
                mirrored: root.LayoutMirroring.enabled
                color: AppTheme.theme.textSecondary
            }
        }
    }

    Component {
        id: viewerComponent
        MediaViewerModal {
            objectName: "recentViewer"
            // The card that opened the viewer: Share sends it, whatever is shown then.
            property string sharedPath: ""
            hostConfirmsOpen: true
            shareEnabled: true
            backdrop: root.backdrop
            onShareRequested: root.sendRequested(sharedPath)
            onOpenRequested: (path) => root.openFile(path)
        }
    }
    OpenFileConfirmDialog {
        id: confirm
        onOpenConfirmed: (path) => root.said(DesktopActions.openFile(path), "openNoApplication")
        onShowInFolderChosen: (path) => root.said(DesktopActions.showInFolder(path), "openFolderNoApplication")
    }
}
