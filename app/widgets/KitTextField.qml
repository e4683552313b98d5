import QtQuick
import QtQuick.Controls
import Flurbeam.Ui

// The kit's text field: a rounded box on the subtle fill with the theme's font,
// an optional icon glyph at its leading side, blue outline while focused.
TextField {
    id: field
    property string icon: ""
    readonly property real _iconRoom: icon !== "" ? 44 : 14
    // A text field is no Control: it has no mirrored property of its own.
    readonly property bool _mirrored: LayoutMirroring.enabled

    implicitHeight: 50
    leftPadding: _mirrored ? 14 : _iconRoom
    rightPadding: _mirrored ? _iconRoom : 14
    verticalAlignment: TextInput.AlignVCenter
    horizontalAlignment: TextInput.AlignLeft
    font.family: AppTheme.theme.fontFamily
    font.pixelSize: 15
    color: AppTheme.theme.textPrimary
    placeholderTextColor: AppTheme.theme.textSecondary
    selectionColor: AppTheme.theme.primary
    selectedTextColor: "white"
    background: Rectangle {
        radius: 14
        color: AppTheme.theme.subtleFill
        border.width: 1.4
        border.color: field.activeFocus ? AppTheme.theme.primary : AppTheme.theme.subtleBorder
        Text {
            objectName: "textFieldIcon"
            visible: field.icon !== ""
            x: field._mirrored ? parent.width - width - 14 : 14
            anchors.verticalCenter: parent.verticalCenter
            text: field.icon
            font.family: "Material Icons"
            font.pixelSize: 20
            color: field.activeFocus ? AppTheme.theme.primaryText : AppTheme.theme.textSecondary
        }
    }
}
