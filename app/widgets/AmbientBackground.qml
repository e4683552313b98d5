import QtQuick
import Flurbeam.Ui

// The paper background behind every screen; the screen's content fills it.
Item {
    id: root

    default property alias content: page.data

    Rectangle {
        anchors.fill: parent
        color: AppTheme.theme.isDark ? "#FF14161C" : "#FFFAF6EE"
    }
    SketchbookPaperPainter {
        anchors.fill: parent
        dark: AppTheme.theme.isDark
    }
    Item {
        id: page
        anchors.fill: parent
    }
}
