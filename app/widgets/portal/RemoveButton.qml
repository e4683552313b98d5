import QtQuick
import Qt5Compat.GraphicalEffects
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
        Image {
            anchors.centerIn: parent
            width: 12; height: 12; sourceSize: Qt.size(24, 24)
            source: "icons/close.svg"
            layer.enabled: true
            layer.effect: ColorOverlay { color: AppTheme.theme.textSecondary }
        }
    }
}
