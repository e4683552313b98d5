import QtQuick
import Qt5Compat.GraphicalEffects
import Flurbeam.Ui
import Flurbeam.Sheets

// The star-rating dialog: scales in, five stars (five chosen at first), and a
// main button that sends feedback below four stars and opens the store page
// from four up.
KitDialog {
    id: dialog
    objectName: "rateUsDialog"

    property int rating: 5
    readonly property var l10n: Localization.localizations
    readonly property bool toStore: rating >= 4
    readonly property color amber: "#FFB300"

    barrierColor: Qt.rgba(0, 0, 0, 0.45)
    edgeInset: 24
    maxWidth: 380

    // Close first, then open the link; the rated mark follows only when it opened.
    function mainAction() {
        const store = toStore
        finish(store ? "store" : "feedback")
        if (store)
            RatingPrompt.launchStoreReview()
        else
            RatingPrompt.launchFeedbackEmail()
    }
    function later() {
        RatingPrompt.markPostponed()
        finish("later")
    }

    Item {
        id: scaled
        objectName: "rateUsDialogPanel"
        width: parent.width
        height: panel.height + 5
        transformOrigin: Item.Center
        scale: 0
        Component.onCompleted: scaleIn.start()
        NumberAnimation {
            id: scaleIn
            target: scaled; property: "scale"; from: 0; to: 1
            duration: 320
            easing.type: Easing.OutBack
            easing.overshoot: 1.2
        }

        GlassContainer {
            id: panel
            objectName: "ratePanel"
            width: parent.width
            height: column.implicitHeight + 2 * padding
            padding: 24
            borderRadius: 26

            Column {
                id: column
                width: parent.width
                spacing: 0

                Item {
                    width: parent.width
                    height: 72
                    RectangularGlow {
                        anchors.fill: badge
                        glowRadius: 14
                        spread: 0.1
                        cornerRadius: 36 + glowRadius
                        color: Qt.rgba(1, 0.55, 0, 0.45)
                    }
                    Rectangle {
                        id: badge
                        objectName: "starBadge"
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 72; height: 72; radius: 36
                        gradient: Gradient {
                            GradientStop { position: 0; color: "#FFC93C" }
                            GradientStop { position: 1; color: "#FF7A00" }
                        }
                        SheetIcon { anchors.centerIn: parent; name: "star"; size: 44; color: "white" }
                    }
                }
                Item { width: 1; height: 18 }
                SheetText {
                    objectName: "rateTitle"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: dialog.l10n ? dialog.l10n.rateTitle : "Enjoying Flurbeam?"
                    size: 22
                    weight: Font.ExtraBold
                }
                Item { width: 1; height: 8 }
                SheetText {
                    objectName: "rateBody"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: dialog.l10n ? dialog.l10n.rateBody
                                      : "If you love ultra-fast offline file sharing, please take a moment to rate us on the Microsoft Store!"
                    size: 13
                    color: AppTheme.theme.textSecondary
                }
                Item { width: 1; height: 18 }
                Row {
                    id: stars
                    objectName: "stars"
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 6
                    LayoutMirroring.enabled: false
                    Repeater {
                        model: 5
                        Item {
                            required property int index
                            readonly property int number: index + 1
                            readonly property bool filled: number <= dialog.rating
                            objectName: "star" + number
                            width: 38; height: 38
                            SheetIcon {
                                anchors.centerIn: parent
                                size: 38
                                name: parent.filled ? "star" : "star_outline"
                                lineWidth: 1.6
                                color: parent.filled ? dialog.amber
                                                     : Qt.rgba(AppTheme.theme.textSecondary.r, AppTheme.theme.textSecondary.g,
                                                               AppTheme.theme.textSecondary.b, 0.35)
                                scale: parent.filled ? 1.15 : 1.0
                                Behavior on scale {
                                    NumberAnimation { duration: 200; easing.type: Easing.OutBack; easing.overshoot: 1.2 }
                                }
                            }
                            KitTapHandler { gesturePolicy: TapHandler.ReleaseWithinBounds; onTap: dialog.rating = parent.number }
                        }
                    }
                }
                Item { width: 1; height: 22 }
                BouncingCard {
                    id: mainButton
                    objectName: "rateMainButton"
                    width: parent.width
                    height: 50
                    onTap: dialog.mainAction()
                    readonly property color glow: dialog.toStore ? Qt.rgba(1, 0.5, 0, 0.45) : Qt.rgba(0.17, 0.31, 0.93, 0.45)
                    RectangularGlow {
                        anchors.fill: face
                        glowRadius: 10
                        cornerRadius: face.radius + glowRadius
                        color: mainButton.glow
                    }
                    Rectangle {
                        id: face
                        anchors.fill: parent
                        radius: 14
                        gradient: Gradient {
                            orientation: Gradient.Horizontal
                            GradientStop { position: 0; color: dialog.toStore ? "#FF9F1C" : "#2B50EC" }
                            GradientStop { position: 1; color: dialog.toStore ? "#FF6A00" : "#5B7CFF" }
                        }
                        SheetText {
                            objectName: "rateMainLabel"
                            anchors.centerIn: parent
                            width: parent.width - 24
                            horizontalAlignment: Text.AlignHCenter
                            elide: Text.ElideRight
                            text: dialog.toStore
                                  ? (dialog.l10n ? dialog.l10n.rateStoreButton : "Rate on Microsoft Store")
                                  : (dialog.l10n ? dialog.l10n.rateFeedbackButton : "Send Feedback")
                            size: 15
                            weight: Font.Bold
                            // White does not read on the orange; it does on the blue.
                            color: dialog.toStore ? "#1A1917" : "white"
                        }
                    }
                }
                Item { width: 1; height: 8 }
                BouncingCard {
                    objectName: "rateLaterButton"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: laterLabel.implicitWidth + 32
                    height: 40
                    onTap: dialog.later()
                    SheetText {
                        id: laterLabel
                        anchors.centerIn: parent
                        text: dialog.l10n ? dialog.l10n.rateLater : "Maybe Later"
                        size: 14
                        weight: Font.DemiBold
                        color: AppTheme.theme.textSecondary
                    }
                }
            }
        }
    }
}
