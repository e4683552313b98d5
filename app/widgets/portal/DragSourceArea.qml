import Flurbeam.Portal
import QtQuick

// Starts a drag of the token's files once the pointer has moved past the
// drag threshold, and moves the drag image with it. The pointer shows a
// grab cursor, a grabbing one while this source is dragged.
MouseArea {
    id: area
    property Item token
    // "deck" (all files) or "file" (entry).
    property string kind: "file"
    property var entry: null
    property bool dragging: false
    property point _pressScene
    property bool _started: false

    cursorShape: dragging ? Qt.ClosedHandCursor : Qt.OpenHandCursor
    preventStealing: true
    hoverEnabled: true

    onPressed: (mouse) => {
        _pressScene = mapToItem(null, mouse.x, mouse.y)
        _started = false
    }
    onPositionChanged: (mouse) => {
        if (!pressed)
            return
        const p = mapToItem(null, mouse.x, mouse.y)
        if (!_started) {
            if (Math.abs(p.x - _pressScene.x) < 4 && Math.abs(p.y - _pressScene.y) < 4)
                return
            _started = true
            token._beginDrag(kind, entry)
        }
        token._moveDrag(p)
    }
    onReleased: {
        if (_started) {
            _started = false
            token._endDrag(true)
        }
    }
    onCanceled: {
        if (_started) {
            _started = false
            token._endDrag(false)
        }
    }
}
