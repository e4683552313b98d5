import QtQuick
import Flurbeam.Ui
import Flurbeam.Sheets

// The settings screen's card promoting the companion reading app (English in
// every language).
GlassContainer {
    id: card
    objectName: "companionAppCard"

    // The settings screen's companionInstalled (always false on this platform).
    property bool companionInstalled: false
    // The store button was pressed (the page opens by itself).
    signal storeRequested()
    readonly property color coral: "#FF6B57"
    readonly property color orange: "#FF9F1C"
    // The coral tags as text: darker on the light paper so they read.
    readonly property color coralText: AppTheme.theme.isDark ? "#FF6B6B" : "#B83A33"

    padding: 16
    borderRadius: 22
    implicitHeight: column.implicitHeight + 2 * padding

    Column {
        id: column
        width: parent.width
        spacing: 12
        Row {
            spacing: 8
            SheetText { text: "ORBALINDREXIA ECOSYSTEM"; size: 11.5; weight: Font.ExtraBold; font.letterSpacing: 0.8; color: AppTheme.theme.textSecondary; anchors.verticalCenter: parent.verticalCenter }
            Rectangle {
                width: badge.implicitWidth + 12; height: 18; radius: 9
                color: Qt.rgba(1, 0.42, 0.34, 0.15)
                anchors.verticalCenter: parent.verticalCenter
                SheetText { id: badge; anchors.centerIn: parent; text: "COMPANION APP"; size: 9.5; weight: Font.ExtraBold; color: card.coralText }
            }
        }
        Item {
            width: parent.width
            height: Math.max(52, texts.implicitHeight)
            Rectangle {
                id: tile
                objectName: "companionTile"
                // Anchored, so a mirrored layout moves it with the texts.
                anchors.left: parent.left
                width: 52; height: 52; radius: 14
                gradient: Gradient {
                    GradientStop { position: 0; color: card.coral }
                    GradientStop { position: 1; color: card.orange }
                }
                SheetIcon { anchors.centerIn: parent; name: "book"; size: 28; color: "white" }
            }
            Column {
                id: texts
                anchors.left: tile.right
                anchors.leftMargin: 12
                anchors.right: parent.right
                spacing: 3
                Row {
                    spacing: 8
                    SheetText { text: "Lumevra"; size: 16; weight: Font.ExtraBold }
                    SheetText { text: "PDF & Office"; size: 11; weight: Font.Bold; color: card.coralText; anchors.verticalCenter: parent.verticalCenter }
                }
                SheetText {
                    width: parent.width
                    wrapMode: Text.Wrap
                    size: 12.5
                    color: AppTheme.theme.textSecondary
                    horizontalAlignment: Text.AlignLeft
                    text: "Distraction-free viewer & reader for PDF, Word, PowerPoint & Excel documents received via Flurbeam."
                }
            }
        }
        BouncingCard {
            objectName: "companionStoreButton"
            width: parent.width
            height: 46
            onTap: { card.storeRequested(); Ecosystem.openLumevraStore() }
            Rectangle {
                anchors.fill: parent
                radius: 14
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: card.coral }
                    GradientStop { position: 1; color: card.orange }
                }
                Row {
                    anchors.centerIn: parent
                    spacing: 8
                    // Dark on the coral-to-orange: white would not read on it.
                    SheetIcon { name: card.companionInstalled ? "check" : "download"; size: 18; color: "#1A1917"; anchors.verticalCenter: parent.verticalCenter }
                    SheetText {
                        objectName: "companionStoreLabel"
                        text: card.companionInstalled ? "Installed • View on Google Play" : "Get Lumevra on Google Play"
                        size: 14
                        weight: Font.Bold
                        color: "#1A1917"
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
            }
        }
    }
}
