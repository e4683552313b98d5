import QtQuick
import QtQuick.Controls
import Flurbeam.Ui

// The kit's centred dialog over a dimming barrier; no background of its own
// (the content draws its panel). Open it through Overlays.open(); finish(value)
// closes it with a result, a tap outside or Escape gives null.
Popup {
    id: dialog

    property var result: null
    // True once the opening transition is over (tests and callers wait for it).
    property bool fullyOpened: false
    onOpened: fullyOpened = true
    onAboutToHide: fullyOpened = false
    property color barrierColor: Qt.rgba(0, 0, 0, 0.45)
    // Space kept to the window's edges, and the widest the dialog may be.
    property real edgeInset: 24
    property real maxWidth: 380
    default property alias body: holder.data

    function finish(value) {
        result = value
        close()
    }

    modal: true
    // Takes the keyboard while open: Escape closes it and never reaches the screen behind.
    focus: true
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    anchors.centerIn: Overlay.overlay
    width: Math.min(maxWidth, (parent ? parent.width : maxWidth) - 2 * edgeInset)
    height: Math.min(holder.childrenRect.height, (parent ? parent.height : 0) - 2 * edgeInset)

    Overlay.modal: Rectangle { color: dialog.barrierColor }
    background: Item {}

    contentItem: Item {
        LayoutMirroring.enabled: AppTheme.theme.isRTL
        LayoutMirroring.childrenInherit: true
        Item {
            id: holder
            width: parent.width
            height: childrenRect.height
        }
    }
}
