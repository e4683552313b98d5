import QtQuick
import Qt5Compat.GraphicalEffects
import Flurbeam.Ui
import Flurbeam.Portal

// What a peer is about to hand over: a small card that slides in from the
// left edge at the height of the sender's pointer. It only draws: no pointer
// input, no state. Lay it over the window's content (it fills its parent).
Item {
    id: root

    // visible (Item's own): the card shows only while the caller says so.
    property string title: ""
    // 0..1: how far the card has slid in.
    property real penetration: 0
    // 0..1: the vertical position as a fraction of the parent's height.
    property real verticalFraction: 0.5
    // The content behind the card, for the background blur (optional; must
    // not contain the card).
    property Item backdrop: null

    readonly property real p: PortalGhostGeometry.clampedPenetration(penetration)
    readonly property string shownTitle: PortalGhostGeometry.displayTitle(title)
    readonly property alias card: card

    anchors.fill: parent
    enabled: false

    // Behind the card: an amber-to-blue glow, blurred once and cached; only
    // its opacity follows the penetration.
    Item {
        id: glow
        x: card.x - 36
        y: card.y - 30
        width: card.width + 72
        height: card.height + 60
        opacity: card.opacity * (0.25 + 0.55 * root.p)
        layer.enabled: true
        Rectangle {
            id: glowShape
            anchors.centerIn: parent
            width: card.width
            height: card.height
            radius: 24
            visible: false
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: AppTheme.theme.portalAmber }
                GradientStop { position: 1; color: AppTheme.theme.primary }
            }
        }
        FastBlur {
            anchors.fill: glowShape
            source: glowShape
            radius: 48
            transparentBorder: true
        }
    }

    Item {
        id: card
        objectName: "ghostCard"
        width: PortalGhostGeometry.cardWidth
        height: PortalGhostGeometry.cardHeight
        x: PortalGhostGeometry.left(root.penetration)
        y: PortalGhostGeometry.top(root.verticalFraction, root.height)
        opacity: PortalGhostGeometry.opacity(root.penetration)
        Behavior on opacity { NumberAnimation { duration: PortalGhostGeometry.fadeMs } }

        // The amber shadow grows with the penetration.
        RectangularGlow {
            anchors.fill: parent
            anchors.topMargin: 6
            anchors.bottomMargin: -6
            glowRadius: 14
            spread: 0.15
            cornerRadius: 24 + glowRadius
            color: Qt.rgba(1, 0.72, 0, 0.15 + 0.5 * root.p)
        }

        // Background blur (sigma 16) of what lies behind the card.
        Item {
            anchors.fill: parent
            visible: root.backdrop !== null
            layer.enabled: true
            layer.effect: OpacityMask {
                maskSource: Rectangle { width: card.width; height: card.height; radius: 24 }
            }
            ShaderEffectSource {
                id: behind
                anchors.fill: parent
                visible: false
                sourceItem: root.backdrop
                sourceRect: root.backdrop ? root.backdrop.mapFromItem(card, -32, -32, card.width + 64, card.height + 64)
                                          : Qt.rect(0, 0, 0, 0)
            }
            GaussianBlur {
                x: -32
                y: -32
                width: card.width + 64
                height: card.height + 64
                source: behind
                radius: 32
                samples: 33
                deviation: 16
            }
        }

        Rectangle {
            anchors.fill: parent
            radius: 24
            color: Qt.rgba(AppTheme.theme.surface.r, AppTheme.theme.surface.g, AppTheme.theme.surface.b, 0.92)
            border.width: 1.6
            border.color: AppTheme.theme.ink
        }

        Row {
            anchors.verticalCenter: parent.verticalCenter
            x: 14
            spacing: 12
            // The layout of the card is the same in both directions: it comes in from the left.
            LayoutMirroring.enabled: false
            LayoutMirroring.childrenInherit: true

            Rectangle {
                id: badge
                width: 44
                height: 44
                radius: 22
                anchors.verticalCenter: parent.verticalCenter
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: AppTheme.theme.portalAmber }
                    GradientStop { position: 1; color: AppTheme.theme.primary }
                }
                Image {
                    anchors.centerIn: parent
                    width: 22; height: 22
                    sourceSize: Qt.size(22, 22)
                    source: "icons/download.svg"
                }
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                width: card.width - 14 - badge.width - 12 - 16
                spacing: 3
                Text {
                    objectName: "ghostTitle"
                    textFormat: Text.PlainText
                    width: parent.width
                    text: root.shownTitle
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.family: AppTheme.theme.fontFamily
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    color: AppTheme.theme.textPrimary
                }
                Text {
                    text: "HANDOFF PORTAL"
                    font.family: AppTheme.theme.fontFamily
                    font.pixelSize: 9
                    font.weight: Font.Light
                    font.letterSpacing: 2.2
                    // Amber itself is too pale to read on the light card.
                    color: AppTheme.theme.isDark ? AppTheme.theme.portalAmber : "#8A5C00"
                }
            }
        }
    }
}
