// The application module's entry: the runner calls it once, after the host
// window and its view exist, and exits when it does not return 0.
#include "engine/app_entry.h"
#include "services/log_line.h"
#include "services/tray_and_window_service.h"
#include "services/view_and_grab_setup.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>

namespace flurbeam {
namespace {

// Loads a QML root into the window's view, filling it.
bool loadRootView(QQmlEngine* engine, QQuickWindow* window, const QUrl& url)
{
    QQmlComponent component(engine, url);
    if (component.isError()) {
        logLine(QStringLiteral("[FlurbeamApp] Root view error: ") + component.errorString());
        return false;
    }
    QObject* object = component.beginCreate(engine->rootContext());
    auto* root = qobject_cast<QQuickItem*>(object);
    if (!root) {
        logLine(QStringLiteral("[FlurbeamApp] Root view error: ") + url.toString() + QStringLiteral(" is not an item"));
        delete object;
        return false;
    }
    root->setParent(window->contentItem());
    root->setParentItem(window->contentItem());
    component.completeCreate();
    return true;
}

} // namespace
} // namespace flurbeam

extern "C" Q_DECL_EXPORT int flurbeam_app_main(const FlurbeamAppContext* context)
{
    if (!context || !context->qmlEngine || !context->window)
        return 1;
    bool startHidden = false;
    for (int i = 0; i < context->argc; ++i)
        startHidden = startHidden || QByteArray(context->argv[i]) == "--autostart";
    flurbeam::TrayAndWindowService::instance().init(
        context->window, startHidden, QString::fromUtf8(context->assetsPath));
    flurbeam::setUpViewAndGrab(context->messenger, context->qmlEngine);
    // Until the real root view exists, a minimal one shows that the module runs.
    return flurbeam::loadRootView(
               context->qmlEngine, context->window, QUrl(QStringLiteral("qrc:/flurbeam/qml/MinimalRoot.qml")))
        ? 0
        : 1;
}
