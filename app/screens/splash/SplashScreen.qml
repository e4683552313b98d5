import QtQuick
import QtQuick.Controls
import Flurbeam.Ui
import Flurbeam.Screens

// The first page ("/splash"): the product's mark while the permission step
// runs, then, 500 ms later, the home route in its place.
Item {
    id: screen
    objectName: "splashScreen"
    // The root's navigation: replace(routeName). Without one the enclosing
    // StackView's replace is asked for the route by name through routeFor.
    property var navigator: null
    signal homeRequested()

    SplashController {
        id: controller
        onFinished: {
            screen.homeRequested()
            if (screen.navigator && screen.navigator.replace)
                screen.navigator.replace("/home")
            else
                ScreenServices.replaceRoute("/home")
        }
    }
    Component.onCompleted: controller.start()
    readonly property alias permissionDone: controller.permissionDone

    AmbientBackground { anchors.fill: parent }

    Column {
        anchors.centerIn: parent
        spacing: 0

        Item {
            id: logo
            objectName: "splashLogo"
            width: 104
            height: 104
            anchors.horizontalCenter: parent.horizontalCenter
            SequentialAnimation on scale {
                loops: Animation.Infinite
                NumberAnimation { from: 0.95; to: 1.05; duration: 1400; easing.type: Easing.InOutQuad }
                NumberAnimation { from: 1.05; to: 0.95; duration: 1400; easing.type: Easing.InOutQuad }
            }
            // The soft blue glow below the disc.
            Repeater {
                model: 5
                Rectangle {
                    anchors.horizontalCenter: parent.horizontalCenter
                    y: 10 + index * 1.5
                    width: 104 + index * 7
                    height: width
                    x: -index * 3.5
                    radius: width / 2
                    color: Qt.rgba(0.17, 0.31, 0.93, 0.07 - index * 0.012)
                }
            }
            Rectangle {
                anchors.fill: parent
                radius: width / 2
                border.width: 2.5
                border.color: Qt.rgba(1, 1, 1, 0.8)
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: "#2B50EC" }
                    GradientStop { position: 1; color: "#3B66FF" }
                }
                Rectangle {
                    anchors.centerIn: parent
                    width: 70
                    height: 70
                    radius: 35
                    color: "white"
                    Image {
                        anchors.centerIn: parent
                        width: 52
                        height: 52
                        source: "qrc:/flurbeam/assets/icon/app_icon.png"
                        fillMode: Image.PreserveAspectFit
                        visible: status === Image.Ready
                    }
                    Icon {
                        anchors.centerIn: parent
                        visible: parent.children[0].status !== Image.Ready
                        name: "wifi_tethering"
                        size: 40
                        color: "#2B50EC"
                    }
                }
            }
        }
        Item { width: 1; height: 36 }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Flurbeam"
            font.family: AppTheme.theme.fontFamily
            font.pixelSize: 32
            font.weight: Font.Black
            color: AppTheme.theme.textPrimary
        }
        Item { width: 1; height: 6 }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Fast Nearby Share"
            font.family: AppTheme.theme.fontFamily
            font.pixelSize: 14
            color: AppTheme.theme.textSecondary
        }
        Item { width: 1; height: 36 }
        BusyIndicator {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 24
            height: 24
            padding: 0
            running: true
            contentItem: Item {
                RotationAnimator on rotation { from: 0; to: 360; duration: 900; loops: Animation.Infinite; running: true }
                Rectangle {
                    anchors.fill: parent
                    radius: 12
                    color: "transparent"
                    border.width: 2.5
                    border.color: Qt.rgba(0.17, 0.31, 0.93, 0.18)
                }
                Rectangle {
                    width: 6; height: 6; radius: 3
                    x: 9; y: -0.5
                    color: Qt.rgba(0.17, 0.31, 0.93, 0.8)
                }
            }
        }
    }
}
