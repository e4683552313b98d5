import QtQuick
import QtQuick.Controls
import Qt5Compat.GraphicalEffects
import Flurbeam.Ui
import Flurbeam.Screens

// One file of the batch: picture, name, status line and bar, trailing controls.
Rectangle {
    id: row
    // The model roles of TransferRowsModel.
    required property string fileId
    required property string fileName
    required property string shownName
    required property string sizeText
    required property string extensionLabel
    required property string statusText
    required property var statusColor // colours: a colour, or a theme colour by name
    required property bool showBar
    required property real barValue
    required property color barColor
    required property var outlineColor
    required property bool completed
    required property string path
    required property bool preview
    required property url previewUrl
    required property string categoryIcon
    required property color categoryColor
    required property var controls
    required property string senderText
    property real windowWidth: 1000

    signal openRequested(string fileId, bool forceSystemApp)
    signal showInFolderRequested(string fileId)
    signal togglePauseRequested(string fileId)
    signal cancelRequested(string fileId)

    objectName: "fileRow_" + fileName
    height: Math.max(74, content.implicitHeight + 24)
    radius: 16
    color: Qt.rgba(AppTheme.theme.surface.r, AppTheme.theme.surface.g, AppTheme.theme.surface.b,
                   completed ? 0.95 : 0.78)
    border.width: 1.4
    border.color: AppTheme.theme.resolve(outlineColor)

    // A tap on one of the controls reaches the row too: the row lets it be.
    property bool _controlTapped: false
    KitTapHandler {
        enabled: row.completed
        onTap: Qt.callLater(() => {
            if (!row._controlTapped) row.openRequested(row.fileId, false)
            row._controlTapped = false
        })
    }

    Row {
        id: content
        anchors.fill: parent
        anchors.margins: 12
        spacing: 12

        // The picture: the image itself when it decodes, else the category box.
        Item {
            width: 48
            height: 48
            anchors.verticalCenter: parent.verticalCenter
            Image {
                id: thumb
                anchors.fill: parent
                visible: false
                source: row.previewUrl
                sourceSize.width: 120
                fillMode: Image.PreserveAspectCrop
                asynchronous: true
                cache: false
            }
            Rectangle { id: mask; anchors.fill: parent; radius: 12; visible: false }
            OpacityMask {
                anchors.fill: parent
                source: thumb
                maskSource: mask
                visible: row.preview && thumb.status === Image.Ready
            }
            Rectangle {
                objectName: "categoryBox"
                anchors.fill: parent
                radius: 12
                visible: !(row.preview && thumb.status === Image.Ready)
                color: Qt.rgba(row.categoryColor.r, row.categoryColor.g, row.categoryColor.b, 0.12)
                Icon { anchors.centerIn: parent; name: row.categoryIcon; color: row.categoryColor; size: 26 }
            }
        }

        Column {
            width: parent.width - 48 - trailing.width - 24
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4
            Text {
                objectName: "fileName"
                width: parent.width
                textFormat: Text.PlainText
                text: row.shownName
                horizontalAlignment: Text.AlignLeft // mirrored in a right-to-left layout
                maximumLineCount: 2
                wrapMode: Text.WrapAnywhere
                elide: Text.ElideRight
                font.family: AppTheme.theme.fontFamily
                font.pixelSize: 14
                font.weight: Font.Bold
                color: AppTheme.theme.textPrimary
            }
            // Whose file it is, while files of two peers share the batch.
            Text {
                objectName: "sender"
                visible: row.senderText !== ""
                width: parent.width
                textFormat: Text.PlainText // a name from a peer
                text: row.senderText
                horizontalAlignment: Text.AlignLeft
                elide: Text.ElideRight
                font.family: AppTheme.theme.fontFamily
                font.pixelSize: 12
                font.weight: Font.DemiBold
                color: AppTheme.theme.textSecondary
            }
            Text {
                objectName: "statusLine"
                width: parent.width
                horizontalAlignment: Text.AlignLeft
                textFormat: Text.StyledText
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 8
                font.family: AppTheme.theme.fontFamily
                font.pixelSize: 12
                font.weight: Font.DemiBold
                color: AppTheme.theme.textSecondary
                readonly property string infoPart: row.sizeText + (row.extensionLabel !== "" ? " • " + row.extensionLabel : "")
                readonly property color shownStatusColor: AppTheme.theme.resolve(row.statusColor)
                text: _esc(infoPart) + "&nbsp;&nbsp;<font color=\"" + shownStatusColor + "\">" + _esc(row.statusText) + "</font>"
                function _esc(s) { return s.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;") }
            }
            Rectangle {
                objectName: "progressTrack"
                visible: row.showBar
                width: parent.width
                height: 5
                radius: 2.5
                color: Qt.rgba(row.barColor.r, row.barColor.g, row.barColor.b, 0.14)
                Rectangle {
                    objectName: "progressFill"
                    // Anchored, so that it fills from the right in a right-to-left layout.
                    anchors.left: parent.left
                    width: parent.width * Math.max(0, Math.min(1, row.barValue))
                    height: parent.height
                    radius: 2.5
                    color: row.barColor
                }
            }
        }

        Row {
            id: trailing
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            Repeater {
                model: row.controls.filter(c => c.minWindowWidth <= row.windowWidth)
                Item {
                    id: slot
                    readonly property var control: modelData
                    readonly property bool isChip: control.kind === "chip"
                    readonly property color tint: AppTheme.theme.resolve(control.color)
                    anchors.verticalCenter: parent.verticalCenter
                    width: isChip ? chipText.implicitWidth + 18 : 36
                    height: 36
                    BouncingCard {
                        objectName: "control_" + (slot.control.action || slot.control.icon)
                        visible: !slot.isChip
                        width: 36
                        height: 36
                        tapEnabled: slot.control.action !== ""
                        Icon { anchors.centerIn: parent; name: slot.control.icon; size: 22; color: slot.tint }
                        HoverHandler { id: hover }
                        KitToolTip { visible: slot.control.tooltip !== "" && hover.hovered; text: slot.control.tooltip; delay: 400 }
                        onTap: {
                            row._controlTapped = true
                            const a = slot.control.action
                            if (a === "open") row.openRequested(row.fileId, false)
                            else if (a === "openSystem") row.openRequested(row.fileId, true)
                            else if (a === "showInFolder") row.showInFolderRequested(row.fileId)
                            else if (a === "togglePause") row.togglePauseRequested(row.fileId)
                            else if (a === "cancel") row.cancelRequested(row.fileId)
                        }
                    }
                    Rectangle {
                        visible: slot.isChip
                        anchors.centerIn: parent
                        width: parent.width
                        height: 26
                        radius: 13
                        color: Qt.rgba(slot.tint.r, slot.tint.g, slot.tint.b, 0.12)
                        Text {
                            id: chipText
                            anchors.centerIn: parent
                            text: slot.control.text
                            color: slot.tint
                            font.family: AppTheme.theme.fontFamily
                            font.pixelSize: 12
                            font.weight: Font.ExtraBold
                        }
                    }
                }
            }
        }
    }
}
