import QtQuick
import Flurbeam.Ui
import Flurbeam.Screens

// The ring, headline, subtitle (or speed pill) and the two counters.
Column {
    id: root
    property var summary: ({})
    property real ringDiameter: 140
    property bool complete: false
    spacing: 14

    ProgressRing {
        objectName: "progressRing"
        anchors.horizontalCenter: parent.horizontalCenter
        diameter: root.ringDiameter
        value: root.summary.ringValue || 0
        color: root.summary.ringColor || "#2B50EC"
        icon: root.summary.ringIcon || "sync"
        percentText: root.summary.percentText || ""
        strongGlow: root.complete
    }
    Text {
        objectName: "headline"
        textFormat: Text.PlainText // may hold a name from a peer
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        text: root.summary.headline || ""
        maximumLineCount: 2
        wrapMode: Text.Wrap
        elide: Text.ElideRight
        font.family: AppTheme.theme.fontFamily
        font.pixelSize: 22
        font.weight: Font.ExtraBold
        color: AppTheme.theme.textPrimary
    }
    // The subtitle: the speed pill while bytes flow, else a line of text. The
    // slot is as high as the pill either way, so the counters stay put when
    // one gives way to the other.
    Item {
        objectName: "subtitleSlot"
        width: parent.width
        height: Math.max(pill.height, subtitle.implicitHeight)
        Rectangle {
            id: pill
            objectName: "speedPill"
            visible: !!root.summary.speedPill
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(parent.width, pillRow.implicitWidth + 24)
            height: 30
            radius: 15
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: "#1F2B50EC" }
                GradientStop { position: 1; color: "#1F00B8D9" }
            }
            border.color: "#402B50EC"
            // The speed stays whole; a long peer name gives way, cut with an ellipsis.
            Row {
                id: pillRow
                anchors.centerIn: parent
                spacing: 6
                Icon { id: bolt; objectName: "speedIcon"; name: "bolt"; size: 16; color: AppTheme.theme.primaryText; anchors.verticalCenter: parent.verticalCenter }
                Text {
                    id: speed
                    objectName: "speedText"
                    text: root.summary.speedText || ""
                    color: AppTheme.theme.primaryText
                    font.family: AppTheme.theme.fontFamily
                    font.pixelSize: 13
                    font.weight: Font.Bold
                    anchors.verticalCenter: parent.verticalCenter
                }
                // Its own text, so that it stays between the two in either direction.
                Text {
                    id: dot
                    visible: peerName.visible
                    text: "\u2022"
                    color: AppTheme.theme.primaryText
                    font.family: AppTheme.theme.fontFamily
                    font.pixelSize: 13
                    font.weight: Font.Bold
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    id: peerName
                    objectName: "speedPeer"
                    visible: text !== ""
                    textFormat: Text.PlainText // a name from a peer
                    text: root.summary.peer || ""
                    color: AppTheme.theme.primaryText
                    font.family: AppTheme.theme.fontFamily
                    font.pixelSize: 13
                    font.weight: Font.Bold
                    elide: Text.ElideRight
                    width: Math.max(0, Math.min(implicitWidth, pill.parent.width - 24 - bolt.width - speed.width - dot.width - 3 * pillRow.spacing))
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
        }
        Text {
            id: subtitle
            objectName: "subtitle"
            textFormat: Text.PlainText // may hold a name from a peer
            visible: !root.summary.speedPill
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: root.summary.subtitle || ""
            color: AppTheme.theme.resolve(root.summary.subtitleColor)
            font.family: AppTheme.theme.fontFamily
            font.pixelSize: 14
            font.weight: Font.DemiBold
        }
    }
    Row {
        width: parent.width
        spacing: 10
        Repeater {
            model: [{ label: "FILES", value: root.summary.filesCounter || "", name: "filesCounter" },
                    { label: "TOTAL SIZE", value: root.summary.totalSizeText || "", name: "totalSize" }]
            Rectangle {
                width: (root.width - 10) / 2
                height: 62
                radius: 14
                color: AppTheme.theme.subtleFill
                border.color: AppTheme.theme.subtleBorder
                Column {
                    anchors.centerIn: parent
                    spacing: 2
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: modelData.label
                        font.family: AppTheme.theme.fontFamily
                        font.pixelSize: 11
                        font.weight: Font.ExtraBold
                        font.letterSpacing: 1
                        color: AppTheme.theme.textSecondary
                    }
                    Text {
                        objectName: modelData.name
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: modelData.value
                        font.family: AppTheme.theme.fontFamily
                        font.pixelSize: 17
                        font.weight: Font.ExtraBold
                        color: AppTheme.theme.textPrimary
                    }
                }
            }
        }
    }
}
