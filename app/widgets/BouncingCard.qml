import QtQuick
import Flurbeam.Ui

// The press-and-bounce wrapper of every tappable card and button: pressed, the
// child sinks into its hard shadow; released, it springs back. One that takes
// the keyboard (activeFocusOnTab, in dialogs) shows a focus ring and taps on
// Enter or Space.
Item {
    id: root

    default property alias content: body.data
    // Pressed scale factor (Item already has a scale property).
    property real pressedScale: 0.97
    property bool tapEnabled: true
    // The focus ring's corner radius (its shape follows the card's).
    property real focusRingRadius: 12
    // The linear controller value, 0..1.
    property real controller: 0
    property bool forward: false
    readonly property real pressProgress: BounceCurve.value(controller, forward)
    // A press on the card is held, the pointer still on it.
    readonly property bool pressed: tapHandler.holding

    signal tap()

    implicitWidth: body.childrenRect.width
    implicitHeight: body.childrenRect.height

    NumberAnimation {
        id: press
        target: root; property: "controller"; to: 1
        duration: BounceCurve.forwardMs * (1 - root.controller)
    }
    NumberAnimation {
        id: release
        target: root; property: "controller"; to: 0
        duration: BounceCurve.reverseMs * root.controller
    }

    function _runForward() { release.stop(); root.forward = true; press.restart() }
    function _runBackward() { press.stop(); root.forward = false; release.restart() }

    Item {
        id: body
        width: root.width
        height: root.height
        transform: [
            Scale {
                origin.x: body.width / 2
                origin.y: body.height / 2
                xScale: BounceCurve.scaleFor(root.pressProgress, root.pressedScale)
                yScale: xScale
            },
            // Down and to the right in every layout direction.
            Translate {
                x: BounceCurve.shiftX * root.pressProgress
                y: BounceCurve.shiftY * root.pressProgress
            }
        ]
    }

    Rectangle {
        objectName: "focusRing"
        anchors.fill: parent
        anchors.margins: -4
        radius: root.focusRingRadius + 4
        visible: root.activeFocus
        color: "transparent"
        border.width: 2.5
        border.color: AppTheme.theme.primaryText
    }
    function _keyTap(event) {
        // Only the card holding the keyboard: a field inside a card lets Enter through.
        if (event.isAutoRepeat || !root.tapEnabled || !root.activeFocus)
            return
        event.accepted = true
        root.tap()
    }
    Keys.onReturnPressed: (event) => _keyTap(event)
    Keys.onEnterPressed: (event) => _keyTap(event)
    Keys.onSpacePressed: (event) => _keyTap(event)

    // The exclusive grab at the press: a passive one also lets a tappable
    // beneath a modal dialog answer the same tap.
    KitTapHandler {
        id: tapHandler
        enabled: root.tapEnabled
        gesturePolicy: TapHandler.ReleaseWithinBounds
        // Off the card it springs back at once: the release there taps nothing.
        onHoldingChanged: holding ? root._runForward() : root._runBackward()
        onCanceled: root._runBackward()
        onTap: root.tap()
    }
}
