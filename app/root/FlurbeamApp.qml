import QtQuick
import QtQuick.Controls
import Flurbeam.Ui
import Flurbeam.App

// The root view: themes and language from LocaleProvider, right-to-left
// mirroring for Arabic, and the navigator with the named routes.
Item {
    id: app
    objectName: "flurbeamApp"
    anchors.fill: parent

    readonly property string title: "Flurbeam"
    // The first lookup makes LocaleProvider; every later change rebuilds the theme.
    readonly property var localeProvider: AppState.localeProvider
    readonly property bool isRTL: localeProvider.isRTL
    readonly property bool isDarkMode: localeProvider.isDarkMode
    readonly property string languageCode: localeProvider.languageCode
    readonly property var targetTheme: isDarkMode ? AppTheme.darkTheme(isRTL) : AppTheme.lightTheme(isRTL)
    readonly property int themeAnimationDuration: 200
    property var shownTheme: targetTheme
    readonly property alias navigator: navigator
    // The route name of every page on the navigator, bottom first.
    property var routeStack: []

    AppTheme.theme: shownTheme
    Localization.localizations: localeProvider.localizations
    LayoutMirroring.enabled: isRTL
    LayoutMirroring.childrenInherit: true

    // True while the picture of the old look is being taken.
    property bool themeChanging: false
    // A theme change fades from a picture of the old look to the new one.
    // The picture shows whatever target is current when it is ready: a change
    // back before then leaves the look as it is.
    onTargetThemeChanged: {
        if (themeChanging)
            return
        if (targetTheme === shownTheme)
            return
        if (navigator.width <= 0 || navigator.height <= 0 || !visible) {
            shownTheme = targetTheme
            return
        }
        themeChanging = navigator.grabToImage(function (result) {
            app.themeChanging = false
            if (app.targetTheme === app.shownTheme)
                return
            themeSnapshot.source = result.url
            app.shownTheme = app.targetTheme
            themeFade.restart()
        })
        if (!themeChanging)
            shownTheme = targetTheme
    }

    Rectangle {
        anchors.fill: parent
        color: app.shownTheme ? app.shownTheme.background : "#F6F3EC"
    }

    StackView {
        id: navigator
        objectName: "navigator"
        anchors.fill: parent
        // The page on top holds the keyboard from the start: its shortcuts
        // and Escape work without a click.
        focus: true
    }
    // The page transitions run on the render thread, which draws nothing while
    // the window is hidden or minimised: started then, they would never end,
    // keeping the old page and the animation clock alive. Pages change at once.
    readonly property int _pageChange: Window.visibility === Window.Hidden || Window.visibility === Window.Minimized
        ? StackView.Immediate : StackView.Transition

    SnackBarHost {
        anchors.fill: parent
    }

    // The toolkit's own texts follow the language in use too.
    Binding {
        target: Qt
        property: "uiLanguage"
        value: app.languageCode
    }

    Image {
        id: themeSnapshot
        objectName: "themeSnapshot"
        anchors.fill: parent
        opacity: 0
        visible: opacity > 0
        NumberAnimation on opacity {
            id: themeFade
            objectName: "themeFade"
            running: false
            from: 1
            to: 0
            duration: app.themeAnimationDuration
            easing.type: Easing.InOutQuad
            onFinished: themeSnapshot.source = ""
        }
    }

    function pushRoute(name) {
        const component = AppState.routeComponent(name)
        if (!component)
            return
        navigator.push(component, AppState.routeProperties(name), _pageChange)
        routeStack = routeStack.concat([name])
        AppState.noteRoute(name)
    }

    function replaceRoute(name) {
        const component = AppState.routeComponent(name)
        if (!component)
            return
        navigator.replace(component, AppState.routeProperties(name), _pageChange)
        routeStack = routeStack.slice(0, Math.max(routeStack.length - 1, 0)).concat([name])
        AppState.noteRoute(name)
    }

    function popRoute() {
        if (navigator.depth <= 1)
            return
        navigator.pop(null, _pageChange)
        routeStack = routeStack.slice(0, routeStack.length - 1)
    }

    function popUntilRoute(name) {
        let index = routeStack.lastIndexOf(name)
        if (index < 0)
            index = 0
        if (index >= navigator.depth - 1)
            return
        navigator.pop(navigator.get(index), _pageChange)
        routeStack = routeStack.slice(0, index + 1)
    }

    Component.onCompleted: {
        // The first run of the builder: DeviceProvider, then TransferProvider.
        AppState.setupSynchronization()
        AppState.attachRoot(app)
        pushRoute(AppState.initialRoute)
    }
}
