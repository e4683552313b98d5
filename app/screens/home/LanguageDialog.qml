import QtQuick
import Flurbeam.Ui
import Flurbeam.Screens

// One row per language; the current one filled blue with a check.
KitDialog {
    id: root
    objectName: "languageDialog"
    property var localeProvider: null
    property var options: []
    property string title: ""
    barrierColor: Qt.rgba(0, 0, 0, 0.35)
    maxWidth: 360
    // Enter keeps the language in use.
    acceptButton: {
        const code = localeProvider ? localeProvider.currentCode : ""
        for (let i = 0; i < rows.count; ++i)
            if (options[i] && options[i].code === code)
                return rows.itemAt(i)
        return null
    }
    Rectangle {
        width: parent ? parent.width : 360
        height: col.implicitHeight + 32
        radius: 22
        color: AppTheme.theme.surface
        border.color: AppTheme.theme.ink
        border.width: 2
        Column {
            id: col
            x: 16; y: 16
            width: parent.width - 32
            spacing: 8
            Item {
                width: parent.width; height: 40
                // At the start edge (the right one in Arabic).
                Row {
                    anchors.left: parent.left
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 10
                    Icon { name: "language"; size: 22; color: AppTheme.theme.primaryText }
                    Text {
                        text: root.title
                        font.family: AppTheme.theme.fontFamily; font.pixelSize: 15; font.weight: Font.ExtraBold
                        color: AppTheme.theme.textPrimary
                    }
                }
                CircleButton {
                    objectName: "languageClose"
                    activeFocusOnTab: true
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    diameter: 36
                    icon: "close"
                    onTap: root.finish(null)
                }
            }
            Repeater {
                id: rows
                model: root.options
                delegate: BouncingCard {
                    id: row
                    readonly property bool current: root.localeProvider && root.localeProvider.currentCode === modelData.code
                    objectName: "languageRow_" + modelData.code
                    width: col.width
                    height: 54
                    activeFocusOnTab: true
                    focusRingRadius: 14
                    onTap: {
                        // A choice that cannot be stored keeps the old language: say so.
                        if (root.localeProvider && !root.localeProvider.setLanguage(modelData.code))
                            SnackBars.show(Localization.localizations.settingsLanguageSaveFailed, 4000, "error")
                        root.finish(modelData.code)
                    }
                    Rectangle {
                        anchors.fill: parent
                        radius: 14
                        color: row.current ? AppTheme.theme.primary : AppTheme.theme.subtleFill
                        // The outline sets a row apart from the panel in the dark theme too.
                        border.width: row.current ? 0 : 1.4
                        border.color: AppTheme.theme.subtleBorder
                        Behavior on color { ColorAnimation { duration: 200 } }
                        Column {
                            anchors.left: parent.left; anchors.leftMargin: 14
                            anchors.verticalCenter: parent.verticalCenter
                            Text {
                                text: modelData.nativeName
                                font.family: AppTheme.theme.fontFamily; font.pixelSize: 15; font.weight: Font.Bold
                                color: row.current ? "white" : AppTheme.theme.textPrimary
                            }
                            Text {
                                visible: modelData.englishName !== ""
                                text: modelData.englishName
                                font.family: AppTheme.theme.fontFamily; font.pixelSize: 11
                                color: row.current ? Qt.rgba(1, 1, 1, 0.85) : AppTheme.theme.textSecondary
                            }
                        }
                        Icon {
                            visible: row.current
                            anchors.right: parent.right; anchors.rightMargin: 14
                            anchors.verticalCenter: parent.verticalCenter
                            name: "check_circle"; size: 22; color: "white"
                        }
                    }
                }
            }
        }
    }
}
