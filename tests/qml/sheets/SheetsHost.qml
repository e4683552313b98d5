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
    SnackBarHost { objectName: "snackHost"; anchors.fill: parent }
}
