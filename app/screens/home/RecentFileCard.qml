import QtQuick
import Qt5Compat.GraphicalEffects
import Flurbeam.Ui
import Flurbeam.Media
import Flurbeam.Screens

// One recent file: a picture's or video's thumbnail, else a gradient with
// the kind's icon; over it the name, "Flurbeam • size" and a small send button.
BouncingCard {
    id: root
    // A recent item: path, name, size, extension, kind, formattedSize.
    property var item: ({})
    readonly property string kind: item && item.kind ? item.kind : "file"
    readonly property bool hasThumbnail: kind === "image" || kind === "video"
    signal openRequested()
    signal sendRequested()

    width: 148
    height: 172
    onTap: openRequested()

    Rectangle {
        id: face
        anchors.fill: parent
        radius: 18
        color: "#1A1D24"

        // Rounded through a mask where shader effects draw; the software
        // renderer draws no effects, so there the face is only clipped.
        Item {
            id: inner
            anchors.fill: parent
            anchors.margins: 2
            clip: true
            layer.enabled: root.GraphicsInfo.api !== GraphicsInfo.Software
            layer.effect: OpacityMask {
                maskSource: Rectangle { width: inner.width; height: inner.height; radius: 16 }
            }

            Loader {
                anchors.fill: parent
                sourceComponent: root.hasThumbnail ? thumbnail : placeholder
            }
            // Darkens towards the bottom so the name stays readable.
            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: parent.height * 0.6
                radius: 16
                gradient: Gradient {
                    GradientStop { position: 0; color: "transparent" }
                    GradientStop { position: 1; color: Qt.rgba(0, 0, 0, 0.82) }
                }
            }
        }

        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: "transparent"
            border.color: AppTheme.theme.ink
            border.width: 2
        }

        Column {
            id: labels
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 10
            spacing: 2
            Text {
                objectName: "recentName"
                textFormat: Text.PlainText
                width: parent.width
                text: root.item.shownName || ""
                maximumLineCount: 2
                wrapMode: Text.Wrap
                elide: Text.ElideRight
                font.family: AppTheme.theme.fontFamily
                font.pixelSize: 13
                font.weight: Font.Bold
                color: "white"
            }
            Text {
                width: parent.width
                elide: Text.ElideRight
                text: root.item.formattedSize ? "Flurbeam • " + root.item.formattedSize : "Flurbeam"
                font.family: AppTheme.theme.fontFamily
                font.pixelSize: 11
                color: Qt.rgba(1, 1, 1, 0.8)
            }
        }

        Rectangle {
            objectName: "recentSendButton"
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.margins: 8
            width: 32
            height: 32
            radius: 16
            color: AppTheme.theme.primary
            border.color: "white"
            border.width: 1.5
            Icon { anchors.centerIn: parent; name: "send"; size: 16; color: "white"; mirrored: root.LayoutMirroring.enabled }
            // Exclusive at the press, so the card's own tap (open) does not
            // answer the same tap.
            KitTapHandler {
                gesturePolicy: TapHandler.ReleaseWithinBounds
                onTap: root.sendRequested()
            }
        }
    }

    Component {
        id: thumbnail
        MediaThumbnail {
            objectName: "recentThumbnail"
            item: root.item
            size: 280
            borderRadius: 0
            playIconSize: 38
            fallback: placeholder
        }
    }
    // The kind's gradient and icon; the icon keeps to the space above the
    // labels, whose height depends on the script (Arabic lines are taller).
    Component {
        id: placeholder
        Item {
            id: ph
            objectName: "recentPlaceholder"
            readonly property color tint: root.kind === "video" ? "#E0457B"
                                        : root.kind === "audio" ? "#F2A93B"
                                        : root.kind === "document" ? "#22B8CF" : "#3B82F6"
            clip: true
            // Diagonal: a vertical gradient turned by 45 degrees, large enough
            // to cover the face (plain items draw in every renderer).
            Rectangle {
                anchors.centerIn: parent
                width: Math.hypot(parent.width, parent.height)
                height: width
                rotation: -45
                gradient: Gradient {
                    GradientStop { position: 0; color: ph.tint }
                    GradientStop { position: 1; color: "#1A1D24" }
                }
            }
            Item {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                height: Math.max(0, face.height - labels.height - 12)
                Icon {
                    objectName: "recentKindIcon"
                    anchors.centerIn: parent
                    name: root.kind === "video" ? "play_circle_filled"
                        : root.kind === "audio" ? "music_note"
                        : root.kind === "document" ? "description" : "insert_drive_file"
                    size: 44
                    color: "white"
                }
            }
        }
    }
}
