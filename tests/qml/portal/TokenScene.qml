import QtQuick
import Flurbeam.Ui
import Flurbeam.Portal

// The file card with three files in Arabic, and the same card grabbed.
AmbientBackground {
    id: root
    property var files: []
    width: 1100
    height: 420
    AppTheme.theme: AppTheme.lightTheme(true)
    Localization.localizations: Localization.lookup("ar")
    LayoutMirroring.enabled: true
    LayoutMirroring.childrenInherit: true

    Item {
        x: 20; y: 40; width: 520; height: 340
        DraggableFileToken { objectName: "arabicToken"; files: root.files }
    }
    Item {
        x: 560; y: 40; width: 520; height: 340
        DraggableFileToken { objectName: "grabbedToken"; files: root.files; isGrabbed: true; isHandDetected: true }
    }
}
