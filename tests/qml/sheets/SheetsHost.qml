import QtQuick
import Flurbeam.Ui
import Flurbeam.Sheets

Item {
    id: root
    property string lang: "en"
    property bool dark: false
    width: 800
    height: 720
    AppTheme.theme: dark ? AppTheme.darkTheme(lang === "ar") : AppTheme.lightTheme(lang === "ar")
    Localization.localizations: Localization.lookup(lang)
    LayoutMirroring.enabled: lang === "ar"
    LayoutMirroring.childrenInherit: true

    AmbientBackground { anchors.fill: parent }

    function makePill(provider) {
        return pillComponent.createObject(root, { deviceProvider: provider, x: 40, y: 40 })
    }
    Component { id: pillComponent; NetworkStatusPill {} }

    function makeCompanion() {
        cardComponent.createObject(root, { x: 20, y: 20, width: 420 })
        bannerComponent.createObject(root, { x: 20, y: 300, width: 520 })
    }
    Component { id: cardComponent; CompanionAppCard {} }
    Component { id: bannerComponent; CompanionAppBanner {} }
    SnackBarHost { objectName: "snackHost"; anchors.fill: parent }
}
