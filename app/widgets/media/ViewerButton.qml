import QtQuick
import Qt5Compat.GraphicalEffects
import Flurbeam.Ui
import Flurbeam.Media

// A labelled button of the viewer: filled blue, or outlined.
Item {
    id: root
    property string icon: ""
    property string text: ""
    property bool filled: false
    // Outlined in ink on a light surface instead of white on the dark viewer.
    property bool dark: false
    readonly property color foreground: filled ? "white" : (dark ? AppTheme.theme.ink : "white")
    signal tapped()

    width: row.implicitWidth + 32
    height: 42

    Rectangle {
        anchors.fill: parent
        radius: 21
        color: root.filled ? AppTheme.theme.primary : "transparent"
        border.color: root.filled ? AppTheme.theme.primary : root.foreground
        border.width: 1.6
    }
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 8
        Image {
            visible: root.icon !== ""
            anchors.verticalCenter: parent.verticalCenter
            width: 18; height: 18; sourceSize: Qt.size(36, 36)
            source: root.icon !== "" ? "icons/" + root.icon + ".svg" : ""
            layer.enabled: root.dark && !root.filled
            layer.effect: ColorOverlay { color: root.foreground }
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: root.text
            color: root.foreground
            font.family: AppTheme.theme.fontFamily
            font.pixelSize: 14
            font.weight: Font.DemiBold
        }
    }
    HoverHandler { cursorShape: Qt.PointingHandCursor }
    // Exclusive at the press, so the tap stays in the viewer.
    KitTapHandler { gesturePolicy: TapHandler.ReleaseWithinBounds; onTap: root.tapped() }
}
