import Flurbeam.Ui
import Flurbeam.Media
import QtQuick
import QtQuick.Controls

// A white icon in a circle filled white at 15 % with a white 25 % outline,
// with its tooltip; reacts to a plain tap.
Item {
    id: root
    property string icon: ""
    property real iconSize: 20
    property string tooltip: ""
    signal tapped()

    width: iconSize + 24
    height: width

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: Qt.rgba(1, 1, 1, hover.hovered ? 0.22 : 0.15)
        border.color: Qt.rgba(1, 1, 1, 0.25)
        border.width: 1
    }
    Image {
        anchors.centerIn: parent
        width: root.iconSize
        height: root.iconSize
        sourceSize: Qt.size(2 * width, 2 * height)
        source: root.icon !== "" ? "icons/" + root.icon + ".svg" : ""
    }
    HoverHandler { id: hover; cursorShape: Qt.PointingHandCursor }
    // Exclusive at the press, so the tap stays in the viewer.
    KitTapHandler { gesturePolicy: TapHandler.ReleaseWithinBounds; onTap: root.tapped() }
    KitToolTip { objectName: "glassToolTip"; visible: hover.hovered && root.tooltip !== ""; text: root.tooltip }
}
