import QtQuick
import Flurbeam.Ui

// The standard outlined panel with a hard offset shadow.
Item {
    id: root

    default property alias content: inner.data
    property real borderRadius: 20
    property real padding: 16
    property real margin: 0
    // Unset (or pure white) means the theme's ink.
    property color borderColor: "transparent"
    property bool hasBorderColor: false
    property real borderWidth: 1.8
    readonly property alias effectiveRadius: card.effectiveRadius
    readonly property alias effectiveBorderWidth: card.effectiveBorderWidth
    readonly property alias effectiveBorderColor: card.effectiveBorderColor

    onBorderColorChanged: hasBorderColor = true

    implicitWidth: inner.childrenRect.width + 2 * padding + 2 * margin
    implicitHeight: inner.childrenRect.height + 2 * padding + 2 * margin

    ComicSketchCardPainter {
        id: card
        // x and y, not anchors: the shadow falls down-right in both directions.
        x: root.margin - effectiveBorderWidth / 2
        y: root.margin - effectiveBorderWidth / 2
        cardWidth: root.width - 2 * root.margin
        cardHeight: root.height - 2 * root.margin
        width: cardWidth + effectiveBorderWidth + 4
        height: cardHeight + effectiveBorderWidth + 4.5
        borderRadius: root.borderRadius
        borderColor: root.hasBorderColor ? root.borderColor : "#00000000"
        borderWidth: root.borderWidth
        dark: AppTheme.theme.isDark
    }

    Item {
        id: inner
        anchors.fill: parent
        anchors.margins: root.margin + root.padding
    }
}
