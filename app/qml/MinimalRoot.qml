import QtQuick

// Shown until the real root view exists.
Rectangle {
    anchors.fill: parent
    color: "#F6F3EC"

    Column {
        anchors.centerIn: parent
        spacing: 12

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Flurbeam"
            color: "#2B50EC"
            font.pixelSize: 44
            font.bold: true
        }

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Starting…"
            color: "#5B5B66"
            font.pixelSize: 18
        }
    }
}
