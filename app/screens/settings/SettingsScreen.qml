import QtQuick
import QtQuick.Controls
import Flurbeam.Ui
import Flurbeam.Sheets
import Flurbeam.Screens

// The settings page ("/settings"): name, theme, language, launch at log-on,
// the receive folder, the companion card, the rating card and the version.
FocusScope {
    id: screen
    objectName: "settingsScreen"

    // DeviceProvider: displayName, updateDisplayName(text); unset: the app's.
    property var deviceProvider: ScreenServices.deviceProvider()
    // LocaleProvider: isDarkMode, currentCode, toggleDarkMode(on), setLanguage(code); unset: the app's.
    property var localeProvider: ScreenServices.localeProvider()
    // The root's navigation: pop(); without one the enclosing StackView pops.
    property var navigator: null
    // Seams the root connects: the rating dialog and the companion's store page.
    signal rateRequested()
    signal companionStoreRequested()
    // Picks the companion card's button text; asked when the page opens.
    property bool companionInstalled: false
    Component.onCompleted: companionInstalled = Ecosystem.isLumevraInstalled()

    readonly property string language: Localization.localizations ? Localization.localizations.localeName : "en"
    readonly property bool rtl: language === "ar"
    // The companion card's coral, darker where it is text on the light paper.
    function t(key) { return Localization.localizations ? Localization.localizations[key] : "" }
    // The receive folder's opener may give up after it started.
    OpenWatch {
        id: openWatch
        onFailed: text => SnackBars.show(text, 4000, "error")
    }
    function pop() {
        if (navigator && navigator.pop) navigator.pop("")
        else if (StackView.view && StackView.view.depth > 1) StackView.view.pop()
    }

    LayoutMirroring.enabled: rtl
    LayoutMirroring.childrenInherit: true
    focus: true
    Keys.onEscapePressed: pop()

    SettingsModel { id: model }

    AmbientBackground { anchors.fill: parent }

    Item {
        id: header
        width: Math.min(600, parent.width - 32)
        x: (parent.width - width) / 2
        height: 72
        CircleButton {
            id: back
            objectName: "backButton"
            icon: "arrow_back"
            mirrorIcon: screen.rtl
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            onTap: screen.pop()
        }
        Text {
            objectName: "title"
            anchors.left: back.right
            anchors.leftMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            text: screen.t("settingsTitle")
            font.family: AppTheme.theme.fontFamily
            font.pixelSize: 24
            font.weight: Font.ExtraBold
            color: AppTheme.theme.textPrimary
        }
    }

    component Heading: Text {
        font.family: AppTheme.theme.fontFamily
        font.pixelSize: 12
        font.weight: Font.ExtraBold
        font.letterSpacing: screen.rtl ? 0 : 1.1
        color: AppTheme.theme.primaryText
        width: parent ? parent.width : 100
        horizontalAlignment: Text.AlignLeft
    }
    component Title: Text {
        font.family: AppTheme.theme.fontFamily
        font.pixelSize: 15
        font.weight: Font.Bold
        color: AppTheme.theme.textPrimary
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignLeft
    }
    component Line: Text {
        font.family: AppTheme.theme.fontFamily
        font.pixelSize: 12
        color: AppTheme.theme.textSecondary
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignLeft
    }
    component IconTile: Rectangle {
        property string icon
        property color tint: AppTheme.theme.primaryText
        width: 42; height: 42; radius: 12
        color: Qt.rgba(tint.r, tint.g, tint.b, 0.12)
        Icon { anchors.centerIn: parent; name: parent.icon; color: parent.tint; size: 24 }
    }

    Flickable {
        id: body
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        contentHeight: content.implicitHeight + 32
        clip: true
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: content
            width: Math.min(600, body.width - 32)
            x: (body.width - width) / 2
            spacing: 14

            // 1. Device name.
            GlassContainer {
                width: parent.width
                height: nameCol.implicitHeight + 36
                padding: 18
                Column {
                    id: nameCol
                    width: parent.width
                    spacing: 10
                    Heading { text: screen.t("settingsNameHeading") }
                    TextField {
                        id: nameField
                        objectName: "nameField"
                        width: parent.width
                        leftPadding: screen.rtl ? 12 : 44
                        rightPadding: screen.rtl ? 44 : 12
                        placeholderText: screen.t("settingsNameHint")
                        placeholderTextColor: AppTheme.theme.textSecondary
                        font.family: AppTheme.theme.fontFamily
                        font.pixelSize: 15
                        color: AppTheme.theme.textPrimary
                        horizontalAlignment: TextInput.AlignLeft
                        Component.onCompleted: text = screen.deviceProvider ? screen.deviceProvider.displayName : ""
                        onTextEdited: if (screen.deviceProvider) screen.deviceProvider.updateDisplayName(text)
                        background: Rectangle {
                            radius: 14
                            color: AppTheme.theme.subtleFill
                            border.color: nameField.activeFocus ? AppTheme.theme.primary : AppTheme.theme.subtleBorder
                            Icon {
                                name: "devices"; size: 20; color: AppTheme.theme.textSecondary
                                anchors.verticalCenter: parent.verticalCenter
                                x: screen.rtl ? parent.width - width - 14 : 14
                            }
                        }
                    }
                }
            }

            // 2. Theme.
            GlassContainer {
                width: parent.width
                height: 84
                padding: 18
                Row {
                    width: parent.width
                    height: parent.height
                    spacing: 14
                    readonly property bool dark: screen.localeProvider ? screen.localeProvider.isDarkMode : AppTheme.theme.isDark
                    IconTile { icon: parent.dark ? "dark_mode" : "light_mode"; anchors.verticalCenter: parent.verticalCenter }
                    Column {
                        width: parent.width - 42 - darkSwitch.width - 28
                        anchors.verticalCenter: parent.verticalCenter
                        Title { text: "Dark Mode"; width: parent.width }
                        Line { text: parent.parent.dark ? "Dark theme enabled" : "Switch between light and dark theme"; width: parent.width }
                    }
                    KitSwitch {
                        id: darkSwitch
                        objectName: "darkModeSwitch"
                        anchors.verticalCenter: parent.verticalCenter
                        checked: parent.dark
                        onToggled: {
                            if (screen.localeProvider) screen.localeProvider.toggleDarkMode(checked)
                            checked = Qt.binding(() => parent.dark)
                        }
                    }
                }
            }

            // 3. Language.
            GlassContainer {
                width: parent.width
                height: langCol.implicitHeight + 36
                padding: 18
                Column {
                    id: langCol
                    width: parent.width
                    spacing: 12
                    Row {
                        spacing: 8
                        Icon { name: "language"; size: 18; color: AppTheme.theme.primaryText }
                        Heading { text: screen.t("settingsLanguageHeading"); width: implicitWidth }
                    }
                    Flow {
                        width: parent.width
                        spacing: 8
                        Repeater {
                            model: model.languageOptions
                            BouncingCard {
                                id: chip
                                objectName: "languageChip_" + modelData.code
                                readonly property bool selected: screen.localeProvider
                                    ? screen.localeProvider.currentCode === modelData.code : modelData.code === "system"
                                width: chipRow.implicitWidth + 28
                                height: 40
                                // A choice that cannot be stored keeps the old language: say so.
                                onTap: if (screen.localeProvider && !screen.localeProvider.setLanguage(modelData.code))
                                    SnackBars.show(screen.t("settingsLanguageSaveFailed"), 4000, "error")
                                Rectangle {
                                    anchors.fill: parent
                                    radius: 20
                                    color: chip.selected ? AppTheme.theme.primary : AppTheme.theme.subtleFill
                                    border.color: chip.selected ? AppTheme.theme.primary : AppTheme.theme.subtleBorder
                                    Behavior on color { ColorAnimation { duration: 200 } }
                                    Rectangle {
                                        visible: chip.selected
                                        anchors.fill: parent
                                        anchors.margins: -4
                                        radius: 24
                                        color: "transparent"
                                        border.width: 4
                                        border.color: Qt.rgba(0.17, 0.31, 0.93, 0.18)
                                    }
                                }
                                Row {
                                    id: chipRow
                                    anchors.centerIn: parent
                                    spacing: 6
                                    Icon { visible: chip.selected; name: "check"; size: 16; color: "white"; anchors.verticalCenter: parent.verticalCenter }
                                    Text {
                                        text: modelData.code === "system" ? screen.t("settingsSystemDefault") : modelData.nativeName
                                        color: chip.selected ? "white" : AppTheme.theme.textPrimary
                                        font.family: AppTheme.theme.fontFamily
                                        font.pixelSize: 13
                                        font.weight: chip.selected ? Font.Bold : Font.Medium
                                        anchors.verticalCenter: parent.verticalCenter
                                    }
                                }
                            }
                        }
                    }
                }
            }

            // 4. Storage.
            GlassContainer {
                width: parent.width
                height: storageCol.implicitHeight + 36
                padding: 18
                Column {
                    id: storageCol
                    width: parent.width
                    spacing: 12
                    Heading { text: screen.t("settingsStorageHeading") }
                    Row {
                        width: parent.width
                        spacing: 14
                        IconTile { icon: "folder"; anchors.verticalCenter: parent.verticalCenter }
                        Column {
                            width: parent.width - 42 - openBtn.width - 28
                            anchors.verticalCenter: parent.verticalCenter
                            Title { text: screen.t("settingsFolderTitle"); width: parent.width }
                            Line { text: "Downloads/Flurbeam"; width: parent.width }
                        }
                        ActionButton {
                            id: openBtn
                            objectName: "openFolderButton"
                            anchors.verticalCenter: parent.verticalCenter
                            implicitHeight: 40
                            icon: "folder_open"
                            label: screen.t("settingsOpen")
                            style: "filled"
                            fontSize: 13
                            onTap: {
                                if (model.openReceiveFolder())
                                    openWatch.watchLast(screen.t("openFolderNoApplication"))
                                else
                                    SnackBars.show(screen.t("openFolderNoApplication"), 4000, "error")
                            }
                        }
                    }
                }
            }

            // 5. Windows and taskbar.
            GlassContainer {
                width: parent.width
                height: winCol.implicitHeight + 36
                padding: 18
                Column {
                    id: winCol
                    width: parent.width
                    spacing: 12
                    Heading { text: screen.t("settingsWindowsHeading") }
                    Row {
                        width: parent.width
                        spacing: 14
                        IconTile { icon: "power_settings_new"; anchors.verticalCenter: parent.verticalCenter }
                        Column {
                            width: parent.width - 42 - autostartSwitch.width - 28
                            anchors.verticalCenter: parent.verticalCenter
                            Title { text: screen.t("settingsStartupTitle"); width: parent.width }
                            Line { text: screen.t("settingsStartupLine"); width: parent.width }
                        }
                        KitSwitch {
                            id: autostartSwitch
                            objectName: "autostartSwitch"
                            anchors.verticalCenter: parent.verticalCenter
                            checked: model.autostartEnabled
                            // The switch follows the entry, not the click.
                            onToggled: {
                                const wanted = checked
                                checked = Qt.binding(() => model.autostartEnabled)
                                model.requestAutostart(wanted)
                            }
                        }
                    }
                    Rectangle { width: parent.width; height: 1; color: AppTheme.theme.subtleBorder }
                    Row {
                        width: parent.width
                        spacing: 14
                        IconTile { icon: "system_update_alt"; tint: "#159960"; anchors.verticalCenter: parent.verticalCenter }
                        Column {
                            width: parent.width - 42 - badge.width - 28
                            anchors.verticalCenter: parent.verticalCenter
                            Title { text: screen.t("settingsTrayTitle"); width: parent.width }
                            Line { text: screen.t("settingsTrayLine"); width: parent.width }
                        }
                        Rectangle {
                            id: badge
                            anchors.verticalCenter: parent.verticalCenter
                            width: badgeText.implicitWidth + 18
                            height: 26
                            radius: 13
                            color: "#1F159960"
                            Text {
                                id: badgeText
                                anchors.centerIn: parent
                                text: screen.t("settingsTrayBadge")
                                color: "#159960"
                                font.family: AppTheme.theme.fontFamily
                                font.pixelSize: 11
                                font.weight: Font.ExtraBold
                            }
                        }
                    }
                }
            }

            // 6. The companion app (its names stay as they are in every language).
            CompanionAppCard {
                width: parent.width
                companionInstalled: screen.companionInstalled
                onStoreRequested: screen.companionStoreRequested()
            }

            // 7. Rating.
            BouncingCard {
                objectName: "rateCard"
                width: parent.width
                height: 84
                onTap: { screen.rateRequested(); ScreenServices.showRateDialog(screen) }
                GlassContainer {
                    anchors.fill: parent
                    padding: 18
                    Row {
                        width: parent.width
                        height: parent.height
                        spacing: 14
                        Rectangle {
                            objectName: "rateStarTile"
                            width: 44; height: 44; radius: 22
                            anchors.verticalCenter: parent.verticalCenter
                            gradient: Gradient {
                                orientation: Gradient.Horizontal
                                GradientStop { position: 0; color: "#FFC83D" }
                                GradientStop { position: 1; color: "#FF8A00" }
                            }
                            Icon { anchors.centerIn: parent; name: "star"; color: "white"; size: 24 }
                        }
                        Column {
                            width: parent.width - 44 - 24 - 28
                            anchors.verticalCenter: parent.verticalCenter
                            Title { text: screen.t("settingsRateTitle"); width: parent.width }
                            Line { text: screen.t("settingsRateLine"); width: parent.width }
                        }
                        Icon {
                            objectName: "rateArrow"
                            anchors.verticalCenter: parent.verticalCenter
                            name: "arrow_forward"; size: 22; color: AppTheme.theme.textSecondary
                            mirrored: screen.rtl
                        }
                    }
                }
            }

            // 8. Version.
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: model.versionText
                font.family: AppTheme.theme.fontFamily
                font.pixelSize: 12
                color: AppTheme.theme.textSecondary
                topPadding: 6
            }
        }
    }
}
