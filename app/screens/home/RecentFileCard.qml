import QtQuick
import Flurbeam.Ui
import Flurbeam.Media
import Flurbeam.Screens

// One recent file: picture or kind icon, name, size, a small send button.
BouncingCard {
    id: root
    property var item: ({})
    readonly property string ext: item && item.extension ? item.extension : ""
    readonly property bool picture: [".jpg", ".jpeg", ".png", ".gif", ".webp", ".bmp", ".heic"].indexOf(ext) >= 0
    readonly property bool video: [".mp4", ".mov", ".mkv", ".avi", ".webm", ".m4v"].indexOf(ext) >= 0
    readonly property bool audio: [".mp3", ".wav", ".aac", ".flac", ".m4a", ".ogg"].indexOf(ext) >= 0
    readonly property bool document: [".pdf", ".doc", ".docx", ".txt", ".xls", ".xlsx", ".ppt", ".pptx"].indexOf(ext) >= 0
    signal openRequested()
    signal sendRequested()

    width: 148
    height: 172
    onTap: openRequested()

    Rectangle {
        anchors.fill: parent
        radius: 18
        clip: true
        color: "#1A1D24"
        border.color: AppTheme.theme.ink
        border.width: 2
        Rectangle {
            anchors.fill: parent
            anchors.margins: 2
            radius: 16
            gradient: Gradient {
                GradientStop { position: 0; color: root.video ? "#E0457B" : root.audio ? "#F2A93B" : root.document ? "#22B8CF" : "#3B82F6" }
                GradientStop { position: 1; color: "#1A1D24" }
            }
            Icon {
                anchors.centerIn: parent
                anchors.verticalCenterOffset: -20
                name: root.video ? "play_circle" : root.audio ? "music_note" : root.document ? "description" : "insert_drive_file"
                size: 44
                color: "white"
            }
        }
        Image {
            anchors.fill: parent
            anchors.margins: 2
            visible: root.picture && status === Image.Ready
            source: root.picture ? "file://" + root.item.path : ""
            sourceSize: Qt.size(280, 280)
            fillMode: Image.PreserveAspectCrop
            asynchronous: true
        }
        Rectangle {
            anchors.left: parent.left; anchors.right: parent.right; anchors.bottom: parent.bottom
            height: parent.height * 0.6
            gradient: Gradient {
                GradientStop { position: 0; color: "transparent" }
                GradientStop { position: 1; color: Qt.rgba(0, 0, 0, 0.82) }
            }
        }
        Column {
            anchors.left: parent.left; anchors.right: parent.right; anchors.bottom: parent.bottom
            anchors.margins: 10
            Text {
                width: parent.width
                text: root.item.name || ""
                maximumLineCount: 2
                wrapMode: Text.WrapAnywhere
                elide: Text.ElideRight
                font.family: AppTheme.theme.fontFamily; font.pixelSize: 13; font.weight: Font.Bold
                color: "white"
            }
            Text {
                text: "Flurbeam • " + (Number(root.item.size) < 1024 ? root.item.size + " B"
                      : Number(root.item.size) < 1048576 ? (root.item.size / 1024).toFixed(1) + " KB"
                      : (root.item.size / 1048576).toFixed(1) + " MB")
                font.family: AppTheme.theme.fontFamily; font.pixelSize: 11
                color: Qt.rgba(1, 1, 1, 0.8)
            }
        }
        Rectangle {
            objectName: "recentSendButton"
            anchors.top: parent.top; anchors.right: parent.right; anchors.margins: 8
            width: 32; height: 32; radius: 16
            color: AppTheme.theme.primary
            Icon { anchors.centerIn: parent; name: "send"; size: 16; color: "white" }
            TapHandler { onTapped: root.sendRequested() }
        }
    }
}
