import QtQuick
import Flurbeam.Ui

// The press-and-bounce wrapper of every tappable card and button: pressed, the
// child sinks into its hard shadow; released, it springs back.
Item {
    id: root

    default property alias content: body.data
    // Pressed scale factor (Item already has a scale property).
    property real pressedScale: 0.97
    property bool tapEnabled: true
    // The linear controller value, 0..1.
    property real controller: 0
    property bool forward: false
    readonly property real pressProgress: BounceCurve.value(controller, forward)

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

    // The exclusive grab at the press: a passive one also lets a tappable
    // beneath a modal dialog answer the same tap.
    TapHandler {
        enabled: root.tapEnabled
        gesturePolicy: TapHandler.ReleaseWithinBounds
        onPressedChanged: pressed ? root._runForward() : root._runBackward()
        onCanceled: root._runBackward()
        onTapped: root.tap()
    }
}
