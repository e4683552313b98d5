import QtQuick
import Flurbeam.Ui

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
    signal deviceTapped(var device)
    signal filesDropped(var device, var files)

    implicitHeight: 170

    ListView {
        id: list
        objectName: "deviceList"
        anchors.fill: parent
        orientation: ListView.Horizontal
        spacing: 12
        clip: true
        // The card a file drag is over. While there is one the row keeps its
        // cards: a device arriving then would slide another one under the
        // pointer, and the drop would go to a card the user did not pick.
        property Item dragTarget: null
        Binding {
            target: list
            property: "model"
            value: root.devices
            when: list.dragTarget === null
            restoreMode: Binding.RestoreNone
        }
        delegate: DeviceCard {
            id: card
            device: modelData
            subtitle: root.subtitleOf(modelData.deviceType || "")
            onHoveredChanged: {
                if (hovered)
                    list.dragTarget = card
                else if (list.dragTarget === card)
                    list.dragTarget = null
            }
            onTap: root.deviceTapped(modelData)
            onFilesDropped: (files) => root.filesDropped(modelData, files)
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
            const first = list.originX
            const last = list.originX + Math.max(0, list.contentWidth - list.width)
            const to = Math.max(first, Math.min(last, list.contentX + move))
            if (to === list.contentX) {
                wheel.accepted = false
                return
            }
            list.contentX = to
        }
    }
}
