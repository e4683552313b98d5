import QtQuick
import QtQuick.Controls
import Flurbeam.Ui

// The modal bottom sheet of the kit: slides up from the bottom, dims what lies
// behind, closes on a tap outside, Escape or a drag down. Open it through
// Overlays.open(component, contextItem, properties); finish(value) closes it
// with a result, any other way of closing gives null.
Drawer {
    id: sheet

    property var result: null
    // True once the opening transition is over (tests and callers wait for it).
    property bool fullyOpened: false
    onOpened: fullyOpened = true
    onAboutToHide: fullyOpened = false
    // The largest share of the window's height the sheet may take.
    property real maxHeightFraction: 0.85
    // A fixed share of the window's height (0: as tall as its content, up to the maximum).
    property real heightFraction: 0
    property real cornerRadius: 24
    property color fill: AppTheme.theme.isDark ? "#1C2029" : "#FFFFFF"
    property real fillOpacity: 1
    property bool showHandle: true
    property size handleSize: Qt.size(40, 4)
    // Blurs what lies behind the sheet (the opener sets backdropItem to the
    // context's top-level item).
    property bool blurBehind: false
    property real blurSigma: 20
    property Item backdropItem: null
    default property alias body: holder.data
    readonly property real windowHeight: parent ? parent.height : 0

    function finish(value) {
        result = value
        close()
    }

    edge: Qt.BottomEdge
    modal: true
    // Takes the keyboard while open: Escape closes it and never reaches the screen behind.
    focus: true
    dragMargin: 0
    width: parent ? parent.width : 0
    height: heightFraction > 0 ? windowHeight * heightFraction
                               : Math.min(windowHeight * maxHeightFraction, holder.childrenRect.height + topPadding)
    topPadding: showHandle ? 24 : 0
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    Overlay.modal: KitBackdrop {
        source: sheet.backdropItem
        blur: sheet.blurBehind
        sigma: sheet.blurSigma
    }

    background: Item {
        clip: true
        Rectangle {
            width: parent.width
            height: parent.height + sheet.cornerRadius
            radius: sheet.cornerRadius
            color: sheet.fill
            opacity: sheet.fillOpacity
        }
        Rectangle {
            objectName: "sheetHandle"
            visible: sheet.showHandle
            width: sheet.handleSize.width
            height: sheet.handleSize.height
            radius: height / 2
            anchors.horizontalCenter: parent.horizontalCenter
            y: 10
            color: Qt.rgba(0.5, 0.5, 0.5, 0.35)
        }
    }

    contentItem: Item {
        LayoutMirroring.enabled: AppTheme.theme.isRTL
        LayoutMirroring.childrenInherit: true
        Item {
            id: holder
            anchors.fill: parent
        }
    }
}
