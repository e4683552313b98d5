import QtQuick
import QtQuick.Controls
import Flurbeam.Ui
import Flurbeam.Screens

// The header panel: back (busy only), logo, title and name, language
// (ready only), pairing and settings.
GlassContainer {
    id: root
    implicitWidth: 0
    implicitHeight: 0
    property bool busy: false
    property string displayName: ""
    property bool paired: false
    signal backTapped()
    signal languageTapped()
    signal pairingTapped()
    signal settingsTapped()
    function t(key) { return Localization.localizations ? Localization.localizations[key] : "" }

    height: 76
    hasBorderColor: true
    borderColor: AppTheme.theme.ink
    padding: 12

    Row {
        id: lead
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        spacing: 12
        CircleButton {
            objectName: "homeBackButton"
            visible: root.busy
            icon: "arrow_back"
            mirrorIcon: LayoutMirroring.enabled
            iconColor: "#E5484D"
            tooltip: root.t("homeBack")
            onTap: root.backTapped()
        }
        Rectangle {
            width: 44; height: 44; radius: 22
            gradient: Gradient { GradientStop { position: 0; color: "#1E6CF2" } GradientStop { position: 1; color: "#5AA2FF" } }
            Image {
                anchors.centerIn: parent
                width: 34; height: 34
                source: "qrc:/flurbeam/assets/icon/app_icon.png"
                sourceSize: Qt.size(68, 68)
                fillMode: Image.PreserveAspectFit
            }
        }
    }
    Column {
        anchors.left: lead.right
        anchors.leftMargin: 12
        anchors.right: trail.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        Text {
            width: parent.width
            text: "Flurbeam"
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 12
            font.family: AppTheme.theme.fontFamily; font.pixelSize: 22; font.weight: Font.ExtraBold
            color: AppTheme.theme.textPrimary
            horizontalAlignment: Text.AlignLeft
        }
        Text {
            objectName: "homeDisplayName"
            textFormat: Text.PlainText
            width: parent.width
            text: root.displayName
            elide: Text.ElideRight
            font.family: AppTheme.theme.fontFamily; font.pixelSize: 13; font.weight: Font.Bold
            color: AppTheme.theme.primaryText
            horizontalAlignment: Text.AlignLeft
        }
    }
    Row {
        id: trail
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8
        CircleButton {
            objectName: "languageButton"
            visible: !root.busy
            icon: "language"
            tooltip: root.t("homeAppLanguage")
            onTap: root.languageTapped()
        }
        CircleButton {
            objectName: "pairingButton"
            icon: "devices"
            tooltip: "Pair & Air Share"
            // Filled and outlined blue while a paired device is near.
            iconColor: root.paired ? "white" : AppTheme.theme.textPrimary
            fillColor: root.paired ? AppTheme.theme.primary : AppTheme.theme.surface
            outlineColor: root.paired ? AppTheme.theme.primary : (AppTheme.theme.isDark ? "#33FFFFFF" : AppTheme.theme.ink)
            onTap: root.pairingTapped()
        }
        CircleButton {
            objectName: "settingsButton"
            icon: "settings"
            tooltip: root.t("homeSettings")
            onTap: root.settingsTapped()
        }
    }
}
