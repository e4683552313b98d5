import QtQuick
import Flurbeam.Ui

Item {
    id: root
    property int taps: 0
    property bool rtl: false
    width: 400
    height: 300
    LayoutMirroring.enabled: rtl
    LayoutMirroring.childrenInherit: true

    BouncingCard {
        objectName: "card"
        x: 40; y: 40; width: 120; height: 80
        onTap: root.taps++
        Rectangle { objectName: "cardBody"; anchors.fill: parent; color: "#2B50EC" }
    }
    GlassContainer { objectName: "glass"; x: 200; y: 20; width: 100; height: 60; borderRadius: 32; borderWidth: 1.0; borderColor: "white" }
    GlassContainer { objectName: "plainGlass"; x: 200; y: 100; width: 100; height: 60; borderRadius: 4 }
    GlassContainer { objectName: "redGlass"; x: 200; y: 180; width: 100; height: 60; borderColor: "#E04F3E"; borderWidth: 2.4 }
    DeviceAvatar { objectName: "darwin"; x: 20; y: 200; device: ({ name: "A", deviceType: "darwin" }) }
    DeviceAvatar { objectName: "android"; x: 80; y: 200; device: ({ name: "Droid", deviceType: "android" }) }
    DeviceAvatar { objectName: "noDevice"; x: 140; y: 200 }
    SnackBarHost { objectName: "snackHost"; anchors.fill: parent }
    function showSnack(text, kind) { SnackBars.show(text, 4000, kind) }
    function hideSnack() { SnackBars.hideCurrent() }
}
