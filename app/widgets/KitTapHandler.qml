import QtQuick

// The tap of every card and button: a release on the item taps it however
// long the press was; a press that left the item on the way does not, also
// when it comes back to be released there. (Qt's own long press ends a press
// held past about 0.8 s without its tap, and 0 there means no tap at all: the
// threshold here lies days away.)
TapHandler {
    id: handler
    // The pointer left the item during this press.
    property bool left: false
    // Pressed and still on the item.
    readonly property bool holding: pressed && !left
    signal tap()

    longPressThreshold: 1000000
    onPressedChanged: if (pressed) left = false
    onPointChanged: {
        if (pressed && !left && target && !target.contains(point.position))
            left = true
    }
    onTapped: if (!left) tap()
}
