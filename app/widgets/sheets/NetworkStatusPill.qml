import QtQuick
import Qt5Compat.GraphicalEffects
import Flurbeam.Ui
import Flurbeam.Sheets

// The home screen's network chip: whether this computer has a LAN address
// and, when it has, how many devices are known. Tapping it opens the help sheet.
BouncingCard {
    id: pill
    objectName: "networkStatusPill"

    // The shared DeviceProvider (hasLanIp, isAdvertising, warmDiscoveredCount).
    property var deviceProvider
    readonly property bool hasLanIp: deviceProvider ? deviceProvider.hasLanIp : false
    readonly property color tone: NetworkStatusText.pillColor(hasLanIp)
    readonly property color labelColor: hasLanIp ? AppTheme.theme.textSecondary : tone
    readonly property string label: NetworkStatusText.pillLabel(Localization.localizations, hasLanIp,
                                                                 deviceProvider ? deviceProvider.isAdvertising : false,
                                                                 deviceProvider ? deviceProvider.warmDiscoveredCount : 0)
    // The pulse, 0..1, forth and back over 1600 ms each way for the pill's whole life.
    readonly property real pulse: pulseDriver.value

    pressedScale: 0.97
    implicitWidth: glass.implicitWidth
    implicitHeight: glass.implicitHeight
    onTap: Sheets.showNetworkDiagnostics(pill, deviceProvider)

    SteppedPulse {
        id: pulseDriver
        objectName: "pillPulse"
        // Only while seen: each step redraws the window, also under a screen
        // pushed over the pill or with the window hidden in the tray.
        running: pill.visible && pill.Window.visibility !== Window.Hidden && pill.Window.visibility !== Window.Minimized
        periodMs: 1600
        // 15 steps a second: the dot's glow changes by at most 0.05 in
        // opacity and 0.5 px in radius a step, too little to see on an 8 px
        // dot; every step costs a redraw of the whole window.
        stepMs: 66
        easing: Easing.InOutCubic
    }

    GlassContainer {
        id: glass
        borderRadius: 22
        padding: 0
        width: row.implicitWidth + 28
        height: row.implicitHeight + 16
        Row {
            id: row
            x: 14
            y: 8
            spacing: 8
            Item {
                width: 8; height: 8
                anchors.verticalCenter: parent.verticalCenter
                // RectangularGlow's own shader, without the effect's idle
                // cache layer: that layer is marked changed one frame after
                // every step and made the window draw twice a step.
                Item {
                    id: glow
                    objectName: "pillGlow"
                    anchors.fill: dot
                    readonly property real glowRadius: 6 + 4 * pill.pulse
                    readonly property real spread: 0.5
                    readonly property real cornerRadius: 4 + glowRadius
                    opacity: 0.4 + 0.4 * pill.pulse
                    ShaderEffect {
                        readonly property real clampedRadius: Math.max(0, Math.min(glow.cornerRadius,
                                                                                    Math.min(glow.width, glow.height) / 2 + glow.glowRadius))
                        x: (parent.width - width) / 2.0
                        y: (parent.height - height) / 2.0
                        width: parent.width + glow.glowRadius * 2 + clampedRadius * 2
                        height: parent.height + glow.glowRadius * 2 + clampedRadius * 2
                        property color color: pill.tone
                        property real inverseSpread: 1.0 - glow.spread
                        property real relativeSizeX: ((inverseSpread * inverseSpread) * glow.glowRadius + clampedRadius * 2.0) / width
                        property real relativeSizeY: relativeSizeX * (width / height)
                        property real spread: glow.spread / 2.0
                        property real cornerRadius: clampedRadius
                        fragmentShader: "qrc:/qt-project.org/imports/Qt5Compat/GraphicalEffects/shaders_ng/rectangularglow.frag.qsb"
                    }
                }
                Rectangle {
                    id: dot
                    objectName: "pillDot"
                    anchors.fill: parent
                    radius: 4
                    color: pill.tone
                }
            }
            SheetText {
                objectName: "pillLabel"
                anchors.verticalCenter: parent.verticalCenter
                text: pill.label
                size: 12
                weight: Font.DemiBold
                color: pill.labelColor
            }
            SheetIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: "info"
                size: 13
                lineWidth: 2.2
                color: pill.labelColor
            }
        }
    }
}
