import QtQuick
import Flurbeam.Ui

// The paper background behind every screen; the screen's content fills it.
Item {
    id: root

    default property alias content: page.data

    // Paints its base colour itself, opaque.
    SketchbookPaperPainter {
        objectName: "paper"
        anchors.fill: parent
        dark: AppTheme.theme.isDark
    }
    Item {
        id: page
        anchors.fill: parent
    }
}
