import QtQuick
import Flurbeam.Ui

// The page of a route whose screen is not built yet: its name, nothing else.
Item {
    id: page
    objectName: "route:" + routeName
    property string routeName
    property var initialFiles: []

    AmbientBackground {
        anchors.fill: parent
    }

    StyledText {
        anchors.centerIn: parent
        textStyle: page.AppTheme.theme.titleLarge
        text: page.routeName
    }
}
