import QtQuick
import QtQuick.Controls
import Flurbeam.Ui

// The kit's centred dialog over a dimming barrier; no background of its own
// (the content draws its panel). Open it through Overlays.open(); finish(value)
// closes it with a result, a tap outside or Escape gives null. Enter presses
// the focused button, else acceptButton; Tab and Shift+Tab cycle through the
// content's items that take the keyboard (activeFocusOnTab).
Popup {
    id: dialog

    property var result: null
    // True once the opening transition is over (tests and callers wait for it).
    property bool fullyOpened: false
    onOpened: fullyOpened = true
    onAboutToHide: fullyOpened = false
    property color barrierColor: Qt.rgba(0, 0, 0, 0.45)
    // Blurs what lies behind the dialog (the opener sets backdropItem to the
    // context's top-level item).
    property bool blurBehind: false
    property real blurSigma: 20
    property Item backdropItem: null
    // Space kept to the window's edges, and the widest the dialog may be.
    property real edgeInset: 24
    property real maxWidth: 380
    default property alias body: holder.data
    // The dialog's main button, pressed by Enter (a BouncingCard, or null).
    property Item acceptButton: null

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

    Overlay.modal: KitBackdrop {
        source: dialog.backdropItem
        blur: dialog.blurBehind
        sigma: dialog.blurSigma
        barrier: dialog.barrierColor
    }
    background: Item {}

    // The visible items of the content that take the keyboard, in tree order.
    function tabStops() {
        const stops = []
        const walk = function (item) {
            for (let i = 0; i < item.children.length; ++i) {
                const child = item.children[i]
                if (!child.visible || !child.enabled)
                    continue
                if (child.activeFocusOnTab)
                    stops.push(child)
                walk(child)
            }
        }
        walk(holder)
        return stops
    }
    function _moveFocus(forward) {
        const stops = tabStops()
        if (stops.length === 0)
            return
        let i = stops.findIndex(function (stop) { return stop.activeFocus })
        i = i < 0 ? (forward ? 0 : stops.length - 1) : (i + (forward ? 1 : stops.length - 1)) % stops.length
        stops[i].forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
    }

    contentItem: FocusScope {
        focus: true
        LayoutMirroring.enabled: AppTheme.theme.isRTL
        LayoutMirroring.childrenInherit: true
        // Unhandled by the item holding the keyboard; the cycle stays in the dialog.
        Keys.onTabPressed: (event) => { event.accepted = true; dialog._moveFocus(true) }
        Keys.onBacktabPressed: (event) => { event.accepted = true; dialog._moveFocus(false) }
        function _accept(event) {
            if (!dialog.acceptButton || !dialog.acceptButton.visible || event.isAutoRepeat)
                return
            event.accepted = true
            dialog.acceptButton.tap()
        }
        Keys.onReturnPressed: (event) => _accept(event)
        Keys.onEnterPressed: (event) => _accept(event)
        Item {
            id: holder
            width: parent.width
            height: childrenRect.height
        }
    }
}
