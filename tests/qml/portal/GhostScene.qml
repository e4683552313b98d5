import QtQuick
import Flurbeam.Ui
import Flurbeam.Portal

// Three ghost cards at three depths over a screen with content behind them.
Item {
    id: root
    width: 1000
    height: 680
    AppTheme.theme: AppTheme.lightTheme(false)

    AmbientBackground {
        id: screen
        anchors.fill: parent
        Column {
            x: 8; y: 60; spacing: 26
            Repeater {
                model: 6
                Rectangle {
                    width: 360; height: 70; radius: 18
                    color: ["#FF2B50EC", "#FF34C759", "#FFFF9500", "#FFAF52DE", "#FFE04F3E", "#FF00B8D9"][index]
                    Text { x: 16; anchors.verticalCenter: parent.verticalCenter; text: "Row " + (index + 1); color: "white"; font.pixelSize: 22 }
                }
            }
        }
    }
    PortalGhostCard { objectName: "ghost20"; backdrop: screen; title: "holiday-photo.jpg"; penetration: 0.2; verticalFraction: 0.15 }
    PortalGhostCard { objectName: "ghost60"; backdrop: screen; title: "quarterly report final version with a very long name.pdf"; penetration: 0.6; verticalFraction: 0.5 }
    PortalGhostCard { objectName: "ghost100"; backdrop: screen; title: ""; penetration: 1.0; verticalFraction: 0.85 }
}
