import QtQuick
import Qt5Compat.GraphicalEffects

// What lies behind an open sheet or dialog under its barrier colour, blurred
// when asked. It is the popup's barrier: made when the popup opens and gone
// when it closes, so nothing is blurred while none is open.
Item {
    id: root
    property Item source: null
    property bool blur: false
    property real sigma: 20
    property color barrier: "#66000000"

    ShaderEffectSource {
        id: copy
        anchors.fill: parent
        visible: false
        sourceItem: root.blur ? root.source : null
        live: true
    }
    FastBlur {
        objectName: "backdropBlur"
        anchors.fill: parent
        visible: root.blur && root.source !== null
        source: copy
        radius: Math.min(64, root.sigma * 2)
    }
    Rectangle { anchors.fill: parent; color: root.barrier }
}
