import QtQuick
import Flurbeam.Ui

// The animated searching radar with its caption pill.
Column {
    id: root

    property string statusText
    property bool isActive: true
    property alias progress: radar.progress
    readonly property bool dark: AppTheme.theme.isDark
    readonly property color ink: AppTheme.theme.ink

    spacing: 12

    Item {
        id: area
        width: 200
        height: 200
        anchors.horizontalCenter: parent.horizontalCenter

        SketchRadarPainter {
            id: radar
            width: 200
            height: 200
            ink: root.ink
            progress: sweep.value
        }
        SteppedPulse {
            id: sweep
            objectName: "radarSweep"
            // Only while seen: each step redraws the whole window.
            running: root.isActive && root.visible && root.Window.visibility !== Window.Hidden
                     && root.Window.visibility !== Window.Minimized
            periodMs: 2200
            reverses: false
            // 25 steps a second, on the same clock as the dock's breathing so
            // both change in one frame: a ring moves at most 3 px a step, where
            // it leaves the core. Every frame redraws the whole window.
            stepMs: 40
        }
        Rectangle {
            x: core.x + 3.5
            y: core.y + 4.0
            width: 74; height: 74; radius: 37
            color: root.dark ? Qt.rgba(0, 0, 0, 0.8) : "#FF1A1917"
        }
        Rectangle {
            id: core
            x: (area.width - width) / 2
            y: (area.height - height) / 2
            width: 74; height: 74; radius: 37
            color: AppTheme.theme.primary
            border.color: root.ink
            border.width: 2.5
            Image {
                anchors.centerIn: parent
                width: 34; height: 34
                sourceSize: Qt.size(34, 34)
                source: "icons/wifi_tethering.svg"
            }
        }
    }

    Item {
        anchors.horizontalCenter: parent.horizontalCenter
        width: pill.width
        height: pill.height

        Rectangle {
            x: 2.5; y: 3.0
            width: pill.width; height: pill.height; radius: 18
            color: root.dark ? Qt.rgba(0, 0, 0, 0.75) : "#FF1A1917"
        }
        Rectangle {
            id: pill
            width: row.implicitWidth + 32
            height: row.implicitHeight + 14
            radius: 18
            color: root.dark ? "#FF1C2029" : "#FFFFFDF8"
            border.color: root.ink
            border.width: 1.8
            Row {
                id: row
                anchors.centerIn: parent
                spacing: 8
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 8; height: 8; radius: 4
                    color: AppTheme.theme.primary
                    border.color: root.ink
                    border.width: 1.2
                }
                Text {
                    objectName: "radarStatus"
                    text: root.statusText
                    color: root.ink
                    font.family: AppTheme.theme.fontFamily
                    font.pointSize: 12.5 * 72 / 96
                    font.weight: 800
                    font.letterSpacing: 0.2
                }
            }
        }
    }
}
