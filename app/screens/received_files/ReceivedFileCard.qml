import QtQuick
import QtQuick.Controls
import Flurbeam.Ui
import Flurbeam.Screens
import Flurbeam.Media

// One received file: preview, name, size and date, Open, folder and delete.
BouncingCard {
    id: card
    required property int index
    required property string path
    required property string name
    required property string shownName
    required property string sizeText
    required property string dateText
    required property bool thumbnail
    required property string extension
    required property real size
    required property string fallbackIcon
    required property var fallbackColor // a colour, or a theme colour by name
    property string language: "en"
    // A card leaving the list loses its attached texts before its bindings go.
    function t(key) { return Localization.localizations ? Localization.localizations[key] : "" }

    signal openRequested(int index)
    signal showInFolderRequested(string path)
    signal deleteRequested(string path, string name)

    objectName: "fileCard_" + name
    height: 72
    // A tap on one of the buttons reaches the card too: the card lets it be.
    property bool _buttonTapped: false
    onTap: Qt.callLater(() => {
        if (!_buttonTapped) openRequested(index)
        _buttonTapped = false
    })

    Rectangle {
        anchors.fill: parent
        radius: 16
        color: AppTheme.theme.surface
        border.color: AppTheme.theme.subtleBorder
        border.width: 1.4
    }
    Row {
        anchors.fill: parent
        anchors.margins: 14
        spacing: 12

        Item {
            width: 44; height: 44
            anchors.verticalCenter: parent.verticalCenter
            MediaThumbnail {
                visible: card.thumbnail
                width: 44
                height: 44
                borderRadius: 10
                size: 160
                playIconSize: 20
                item: card.thumbnail ? ({ path: card.path, name: card.name, size: card.size, isDirectory: false,
                                          extension: card.extension }) : ({})
                fallback: fallbackBox
            }
            Loader {
                visible: !card.thumbnail
                anchors.fill: parent
                sourceComponent: fallbackBox
            }
        }
        Component {
            id: fallbackBox
            Rectangle {
                objectName: "fallbackIcon"
                width: 44
                height: 44
                radius: 12
                readonly property color tint: AppTheme.theme.resolve(card.fallbackColor)
                color: typeof card.fallbackColor === "string" ? AppTheme.theme.subtleFill
                                                              : Qt.rgba(tint.r, tint.g, tint.b, 0.12)
                Icon { anchors.centerIn: parent; name: card.fallbackIcon; color: parent.tint; size: 24 }
            }
        }
        Column {
            width: parent.width - 44 - actions.width - 24
            anchors.verticalCenter: parent.verticalCenter
            spacing: 3
            Text {
                objectName: "fileName"
                width: parent.width
                textFormat: Text.PlainText
                text: card.shownName
                elide: Text.ElideRight
                font.family: AppTheme.theme.fontFamily
                font.pixelSize: 14
                font.weight: Font.Bold
                color: AppTheme.theme.textPrimary
                horizontalAlignment: Text.AlignLeft
            }
            Text {
                width: parent.width
                text: card.sizeText + " • " + card.dateText
                elide: Text.ElideRight
                font.family: AppTheme.theme.fontFamily
                font.pixelSize: 12
                color: AppTheme.theme.textSecondary
                horizontalAlignment: Text.AlignLeft
            }
        }
        Row {
            id: actions
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4
            BouncingCard {
                objectName: "openButton"
                width: openRow.implicitWidth + 22
                height: 34
                anchors.verticalCenter: parent.verticalCenter
                onTap: { card._buttonTapped = true; card.openRequested(card.index) }
                Rectangle {
                    anchors.fill: parent
                    radius: 17
                    gradient: Gradient {
                        orientation: Gradient.Horizontal
                        GradientStop { position: 0; color: "#FFB800" }
                        GradientStop { position: 1; color: "#2B50EC" }
                    }
                }
                Row {
                    id: openRow
                    anchors.centerIn: parent
                    spacing: 5
                    Icon { name: "visibility"; size: 16; color: "white"; anchors.verticalCenter: parent.verticalCenter }
                    Text {
                        text: card.t("receivedOpen")
                        color: "white"
                        font.family: AppTheme.theme.fontFamily
                        font.pixelSize: 12
                        font.weight: Font.Bold
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
            }
            BouncingCard {
                objectName: "folderButton"
                width: 36; height: 36
                anchors.verticalCenter: parent.verticalCenter
                onTap: { card._buttonTapped = true; card.showInFolderRequested(card.path) }
                Icon { anchors.centerIn: parent; name: "folder"; size: 22; color: AppTheme.theme.textSecondary }
                HoverHandler { id: folderHover }
                KitToolTip { visible: folderHover.hovered; text: card.t("receivedOpenFolder") }
            }
            BouncingCard {
                objectName: "deleteButton"
                width: 36; height: 36
                anchors.verticalCenter: parent.verticalCenter
                onTap: { card._buttonTapped = true; card.deleteRequested(card.path, card.shownName) }
                Icon { anchors.centerIn: parent; name: "delete"; size: 22; color: "#E04F3E" }
                HoverHandler { id: deleteHover }
                KitToolTip { visible: deleteHover.hovered; text: card.t("receivedDelete") }
            }
        }
    }
}
