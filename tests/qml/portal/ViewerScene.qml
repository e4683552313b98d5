import QtQuick
import Flurbeam.Ui
import Flurbeam.Media

// A screen with a list, and the viewer over it on the second of three pictures.
Item {
    id: root
    property var items: []
    property alias viewer: viewer
    width: 1000
    height: 680
    AppTheme.theme: AppTheme.lightTheme(false)

    AmbientBackground {
        id: screen
        anchors.fill: parent
        Column {
            x: 40; y: 40; spacing: 18
            Text { text: "Received files"; font.pixelSize: 34; font.bold: true; color: "#FF1A1917" }
            Repeater {
                model: 5
                GlassContainer {
                    width: 920; height: 80
                    Rectangle { width: 48; height: 48; radius: 10; color: ["#FF2B50EC", "#FF34C759", "#FFFF9500", "#FFAF52DE", "#FFE04F3E"][index] }
                }
            }
        }
    }
    MediaViewerModal {
        id: viewer
        objectName: "viewer"
        backdrop: screen
        items: root.items
        initialIndex: 1
        shareEnabled: true
    }
}
