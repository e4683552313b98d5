import QtQuick
import QtQuick.Controls
import Flurbeam.Ui
import Flurbeam.Screens

// "Open this file?": asked before a file that would run is opened. open(path)
// shows it; the user's choice arrives as openConfirmed, showInFolderChosen or
// cancelled. Its texts are English; it takes the theme and the direction of
// the screen that declares it.
Popup {
    id: root
    property string path
    readonly property string fileName: path.substring(path.lastIndexOf("/") + 1)

    signal openConfirmed(string path)
    signal showInFolderChosen(string path)
    signal cancelled()

    function ask(filePath) {
        path = filePath
        _answered = false
        open()
    }
    property bool _answered: false
    function _answer(kind) {
        _answered = true
        close()
        if (kind === "open") openConfirmed(path)
        else if (kind === "folder") showInFolderChosen(path)
        else cancelled()
    }
    onClosed: if (!_answered) cancelled()

    objectName: "openFileConfirmDialog"
    modal: true
    focus: true
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(440, (parent ? parent.width : 440) - 48)
    padding: 24
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    background: GlassContainer { borderRadius: 22 }
    Overlay.modal: Rectangle { color: "#66000000" }

    contentItem: Column {
        spacing: 14
        LayoutMirroring.enabled: AppTheme.theme.isRTL
        LayoutMirroring.childrenInherit: true
        Row {
            width: parent.width
            spacing: 10
            Icon { name: "warning"; color: "#E68A00"; size: 26; anchors.verticalCenter: parent.verticalCenter }
            Text {
                objectName: "openConfirmTitle"
                text: "Open this file?"
                font.family: AppTheme.theme.fontFamily
                font.pixelSize: 20
                font.weight: Font.Bold
                color: AppTheme.theme.textPrimary
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        Text {
            objectName: "openConfirmText"
            width: parent.width
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: DesktopActions.runWarning(root.path)
            font.family: AppTheme.theme.fontFamily
            font.pixelSize: 14
            color: AppTheme.theme.textSecondary
            horizontalAlignment: Text.AlignLeft
        }
        Flow {
            width: parent.width
            spacing: 8
            ActionButton {
                objectName: "openConfirmCancel"
                label: "Cancel"
                style: "neutral"; implicitHeight: 42; fontSize: 13
                onTap: root._answer("cancel")
            }
            ActionButton {
                objectName: "openConfirmShowInFolder"
                label: "Show in folder"
                icon: "folder"; style: "surface"; implicitHeight: 42; fontSize: 13
                onTap: root._answer("folder")
            }
            ActionButton {
                objectName: "openConfirmOpen"
                label: "Open"
                // A deeper red than the theme's: its white label reads on it.
                style: "filled"; color: "#C62828"; implicitHeight: 42; fontSize: 13
                onTap: root._answer("open")
            }
        }
    }
}
