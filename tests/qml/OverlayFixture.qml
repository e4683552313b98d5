import QtQuick
import QtQuick.Controls
import Flurbeam.Ui

Item {
    id: root
    width: 480
    height: 640
    property var results: []
    property var lastResult: null
    // Taps that reached the card under the overlays.
    property int underneathTaps: 0
    property bool tapOpensDialog: false
    // Escape presses the screen itself got.
    property int escapes: 0
    focus: true
    Keys.onEscapePressed: escapes++
    BouncingCard {
        objectName: "underneath"
        anchors.fill: parent
        onTap: {
            root.underneathTaps++
            if (root.tapOpensDialog)
                root.openDialog()
        }
    }
    // The screen's look; popups declared below follow it.
    property bool light: false
    property bool showPopups: false
    readonly property var darkTheme: AppTheme.darkTheme(true)
    readonly property var lightTheme: AppTheme.lightTheme(true)
    AppTheme.theme: light ? lightTheme : darkTheme
    Localization.localizations: Localization.lookup("ar")

    // Declared in the screen, drawn in the window's overlay.
    Item {
        x: 40; y: 300; width: 40; height: 40
        KitToolTip { objectName: "fixtureTip"; visible: root.showPopups; text: "Search nearby"; delay: 0 }
    }
    Popup {
        objectName: "inlinePopup"
        x: 100; y: 400; width: 200; height: 60
        visible: root.showPopups
        contentItem: Text {
            objectName: "inlinePopupText"
            property bool dark: AppTheme.theme.isDark
            property string lang: Localization.localizations ? Localization.localizations.localeName : ""
            text: "hello"
            color: AppTheme.theme.textPrimary
        }
    }

    function openSheet() {
        lastResult = Overlays.open(sheetComponent, root, { label: "hello" })
        lastResult.then(function(v) { results = results.concat([v]) })
        return lastResult
    }
    function openDialog() {
        lastResult = Overlays.open(dialogComponent, root)
        lastResult.then(function(v) { results = results.concat([v]) })
        return lastResult
    }

    Component {
        id: sheetComponent
        KitSheet {
            id: sheet
            objectName: "fixtureSheet"
            property string label
            Rectangle {
                objectName: "sheetBody"
                property bool dark: AppTheme.theme.isDark
                property string lang: Localization.localizations ? Localization.localizations.localeName : ""
                width: parent.width
                height: 200
                color: "#2B50EC"
                TapHandler { onTapped: sheet.finish(sheet.label + " back") }
            }
        }
    }
    Component {
        id: dialogComponent
        KitDialog {
            id: dialog
            Rectangle { objectName: "dialogBody"; width: parent.width; height: 120; color: "orange" }
            BouncingCard {
                objectName: "dialogRow"
                y: 120; width: parent.width; height: 60
                onTap: dialog.finish("row")
                Rectangle { anchors.fill: parent; color: "green" }
            }
        }
    }
}
