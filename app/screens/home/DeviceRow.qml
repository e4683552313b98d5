import QtQuick
import Flurbeam.Ui
import Flurbeam.Screens

// The nearby devices in send mode, side by side: a tap on a card sends the
// selection, a file drag dropped on one sends the dragged files. The mouse
// wheel, turned either way, moves the row sideways.
Item {
    id: root
    // Objects or maps with id, name, displayName and deviceType (NearbyDevice).
    property var devices: []
    // The text under a card's name, from its device type.
    property var subtitleOf: function (deviceType) { return "" }
    readonly property alias list: list
    // Room around the cards: the one under a file drag grows into it.
    readonly property real room: 10
    // The pointer over the row, a press on it or a file drag over a card:
    // the cards keep their devices and places. A device arriving then would
    // slide another card under the pointer, and the tap or the drop would go
    // to a device the user did not pick.
    readonly property bool held: hover.hovered || list.pressedCard !== null || list.dragTarget !== null
    signal deviceTapped(var device)
    signal filesDropped(var device, var files)

    implicitHeight: 160 + 2 * room
    clip: true

    DeviceRowModel {
        id: rows
        devices: root.devices
        held: root.held
    }
    HoverHandler { id: hover }

    ListView {
        id: list
        objectName: "deviceList"
        anchors.fill: parent
        anchors.topMargin: root.room
        anchors.bottomMargin: root.room
        leftMargin: root.room
        rightMargin: root.room
        orientation: ListView.Horizontal
        spacing: 12
        model: rows
        // The card a file drag is over, and the one pressed.
        property Item dragTarget: null
        property Item pressedCard: null
        delegate: DeviceCard {
            id: card
            subtitle: root.subtitleOf(card.device.deviceType || "")
            onHoveredChanged: {
                if (hovered)
                    list.dragTarget = card
                else if (list.dragTarget === card)
                    list.dragTarget = null
            }
            onPressedChanged: {
                if (pressed)
                    list.pressedCard = card
                else if (list.pressedCard === card)
                    list.pressedCard = null
            }
            onTap: root.deviceTapped(card.device)
            onFilesDropped: (files) => root.filesDropped(card.device, files)
        }
    }

    // Over the cards, taking no button: only the wheel. At either end of the
    // row the wheel goes on to the page.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.NoButton
        onWheel: (wheel) => {
            const pixels = wheel.pixelDelta.x !== 0 || wheel.pixelDelta.y !== 0
            const dx = pixels ? wheel.pixelDelta.x : wheel.angleDelta.x
            const dy = pixels ? wheel.pixelDelta.y : wheel.angleDelta.y
            // A vertical wheel turned down moves towards the row's end, which
            // is on the left in a right-to-left layout.
            const rtl = list.effectiveLayoutDirection === Qt.RightToLeft
            const move = dx !== 0 ? -dx : (rtl ? dy : -dy)
            const first = list.originX - list.leftMargin
            const last = first + Math.max(0, list.contentWidth + list.leftMargin + list.rightMargin - list.width)
            const to = Math.max(first, Math.min(last, list.contentX + move))
            if (to === list.contentX) {
                wheel.accepted = false
                return
            }
            list.contentX = to
        }
    }
}
