import QtQuick
import Flurbeam.Ui
import Flurbeam.Sheets

// Shows the camera picture and gives back the text of the first QR code it
// reads; closed any other way it gives null. The sheet neither parses nor
// checks the text.
KitSheet {
    id: sheet
    objectName: "qrScannerSheet"

    // A QrFrameSource for the picture; none: the computer's camera.
    property QtObject frameSource: null
    readonly property alias controller: scan

    heightFraction: 0.75
    cornerRadius: 36
    fill: "#1A1917"
    showHandle: false

    onAboutToHide: scan.close()

    QrScanController {
        id: scan
        frameSource: sheet.frameSource
        onScanned: function(text) { sheet.finish(text) }
        Component.onCompleted: start()
    }

    Item {
        id: frameArea
        width: parent.width
        height: sheet.height
        clip: true

        // The picture, covering the whole sheet; the corners are the sheet's.
        QrFramePreview {
            id: preview
            objectName: "qrPreview"
            anchors.fill: parent
            controller: scan
            topCornerRadius: sheet.cornerRadius
        }

        SheetText {
            objectName: "qrCameraError"
            visible: scan.errorText !== ""
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(parent.width - 80, 360)
            y: parent.height / 2 - height / 2
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: scan.errorText
            size: 14
            weight: Font.DemiBold
            color: "white"
        }

        // The aiming guide (the whole picture is read, not only the frame).
        Rectangle {
            objectName: "qrAimFrame"
            anchors.centerIn: parent
            width: 240; height: 240
            radius: 24
            color: "transparent"
            border.color: "#FFB800"
            border.width: 3
            visible: scan.errorText === ""
        }

        SheetText {
            objectName: "qrTitle"
            anchors.left: parent.left
            anchors.leftMargin: 20
            anchors.right: closeButton.left
            anchors.rightMargin: 12
            y: 16 + (closeButton.height - height) / 2
            text: "Scan Device QR Code"
            size: 18
            weight: Font.Bold
            color: "white"
            horizontalAlignment: Text.AlignLeft
        }
        BouncingCard {
            id: closeButton
            objectName: "qrClose"
            anchors.right: parent.right
            anchors.rightMargin: 20
            y: 16
            width: 40; height: 40
            onTap: sheet.close()
            Rectangle {
                anchors.fill: parent
                radius: 20
                color: Qt.rgba(0, 0, 0, 0.5)
                SheetIcon { anchors.centerIn: parent; name: "close"; size: 20; color: "white" }
            }
        }

        BouncingCard {
            objectName: "qrToggleFlash"
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 30
            width: flashRow.implicitWidth + 32
            height: 44
            onTap: scan.toggleTorch()
            Rectangle {
                anchors.fill: parent
                radius: 22
                color: Qt.rgba(1, 1, 1, 0.18)
                border.color: Qt.rgba(1, 1, 1, 0.35)
                Row {
                    id: flashRow
                    anchors.centerIn: parent
                    spacing: 8
                    SheetIcon { name: "flash"; size: 18; color: "white"; anchors.verticalCenter: parent.verticalCenter }
                    SheetText { text: "Toggle Flash"; size: 14; weight: Font.DemiBold; color: "white"; anchors.verticalCenter: parent.verticalCenter }
                }
            }
        }
    }
}
