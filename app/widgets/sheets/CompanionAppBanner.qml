import QtQuick
import Flurbeam.Ui
import Flurbeam.Sheets

// The received-files screen's banner for the companion reading app (English
// in every language). The close button hides it until the screen opens again.
GlassContainer {
    id: banner
    objectName: "companionAppBanner"

    property bool dismissed: false
    // The screen wants it shown (no companion installed, a document listed).
    property bool wanted: true
    readonly property color coral: "#FF6B6B"
    // The "Get App" pill was pressed (the page opens by itself).
    signal storeRequested()

    visible: wanted && !dismissed
    padding: 12
    borderRadius: 18
    implicitHeight: visible ? row.implicitHeight + 2 * padding : 0

    Item {
        id: row
        width: parent.width
        implicitHeight: Math.max(44, texts.implicitHeight)
        Rectangle {
            id: tile
            width: 44; height: 44; radius: 12
            // Anchored, so a mirrored layout moves it with the texts.
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            gradient: Gradient {
                GradientStop { position: 0; color: banner.coral }
                GradientStop { position: 1; color: "#FF8E53" }
            }
            SheetIcon { anchors.centerIn: parent; name: "book"; size: 24; color: "white" }
        }
        Column {
            id: texts
            anchors.left: tile.right
            anchors.leftMargin: 10
            anchors.right: getApp.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            Row {
                spacing: 6
                SheetText { text: "Read in Lumevra"; size: 14; weight: Font.ExtraBold }
                SheetText { text: "by Orbalindrexia"; size: 10.5; color: AppTheme.theme.textSecondary; anchors.verticalCenter: parent.verticalCenter }
            }
            SheetText {
                width: parent.width
                wrapMode: Text.Wrap
                size: 11.5
                color: AppTheme.theme.textSecondary
                horizontalAlignment: Text.AlignLeft
                text: "Distraction-free reader for your received PDF, Word & Office files"
            }
        }
        BouncingCard {
            id: getApp
            objectName: "companionGetApp"
            anchors.right: closeBanner.left
            anchors.rightMargin: 6
            anchors.verticalCenter: parent.verticalCenter
            width: getLabel.implicitWidth + 20
            height: 30
            onTap: { banner.storeRequested(); Ecosystem.openLumevraStore() }
            Rectangle {
                anchors.fill: parent
                radius: 15
                color: banner.coral
                // Dark on the coral: white would not read on it.
                SheetText { id: getLabel; anchors.centerIn: parent; text: "Get App"; size: 12; weight: Font.Bold; color: "#1A1917" }
            }
        }
        BouncingCard {
            id: closeBanner
            objectName: "companionBannerClose"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: 28; height: 28
            onTap: banner.dismissed = true
            SheetIcon { anchors.centerIn: parent; name: "close"; size: 16; color: AppTheme.theme.textSecondary }
        }
    }
}
