#pragma once

// The root view (Flurbeam.App's FlurbeamApp) in a window of its own over its
// own state, as the runner shows it, for tests and benchmarks that link
// flurbeam_root and its plugin. The state is the process's instance while the
// view lives; the launch files are set before the view is made.
#include "root/flurbeam_app_state.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>

namespace flurbeam::test {

class RootView {
public:
    explicit RootView(FlurbeamAppState::Options options, const QStringList& launchFiles = {})
        : state(std::make_unique<FlurbeamAppState>(std::move(options)))
    {
        state->setInitialLaunchFiles(launchFiles);
        FlurbeamAppState::setInstance(state.get());
        window.resize(1000, 680);
        QQmlComponent component(&engine);
        component.setData("import Flurbeam.App\nFlurbeamApp {}\n", QUrl(QStringLiteral("qrc:/test/root.qml")));
        app.reset(qobject_cast<QQuickItem*>(component.beginCreate(engine.rootContext())));
        if (!app) {
            errors = component.errorString();
            return;
        }
        app->setParentItem(window.contentItem());
        component.completeCreate();
        window.show();
    }
    ~RootView()
    {
        app.reset();
        FlurbeamAppState::setInstance(nullptr);
    }
    RootView(const RootView&) = delete;
    RootView& operator=(const RootView&) = delete;

    std::unique_ptr<FlurbeamAppState> state;
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> app; // null when the view could not be made: see errors
    QString errors;
};

} // namespace flurbeam::test
