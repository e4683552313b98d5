// The application module's entry: the runner calls it once, after the host
// window and its view exist, and exits when it does not return 0.
#include "engine/app_entry.h"
#include "root/flurbeam_app_state.h"
#include "services/desktop/window/tray_and_window_service.h"
#include "services/hands/air_gesture_service.h"
#include "services/hands/view_and_grab_setup.h"
#include "services/http/http_transfer_server.h"
#include "services/nearby/nearby_service.h"
#include "services/probe/ui_probe.h"
#include "services/qr/qr_image_provider.h"
#include "services/support/log_line.h"

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringDecoder>
#include <QStringList>
#include <QUrl>

#include <malloc.h>

namespace flurbeam {
namespace {

// One entry-point argument: UTF-8 as the runner hands it, a leading U+FEFF
// kept (QString::fromUtf8 would drop it as a byte order mark).
QString argumentText(const char* utf8)
{
    QStringDecoder decoder(
        QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return decoder(QByteArrayView(utf8 ? utf8 : ""));
}

// Builds the root view FlurbeamApp into the window's view, filling it.
bool loadRootView(QQmlEngine* engine, QQuickWindow* window)
{
    QQmlComponent component(engine);
    component.setData("import Flurbeam.App\nFlurbeamApp {}\n", QUrl(QStringLiteral("qrc:/flurbeam/root.qml")));
    if (component.isError()) {
        logLine(QStringLiteral("[FlurbeamApp] Root view error: ") + component.errorString());
        return false;
    }
    QObject* object = component.beginCreate(engine->rootContext());
    auto* root = qobject_cast<QQuickItem*>(object);
    if (!root) {
        logLine(QStringLiteral("[FlurbeamApp] Root view error: FlurbeamApp is not an item"));
        delete object;
        return false;
    }
    root->setParent(window->contentItem());
    root->setParentItem(window->contentItem());
    component.completeCreate();
    return true;
}

// Start-up leaves much of the heap free but resident (the QML compilation,
// decoded pictures, shader builds, the splash). Once the first screen after
// the splash is up and its page change has ended, on screen or hidden in the
// tray, that memory goes back to the system.
void releaseStartUpHeap(FlurbeamAppState* state, QQuickWindow* window)
{
    auto* watch = new QObject(state);
    QObject::connect(state, &FlurbeamAppState::routeNoted, watch, [watch, window](const QString& route) {
        if (route == QLatin1String("/splash"))
            return;
        auto trimOnceSettled = [watch, window] {
            const QObject* navigator = window->contentItem()->findChild<QObject*>(QStringLiteral("navigator"));
            if (navigator && navigator->property("busy").toBool())
                return;
            malloc_trim(0);
            watch->deleteLater();
        };
        if (window->isExposed())
            QObject::connect(window, &QQuickWindow::frameSwapped, watch, trimOnceSettled, Qt::QueuedConnection);
        else
            QMetaObject::invokeMethod(watch, trimOnceSettled, Qt::QueuedConnection);
    });
}

} // namespace
} // namespace flurbeam

extern "C" Q_DECL_EXPORT int flurbeam_app_main(const FlurbeamAppContext* context)
{
    using namespace flurbeam;
    if (!context || !context->qmlEngine || !context->window)
        return 1;
    QStringList arguments;
    for (int i = 0; i < context->argc; ++i)
        arguments.append(argumentText(context->argv[i]));
    const bool startHidden = arguments.contains(QStringLiteral("--autostart"));
    TrayAndWindowService::instance().init(context->window, startHidden, QString::fromUtf8(context->assetsPath));
    // View & Grab from the tray; owned by the engine like the state below.
    // The home screen takes this one service over (ScreenServices).
    AirGestureService* airGestureService = setUpViewAndGrab(context->messenger, context->qmlEngine);

    FlurbeamAppState::Options options;
    options.device.nearby.messenger = context->messenger;
    // Lives as long as the engine; the state objects inside are made on first lookup.
    auto* state = new FlurbeamAppState(std::move(options), context->qmlEngine);
    FlurbeamAppState::setInstance(state);
    state->setAirGestureService(airGestureService);
    releaseStartUpHeap(state, context->window);
    if (!arguments.isEmpty()) {
        const auto launch = FlurbeamAppState::launchFilesIn(arguments);
        state->setInitialLaunchFiles(launch.files);
        if (!launch.missing.isEmpty())
            state->handOverLaunchFiles({}, launch.missing);
    }
    // End-to-end tests read the UI through it; off unless FLURBEAM_UI_PROBE is set.
    UiProbe::startFromEnvironment(context->window);
    // "image://qr/<text>": the receiver's own pairing QR on the home screen.
    context->qmlEngine->addImageProvider(QStringLiteral("qr"), new QrImageProvider);
    return loadRootView(context->qmlEngine, context->window) ? 0 : 1;
}

// A later start with the same settings folder: its files become the
// selection as a first start's do, and the window comes forward, out of the
// tray (a start at log-on while one runs shows nothing).
extern "C" Q_DECL_EXPORT void flurbeam_app_hand_over(int argc, const char* const* argv, const char* workingFolder)
{
    using namespace flurbeam;
    QStringList arguments;
    for (int i = 0; i < argc && argv; ++i)
        arguments.append(argumentText(argv[i]));
    const QString folder = argumentText(workingFolder);
    if (!arguments.contains(QStringLiteral("--autostart")))
        TrayAndWindowService::instance().showWindow();
    const auto launch = FlurbeamAppState::launchFilesIn(arguments, folder.isEmpty() ? QStringLiteral("/") : folder);
    if (FlurbeamAppState* state = FlurbeamAppState::instance();
        state && !(launch.files.isEmpty() && launch.missing.isEmpty()))
        state->handOverLaunchFiles(launch.files, launch.missing);
}
