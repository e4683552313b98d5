import QtQuick
import QtQuick.Window

// The yardstick for bench/idle_cost.sh: a window the size of the program's
// with one pulsing 8 px dot and one line of text.
Window {
    width: 1000
    height: 680
    visible: true
    color: "#FAF6EE"
    title: "Idle baseline"

    Row {
        anchors.centerIn: parent
        spacing: 8
        Rectangle {
            id: dot
            anchors.verticalCenter: parent.verticalCenter
            width: 8; height: 8; radius: 4
            color: "#1DB574"
            SequentialAnimation on opacity {
                loops: Animation.Infinite
                NumberAnimation { from: 0.4; to: 0.8; duration: 1600; easing.type: Easing.InOutCubic }
                NumberAnimation { from: 0.8; to: 0.4; duration: 1600; easing.type: Easing.InOutCubic }
            }
        }
        Text {
            text: "Connected to the local network"
            font.pixelSize: 13
            color: "#1B1B1F"
        }
    }
}
