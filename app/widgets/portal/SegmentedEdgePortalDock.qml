import QtQuick
import Qt5Compat.GraphicalEffects
import Flurbeam.Ui
import Flurbeam.Portal

// The glowing segments on the window's trailing edge, one per nearby device
// (the first four). A file card dropped on a segment goes to its device;
// while a card hovers a segment the caller streams a preview to it.
// Fills its parent; the segments stand centred against the trailing edge.
Item {
    id: root

    // Objects or maps with id, name and deviceType (NearbyDevice).
    property var devices: []
    // A file drag runs (the screen's file card), wherever the pointer is.
    property bool dragging: false
    // The segments: the first four of `devices`, each kept on its device.
    // While a file drag runs or hovers a segment they keep their devices,
    // their order and their number: a device arriving then would slide
    // another one under the pointer, so the drop would go to a device the
    // user did not aim at; what came meanwhile shows once the drag ends.
    readonly property alias segments: segmentModel
    readonly property bool holding: dragging || dockState.hoveredId !== ""
    DeviceListModel {
        id: segmentModel
        devices: (root.devices || []).slice(0, EdgePortalDockStyle.maxSegments)
        held: root.holding
    }
    readonly property bool rightToLeft: LayoutMirroring.enabled
    readonly property int segmentCount: segmentModel.count
    readonly property real segmentHeight: EdgePortalDockStyle.segmentHeight(segmentCount)
    readonly property string hoveredId: dockState.hoveredId
    // The linear pulse controller (0..1..0 every 4800 ms) and its eased value.
    readonly property real pulseController: pulseDriver.value
    readonly property real pulse: EdgePortalDockStyle.easedPulse(pulseController)
    property alias pulseRunning: pulseDriver.running

    // A drag entered a segment (device, 1.0, 0.5, the dragged file's name),
    // or the hover ended (null, 0, 0, "").
    signal hover(var device, real penetration, real y, string fileName)
    signal drop(var device, var files, string fileName)

    anchors.fill: parent

    EdgePortalDockState {
        id: dockState
        onHover: (device, penetration, y, fileName) => root.hover(device, penetration, y, fileName)
        onDrop: (device, files, fileName) => root.drop(device, files, fileName)
    }

    SteppedPulse {
        id: pulseDriver
        running: root.visible && root.segmentCount > 0 && root.Window.visibility !== Window.Hidden
                 && root.Window.visibility !== Window.Minimized
        periodMs: EdgePortalDockStyle.pulseMs
        // 25 steps a second: the breathing width moves by well under a pixel a
        // step, and the segments are not laid out again every frame. The
        // radar steps on the same clock: both change in one frame.
        stepMs: 40
    }

    Column {
        id: column
        objectName: "dockColumn"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter

        Repeater {
            model: segmentModel
            delegate: Item {
                id: segment
                required property var device
                required property int index
                readonly property string deviceId: dockState.idOf(device)
                readonly property string deviceName: device && device.name ? device.name : ""
                readonly property string deviceType: device && device.deviceType ? device.deviceType : "unknown"
                readonly property bool active: (deviceId !== "" && root.hoveredId === deviceId) || dropArea.containsDrag
                // Animated 0..1 between the breathing width and the active one.
                property real activeness: active ? 1 : 0
                Behavior on activeness {
                    NumberAnimation { duration: EdgePortalDockStyle.widthAnimationMs; easing.type: Easing.OutCubic }
                }
                readonly property real restWidth: EdgePortalDockStyle.segmentWidth(false, root.pulse)
                readonly property color accent: EdgePortalDockStyle.accentColor(deviceName)

                objectName: "segment" + index
                anchors.right: parent.right
                width: restWidth + (EdgePortalDockStyle.activeWidth - restWidth) * activeness
                height: root.segmentHeight

                FeatheredEdgeAuraPainter {
                    id: aura
                    objectName: "aura"
                    color: segment.accent
                    active: segment.active
                    rtl: root.rightToLeft
                    strength: EdgePortalDockStyle.glowStrength(segment.active, root.pulse)
                    // Drawn for the width of its state and stretched to the
                    // animated one: the blur is made once per state.
                    segmentWidth: segment.active ? EdgePortalDockStyle.activeWidth : EdgePortalDockStyle.segmentWidth(false, 0.5)
                    segmentHeight: segment.height
                    width: implicitWidth
                    height: implicitHeight
                    x: root.rightToLeft ? 0 : -padding
                    y: -padding
                    transform: Scale {
                        origin.x: root.rightToLeft ? 0 : aura.padding + aura.segmentWidth
                        xScale: segment.width / aura.segmentWidth
                    }
                }

                Column {
                    id: content
                    objectName: "content"
                    anchors.right: parent.right
                    anchors.rightMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 0
                    width: Math.max(icon.width, nameBox.width)

                    Item {
                        width: parent.width
                        height: icon.height
                        Image {
                            id: icon
                            objectName: "segmentIcon"
                            anchors.horizontalCenter: parent.horizontalCenter
                            readonly property real size: EdgePortalDockStyle.iconSize(segment.active)
                            width: size; height: size
                            sourceSize: Qt.size(36, 36)
                            source: EdgePortalDockStyle.iconUrl(segment.deviceType)
                            // White reads only on the dark paper: the light theme draws it in ink.
                            layer.enabled: true
                            layer.effect: AppTheme.theme.isDark ? blueShadow : inkTint
                            Component {
                                id: blueShadow
                                DropShadow {
                                    cached: true
                                    color: "#992B50EC"
                                    radius: 6
                                    samples: 13
                                    verticalOffset: 1
                                }
                            }
                            Component {
                                id: inkTint
                                ColorOverlay { cached: true; color: AppTheme.theme.ink }
                            }
                        }
                    }
                    Item { width: 1; height: 8 }
                    // The name runs along the edge: bottom to top, or top to
                    // bottom in a right-to-left layout.
                    Item {
                        id: nameBox
                        objectName: "nameBox"
                        width: label.height
                        height: Math.min(label.implicitWidth, Math.max(20, segment.height - icon.height - 8 - (segment.active ? 20 : 0) - 16))
                        anchors.horizontalCenter: parent.horizontalCenter
                        Text {
                            id: label
                            objectName: "segmentName"
                            textFormat: Text.PlainText
                            anchors.centerIn: parent
                            width: nameBox.height
                            rotation: root.rightToLeft ? 90 : -90
                            text: EdgePortalDockStyle.segmentLabel(segment.deviceName)
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            horizontalAlignment: Text.AlignHCenter
                            LayoutMirroring.enabled: false
                            font.family: AppTheme.theme.fontFamily
                            font.pixelSize: 10
                            font.weight: Font.Thin
                            font.capitalization: Font.SmallCaps
                            font.letterSpacing: root.rightToLeft ? 0 : 2.4
                            color: AppTheme.theme.isDark ? "white" : AppTheme.theme.ink
                            layer.enabled: true
                            layer.effect: Glow {
                                cached: true
                                color: AppTheme.theme.isDark ? "#8CB4C6FF" : "#B3FFFFFF"
                                radius: 5
                                samples: 11
                                spread: 0.2
                            }
                        }
                    }
                    Item { width: 1; height: segment.active ? 6 : 0 }
                    Image {
                        objectName: "segmentArrow"
                        visible: segment.active
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 14; height: 14
                        sourceSize: Qt.size(28, 28)
                        source: "icons/arrow_forward.svg"
                        mirror: root.rightToLeft
                    }
                }

                DropArea {
                    id: dropArea
                    anchors.fill: parent
                    keys: ["flurbeam/files"]
                    onEntered: (drag) => {
                        drag.accepted = true
                        dockState.dragEntered(segment.device, drag.source ? drag.source.dragFileName : "")
                    }
                    onExited: dockState.dragLeft(segment.device)
                    onDropped: (drop) => {
                        drop.accept()
                        dockState.dropped(segment.device, drop.source ? drop.source.dragFiles : [],
                                          drop.source ? drop.source.dragFileName : "")
                    }
                }
            }
        }
    }
}
