import QtQuick
import QtQuick.Controls
import Flurbeam.Ui

// The kit's rounded switch: a pill track, blue when on, with a white knob.
Switch {
    id: control
    padding: 0
    spacing: 0
    implicitWidth: indicator.implicitWidth
    implicitHeight: indicator.implicitHeight
    indicator: Rectangle {
        implicitWidth: 46
        implicitHeight: 26
        x: control.leftPadding
        y: (control.height - height) / 2
        radius: 13
        color: control.checked ? AppTheme.theme.primary : Qt.rgba(0.5, 0.5, 0.5, 0.35)
        opacity: control.enabled ? 1 : 0.45
        Behavior on color { ColorAnimation { duration: 140 } }
        Rectangle {
            objectName: "knob"
            // On is the end side: the right, or the left in a right-to-left layout.
            x: control.checked !== control.mirrored ? parent.width - width - 3 : 3
            y: 3
            width: 20; height: 20; radius: 10
            color: "white"
            Behavior on x { NumberAnimation { duration: 140 } }
        }
    }
    contentItem: Item {}
}
