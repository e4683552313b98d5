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
    // The widest a card gets (DeviceCard), before a drag over it grows it.
    readonly property real widestCard: 164
    // What the user points at stays put: the card under the pointer (or the
    // gap after it), a pressed card and the card under a file drag keep their
    // devices and places, with every card before them; a device arriving
    // there would slide another card under the pointer, and the tap or the
    // drop would go to a device the user did not pick. Whatever moves no card
    // under the pointer is shown at once, also a newcomer on the row's empty
    // part while it ends before the pointer.
    readonly property var pointer: rowDrop.containsDrag ? Qt.point(rowDrop.drag.x, rowDrop.drag.y)
                                 : hover.hovered ? hover.point.position : null
    readonly property var hold: holdFor(pointer, list.pressedCard, list.dragTarget, list.count, list.contentX)
    signal deviceTapped(var device)
    signal filesDropped(var device, var files)

    // The rows to keep for a pointer at p (row coordinates, or null) and the
    // pressed and drag-hovered cards; `count` and `scrolled` only make it be
    // worked out again when the cards move.
    function holdFor(p, pressed, dragged, count, scrolled) {
        let kept = 0, after = -1, fit = -1
        if (p) {
            const c = list.contentItem.mapFromItem(root, p.x, p.y)
            const rtl = list.effectiveLayoutDirection === Qt.RightToLeft
            let past = 0, fromStart = null
            for (let i = 0; i < count; ++i) {
                const card = list.itemAtIndex(i)
                if (!card)
                    continue
                // How far past the card's leading edge the pointer lies, along the row.
                const along = rtl ? card.x + card.width - c.x : c.x - card.x
                if (i === 0)
                    fromStart = along
                if (along >= 0) {
                    kept = i + 1
                    past = along - card.width
                }
            }
            // Past the last card and the gap after it: more cards reach the
            // pointer only once they reach that far (each at its widest).
            const step = root.widestCard + list.spacing
            if (kept === count && kept > 0 && past >= list.spacing) {
                after = Math.ceil(past / step) - 1
                if (fromStart !== null)
                    fit = Math.ceil((fromStart + list.spacing) / step) - 1
            }
        }
        for (const card of [pressed, dragged]) {
            if (card && card.index + 1 > kept) {
                kept = card.index + 1
                after = -1
                fit = -1
            }
        }
        // Scrolled away from its start (the first card off its place at the
        // view's leading edge), a shorter row slides back into the view:
        // every card stays, newcomers may only come after them.
        const rtl = list.effectiveLayoutDirection === Qt.RightToLeft
        const head = list.itemAtIndex(0)
        const lead = head ? list.mapFromItem(head, rtl ? head.width : 0, 0).x : NaN
        const atStart = rtl ? Math.abs(lead - (list.width - list.rightMargin)) < 0.5
                            : Math.abs(lead - list.leftMargin) < 0.5
        if (kept > 0 && !atStart) {
            kept = count
            fit = -1
        }
        return { keptRows: kept, roomAfter: after, rowsThatFit: fit }
    }

    implicitHeight: 160 + 2 * room
    clip: true

    DeviceListModel {
        id: rows
        objectName: "deviceRowModel"
        devices: root.devices
        keptRows: root.hold.keptRows
        roomAfter: root.hold.roomAfter
        rowsThatFit: root.hold.rowsThatFit
    }
    HoverHandler { id: hover }
    // A file drag over the row between or after the cards (over a card, the
    // card takes it): only where it is; a drop here goes nowhere.
    DropArea {
        id: rowDrop
        anchors.fill: parent
        keys: ["flurbeam/files"]
        onEntered: (drag) => { drag.accepted = true }
    }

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
            required property int index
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
