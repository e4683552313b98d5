import QtQuick
import Qt5Compat.GraphicalEffects
import Flurbeam.Ui
import Flurbeam.Screens

// The air-gesture layer over the whole screen: a cyan frame and edge glow
// while a hand is seen or a grab/offer is live, the pill of a staged grab
// (with its close button) and otherwise the camera's status banner. Only the
// two buttons take pointer input; everything else lets it through.
Item {
    id: aura
    objectName: "airAura"

    // The screen's AirGestureFlow.
    property var air: null
    // Where the pill and the banner stand: under the screen's header.
    property real topInset: 14
    readonly property bool active: air ? air.auraActive : false
    readonly property color cyan: AppTheme.theme.airCyan
    readonly property color errorRed: "#C62828"


    Item {
        id: frame
        objectName: "airAuraFrame"
        anchors.fill: parent
        opacity: aura.air && aura.air.auraVisible ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 260 } }

        RadialGradient {
            anchors.fill: parent
            horizontalRadius: width / 2
            verticalRadius: height / 2
            gradient: Gradient {
                GradientStop { position: 0.0; color: "transparent" }
                GradientStop { position: 0.6; color: "transparent" }
                GradientStop { position: 1.0; color: Qt.rgba(aura.cyan.r, aura.cyan.g, aura.cyan.b, aura.active ? 0.22 : 0.08) }
            }
        }
        Rectangle {
            anchors.fill: parent
            color: "transparent"
            border.color: aura.cyan
            border.width: aura.active ? 3.5 : 2
        }
    }

    // A staged grab: what was grabbed, and the way to withdraw it.
    Rectangle {
        id: pill
        objectName: "airPill"
        visible: aura.air ? aura.air.pillVisible : false
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top
        anchors.topMargin: aura.topInset
        width: Math.min(pillRow.implicitWidth + 28, aura.width - 32)
        height: 44
        radius: height / 2
        color: AppTheme.theme.primary
        border.color: AppTheme.theme.ink
        border.width: 1.5
        Row {
            id: pillRow
            anchors.centerIn: parent
            spacing: 10
            Icon { anchors.verticalCenter: parent.verticalCenter; name: "pan_tool"; size: 20; color: "white" }
            Text {
                objectName: "airPillText"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, aura.width - 140)
                elide: Text.ElideRight
                text: aura.air ? aura.air.pillText : ""
                color: "white"
                font.family: AppTheme.theme.fontFamily
                font.pixelSize: 14
                font.weight: Font.Bold
            }
            Rectangle {
                objectName: "airPillClose"
                anchors.verticalCenter: parent.verticalCenter
                width: 26; height: 26; radius: 13
                color: Qt.rgba(1, 1, 1, 0.22)
                Icon { anchors.centerIn: parent; name: "close"; size: 16; color: "white" }
                KitTapHandler { onTap: if (aura.air) aura.air.withdrawGrab() }
            }
        }
    }

    // The camera's state while nothing is staged.
    Rectangle {
        id: banner
        objectName: "airBanner"
        readonly property string key: aura.air ? aura.air.bannerKey : ""
        readonly property bool hand: key.indexOf("hand") === 0
        readonly property bool error: key === "error"
        visible: aura.air ? aura.air.bannerVisible : false
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top
        anchors.topMargin: aura.topInset
        width: Math.min(bannerRow.implicitWidth + 28, aura.width - 32)
        height: 40
        radius: height / 2
        // A deeper red than the theme's: its white text reads on it.
        color: error ? aura.errorRed : hand ? Qt.darker(aura.cyan, 1.35) : "#1C1F26"
        border.color: hand ? aura.cyan : Qt.rgba(1, 1, 1, 0.18)
        border.width: 1.5
        Row {
            id: bannerRow
            anchors.centerIn: parent
            spacing: 8
            Icon {
                anchors.verticalCenter: parent.verticalCenter
                name: banner.error ? "videocam_off" : banner.hand ? "pan_tool" : "videocam"
                size: 18
                color: "white"
            }
            Text {
                objectName: "airBannerText"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, aura.width - (banner.error ? 170 : 90))
                elide: Text.ElideRight
                text: aura.air ? aura.air.bannerText : ""
                color: "white"
                font.family: AppTheme.theme.fontFamily
                font.pixelSize: 13
                font.weight: Font.DemiBold
            }
            Rectangle {
                objectName: "airBannerRetry"
                visible: banner.error
                anchors.verticalCenter: parent.verticalCenter
                width: retryText.implicitWidth + 20
                height: 26
                radius: 13
                color: "white"
                Text {
                    id: retryText
                    anchors.centerIn: parent
                    text: "Retry"
                    color: aura.errorRed
                    font.family: AppTheme.theme.fontFamily
                    font.pixelSize: 12
                    font.weight: Font.Bold
                }
                KitTapHandler { onTap: if (aura.air) aura.air.retryNow() }
            }
        }
    }
}
