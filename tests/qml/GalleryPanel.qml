import QtQuick
import Flurbeam.Ui

// Every kit component in one theme and one language.
AmbientBackground {
    id: panel

    property bool dark: false
    property string language: "en"
    readonly property bool rtl: language === "ar"
    readonly property var l10n: Localization.localizations

    width: 480
    height: 540
    AppTheme.theme: dark ? AppTheme.darkTheme(rtl) : AppTheme.lightTheme(rtl)
    Localization.localizations: Localization.lookup(language)
    LayoutMirroring.enabled: rtl
    LayoutMirroring.childrenInherit: true

    Column {
        anchors.fill: parent
        anchors.margins: 18
        spacing: 14

        StyledText {
            objectName: "headline"
            width: parent.width
            textStyle: AppTheme.theme.headline
            text: panel.rtl ? "فلوربيم" : "Flurbeam"
        }
        StyledText {
            objectName: "body"
            width: parent.width
            textStyle: AppTheme.theme.bodyMedium
            text: panel.l10n.homeFilesCount(3) + " · " + panel.l10n.homeFilesCount(11)
        }

        BouncingCard {
            objectName: "deviceCard"
            width: parent.width
            height: 84
            GlassContainer {
                objectName: "deviceCardGlass"
                anchors.fill: parent
                borderRadius: 22
                padding: 14
                Row {
                    objectName: "deviceRow"
                    width: parent.width
                    spacing: 14
                    DeviceAvatar {
                        objectName: "deviceAvatar"
                        device: ({ name: "A", deviceType: "windows" })
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Column {
                        anchors.verticalCenter: parent.verticalCenter
                        StyledText { textStyle: AppTheme.theme.titleMedium; text: panel.l10n.homeConnectDirectly("Desk") }
                        StyledText { textStyle: AppTheme.theme.bodySmall; text: panel.l10n.transferConnecting("Desk") }
                    }
                }
            }
        }

        Row {
            spacing: 14
            Repeater {
                model: [
                    { name: "Laptop", deviceType: "windows" },
                    { name: "Mac", deviceType: "macos" },
                    { name: "Box", deviceType: "linux" },
                    { name: "Phone", deviceType: "ios" },
                    { name: "Tab", deviceType: "ipad" },
                    { name: "Droid", deviceType: "android" },
                    { name: "", deviceType: "unknown" }
                ]
                DeviceAvatar { device: modelData }
            }
        }

        Row {
            spacing: 16
            GlassContainer {
                objectName: "shadowProbe"
                width: 150
                height: 96
                borderRadius: 32
                borderWidth: 3
                borderColor: "#FFE04F3E"
                StyledText { width: parent.width; textStyle: AppTheme.theme.label; text: panel.rtl ? "ملصق" : "LABEL" }
            }
            RadarWidget {
                objectName: "radar"
                statusText: panel.l10n.homeFilesCount(2)
                scale: 0.8
                transformOrigin: Item.TopLeft
            }
        }
    }
}
