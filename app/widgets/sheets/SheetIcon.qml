import QtQuick
import QtQuick.Shapes
import "icons.js" as Icons

// A line icon of the sheets, in any colour and size.
Item {
    id: icon

    property string name
    property color color: "white"
    property real size: 24
    property real lineWidth: 2

    implicitWidth: size
    implicitHeight: size

    Shape {
        width: 24
        height: 24
        scale: icon.size / 24
        transformOrigin: Item.TopLeft
        ShapePath {
            strokeColor: "transparent"
            fillColor: Icons.fillOf(icon.name) !== "" ? icon.color : "transparent"
            PathSvg { path: Icons.fillOf(icon.name) }
        }
        ShapePath {
            strokeColor: Icons.strokeOf(icon.name) !== "" ? icon.color : "transparent"
            strokeWidth: icon.lineWidth
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.RoundJoin
            PathSvg { path: Icons.strokeOf(icon.name) }
        }
    }
}
