#pragma once

#include "engine/engine_project.h"
#include "win32_window.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace flurbeam {
class AirGrabBridge;
class DirectP2pBridge;
class ViewController;

// The runner's one window: hosts the application module's Qt Quick view and
// the two channel bridges, and drains the platform task queue.
class HostWindow : public Win32Window {
public:
    explicit HostWindow(const EngineProject& project);
    ~HostWindow() override;

    // A later start's command line, for the application module; false when
    // the window or the module is gone, or the module takes none.
    bool HandOver(const QStringList& arguments, const QString& workingFolder);

protected:
    bool HandleMessage(QWindow* window, QEvent* event) override;
    bool OnWindowCreated() override;
    void OnWindowDestroyed() override;

private:
    EngineProject _project;
    std::unique_ptr<ViewController> _viewController;
    std::unique_ptr<DirectP2pBridge> _directP2pBridge;
    std::unique_ptr<AirGrabBridge> _airGrabBridge;
};

} // namespace flurbeam
