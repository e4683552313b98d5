import QtQuick
import QtQuick.Shapes
import Flurbeam.Ui
import Flurbeam.Screens

// The summary's ring: a rounded arc over a faint track, a soft glow, and in the
// centre a tinted disc with the icon and the percentage.
Item {
    id: root
    property real value: 0
    property color color: "#2B50EC"
    // The blue of the icon and the percentage reads on the dark surface too.
    readonly property color inkColor: Qt.colorEqual(color, AppTheme.theme.primary) ? AppTheme.theme.primaryText : color
    property string icon: "sync"
    property string percentText: "0%"
    property bool strongGlow: false
    property real diameter: 140
    readonly property real stroke: 10

    width: diameter
    height: diameter

    // The sync arrows turn; any other icon stands upright.
    RotationAnimator {
        target: ringIcon
        from: 360
        to: 0
        duration: 1600
        loops: Animation.Infinite
        running: root.icon === "sync"
        onRunningChanged: if (!running) ringIcon.rotation = 0
    }

    // The glow: rings of the colour fading outwards.
    Repeater {
        model: 4
        Rectangle {
            anchors.centerIn: parent
            width: root.diameter + 6 + index * 8
            height: width
            radius: width / 2
            color: "transparent"
            border.width: 5
            border.color: Qt.rgba(root.color.r, root.color.g, root.color.b,
                                  (root.strongGlow ? 0.16 : 0.08) * (1 - index / 4))
        }
    }
    Shape {
        anchors.fill: parent
        // Smooth edges without a multisampled layer, which is redrawn at every progress step.
        antialiasing: true
        ShapePath {
            strokeColor: Qt.rgba(root.color.r, root.color.g, root.color.b, 0.14)
            strokeWidth: root.stroke
            fillColor: "transparent"
            PathAngleArc {
                centerX: root.diameter / 2; centerY: root.diameter / 2
                radiusX: (root.diameter - root.stroke) / 2; radiusY: radiusX
                startAngle: 0; sweepAngle: 360
            }
        }
        ShapePath {
            strokeColor: root.color
            strokeWidth: root.stroke
            capStyle: ShapePath.RoundCap
            fillColor: "transparent"
            PathAngleArc {
                centerX: root.diameter / 2; centerY: root.diameter / 2
                radiusX: (root.diameter - root.stroke) / 2; radiusY: radiusX
                startAngle: -90
                sweepAngle: 360 * Math.max(0, Math.min(1, root.value))
            }
        }
    }
    Rectangle {
        anchors.centerIn: parent
        width: root.diameter - 2 * root.stroke - 18
        height: width
        radius: width / 2
        color: Qt.rgba(root.color.r, root.color.g, root.color.b, 0.10)
        Column {
            anchors.centerIn: parent
            spacing: 2
            Icon {
                id: ringIcon
                anchors.horizontalCenter: parent.horizontalCenter
                name: root.icon
                size: root.diameter * 0.26
                color: root.inkColor
            }
            Text {
                objectName: "ringPercent"
                anchors.horizontalCenter: parent.horizontalCenter
                text: root.percentText
                color: root.inkColor
                font.family: AppTheme.theme.fontFamily
                font.pixelSize: root.diameter * 0.15
                font.weight: Font.ExtraBold
            }
        }
    }
}
