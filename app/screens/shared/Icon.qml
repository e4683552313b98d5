import QtQuick

// One glyph of the bundled icon font, by its name ("home", "folder").
Text {
    property string name
    property real size: 24
    // Arrows point the other way in right-to-left layouts.
    property bool mirrored: false

    text: name
    width: size
    height: size
    font.family: "Material Icons"
    font.pixelSize: size
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    transform: Scale {
        origin.x: width / 2
        xScale: mirrored ? -1 : 1
    }
}
