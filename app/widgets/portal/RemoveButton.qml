import QtQuick
import Flurbeam.Ui
import Flurbeam.Portal

// A file card's small close button.
BouncingCard {
    property Item token
    property string path
    objectName: "removeButton"
    width: 22
    height: 22
    onTap: token.removeFileRequested(path)
    Rectangle {
        anchors.fill: parent
        radius: 11
        color: AppTheme.theme.subtleFill
        border.color: AppTheme.theme.subtleBorder
        TintedIcon {
            anchors.centerIn: parent
            size: 12
            name: "close"
            color: AppTheme.theme.textSecondary
        }
    }
}
