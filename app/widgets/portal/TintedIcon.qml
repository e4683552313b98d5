import QtQuick
import Qt5Compat.GraphicalEffects

// One of the card's white SVG icons in a colour. The software renderer
// draws no shader effects (the tinted picture would vanish), so there the
// icon font's glyph of the same name stands in, when that font is loaded.
Item {
    id: root
    // The SVG under icons/ and the icon font's name for the same picture.
    property string name
    property string glyph: name
    property color color: "white"
    // false: the SVG as it is (white).
    property bool tinted: true
    property real size: 16
    readonly property bool shaders: GraphicsInfo.api !== GraphicsInfo.Software
    readonly property bool glyphs: Qt.fontFamilies().indexOf("Material Icons") >= 0

    width: size
    height: size

    Image {
        objectName: "tintedIconPicture"
        anchors.fill: parent
        visible: !root.tinted || root.shaders || !root.glyphs
        sourceSize: Qt.size(2 * root.size, 2 * root.size)
        source: "icons/" + root.name + ".svg"
        layer.enabled: root.tinted && root.shaders
        layer.effect: ColorOverlay { color: root.color }
    }
    Text {
        objectName: "tintedIconGlyph"
        anchors.fill: parent
        visible: root.tinted && !root.shaders && root.glyphs
        text: root.glyph
        color: root.color
        font.family: "Material Icons"
        font.pixelSize: root.size
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
}
