import QtQuick

// A screen fragment bound to a state object: it shows what the provider says
// and asks it for changes; it decides nothing itself.
Item {
    id: root
    required property QtObject localeProvider
    width: 320
    height: 80

    Text {
        objectName: "title"
        anchors.fill: parent
        // The texts come from the provider's current language table.
        text: root.localeProvider.localizations.networkDiagnosticsTitle
        horizontalAlignment: root.localeProvider.isRTL ? Text.AlignRight : Text.AlignLeft
    }

    MouseArea {
        objectName: "switchToArabic"
        anchors.fill: parent
        onClicked: root.localeProvider.setLanguage("ar")
    }
}
