import QtQuick
import QtQuick.Controls
import Flurbeam.Ui

// Shows the current bar of the window's snack-bar queue (SnackBars) at the
// bottom of the window; put one in the root view. The bar sits in the
// window's overlay layer, so it shows over open sheets and dialogs too.
Item {
    id: host

    property real bottomMargin: 16
    readonly property bool showing: SnackBars.showing

    Item {
        id: layer
        parent: host.Overlay.overlay ? host.Overlay.overlay : host
        // Only as large as the bar, and only while it shows: over an open
        // sheet the window hands the wheel to the top item under the pointer,
        // and a layer over the whole window would swallow it.
        anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
        anchors.bottom: parent ? parent.bottom : undefined
        width: bar.width
        height: bar.height + host.bottomMargin + 12
        visible: bar.opacity > 0
        z: 10000
        // The overlay layer is outside the root's tree: take its theme and direction.
        AppTheme.theme: host.AppTheme.theme
        LayoutMirroring.enabled: host.LayoutMirroring.enabled
        LayoutMirroring.childrenInherit: true

        Rectangle {
            id: bar
            objectName: "snackBar"
            // What the bar shows: the current bar's, kept while the bar fades
            // out after it left, so that it does not fade as an empty box.
            property string shownText: ""
            property string shownKind: ""
            property string shownAction: ""
            function _take() {
                if (!SnackBars.showing)
                    return
                shownText = SnackBars.text
                shownKind = SnackBars.kind
                shownAction = SnackBars.actionText
            }
            Component.onCompleted: _take()
            Connections {
                target: SnackBars
                function onCurrentChanged() { bar._take() }
            }
            readonly property color kindColor: shownKind === "error" ? "#E04F3E"
                                             : shownKind === "success" ? "#159960" : "#323232"
            visible: opacity > 0
            opacity: SnackBars.showing ? 1 : 0
            anchors.horizontalCenter: parent.horizontalCenter
            y: parent.height - height - host.bottomMargin + (SnackBars.showing ? 0 : 12)
            width: Math.min((layer.parent ? layer.parent.width : 0) - 32, Math.max(280, row.implicitWidth + 32))
            height: Math.max(48, row.implicitHeight + 24)
            radius: 10
            color: kindColor

            Behavior on opacity { NumberAnimation { duration: 180 } }
            Behavior on y { NumberAnimation { duration: 220; easing.type: Easing.OutCubic } }

            Row {
                id: row
                anchors.verticalCenter: parent.verticalCenter
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                spacing: 12
                StyledText {
                    objectName: "snackBarText"
                    textFormat: Text.PlainText
                    width: parent.width - (action.visible ? action.width + parent.spacing : 0)
                    text: bar.shownText
                    color: "white"
                    wrapMode: Text.Wrap
                    textStyle: AppTheme.theme.bodyMedium
                    horizontalAlignment: Text.AlignLeft
                    anchors.verticalCenter: parent.verticalCenter
                }
                BouncingCard {
                    id: action
                    objectName: "snackBarAction"
                    visible: bar.shownAction !== ""
                    width: actionText.implicitWidth + 16
                    height: 32
                    anchors.verticalCenter: parent.verticalCenter
                    // Not while fading: the action belongs to a bar that has left.
                    tapEnabled: SnackBars.showing
                    onTap: SnackBars.triggerAction()
                    StyledText {
                        id: actionText
                        anchors.centerIn: parent
                        text: bar.shownAction
                        textStyle: AppTheme.theme.buttonLabel
                        color: "#FFC247"
                    }
                }
            }
        }
    }
}
