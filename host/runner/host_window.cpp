#include "host_window.h"

#include "air_grab_bridge.h"
#include "engine/app_entry.h"
#include "engine/binary_messenger.h"
#include "host/platform/platform_events.h"
#include "host/radio/direct_p2p_bridge.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibrary>
#include <QQmlEngine>

#include <cstdio>
#include <functional>
#include <vector>

namespace flurbeam {

// The Qt Quick view of the window: the QML engine, the loaded application
// module and the messenger pair between it and the runner. The view itself
// is the window's content item, into which the module loads its root.
class ViewController {
public:
    ViewController(const EngineProject& project, QQuickWindow* window);
    ~ViewController();
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    // Null when the application module could not be started.
    QQmlEngine* engine() const { return _engine.get(); }
    QQuickItem* view() const { return _window ? _window->contentItem() : nullptr; }
    // The runner's end of the messenger; the module holds the other.
    BinaryMessenger* messenger() { return &_hostEnd; }

    void SetNextFrameCallback(std::function<void()> callback);
    void ForceRedraw();
    // False when the module takes no hand-overs.
    bool HandOver(const QStringList& arguments, const QString& workingFolder);

private:
    bool _startModule(const EngineProject& project);
    void _releaseView();

    QPointer<QQuickWindow> _window;
    QLibrary _module;
    FlurbeamAppHandOver _handOver = nullptr;
    std::unique_ptr<QQmlEngine> _engine;
    BinaryMessenger _hostEnd;
    BinaryMessenger _appEnd;
    // The module may keep the context's pointers, so they live as long as it.
    std::vector<QByteArray> _argumentBytes;
    std::vector<const char*> _argv;
    QByteArray _assetsPath;
};

ViewController::ViewController(const EngineProject& project, QQuickWindow* window)
    : _window(window)
{
    BinaryMessenger::link(&_hostEnd, &_appEnd);
    if (!_startModule(project)) {
        _releaseView();
        _engine.reset();
    }
}

ViewController::~ViewController()
{
    _releaseView();
    _engine.reset();
    // The module stays loaded: objects it made may outlive the view.
}

bool ViewController::_startModule(const EngineProject& project)
{
    if (!QFileInfo(project.appModulePath).isFile()) {
        std::fprintf(stderr, "flurbeam: cannot load the application module %s: no such file\n",
            qUtf8Printable(project.appModulePath));
        return false;
    }
    _module.setFileName(project.appModulePath);
    if (!_module.load()) {
        std::fprintf(stderr, "flurbeam: cannot load the application module %s: %s\n",
            qUtf8Printable(project.appModulePath), qUtf8Printable(_module.errorString()));
        return false;
    }
    const auto entry = reinterpret_cast<FlurbeamAppEntry>(_module.resolve(FLURBEAM_APP_ENTRY_SYMBOL));
    if (!entry) {
        std::fprintf(stderr, "flurbeam: the application module %s has no entry point %s\n",
            qUtf8Printable(project.appModulePath), FLURBEAM_APP_ENTRY_SYMBOL);
        return false;
    }

    _engine = std::make_unique<QQmlEngine>();
    // As a QQuickView would: asynchronous loaders progress between frames.
    _engine->setIncubationController(_window->incubationController());
    QObject::connect(
        _window, &QQuickWindow::sceneGraphError, _window, [](QQuickWindow::SceneGraphError, const QString& message) {
            std::fprintf(stderr, "flurbeam: cannot draw the window: %s\n", qUtf8Printable(message));
            QCoreApplication::exit(1);
        });

    for (const QString& argument : project.entrypointArguments)
        _argumentBytes.push_back(argument.toUtf8());
    for (const QByteArray& bytes : _argumentBytes)
        _argv.push_back(bytes.constData());
    _argv.push_back(nullptr);
    _assetsPath = project.assetsPath.toUtf8();

    const FlurbeamAppContext context { static_cast<int>(_argumentBytes.size()), _argv.data(), &_appEnd, _engine.get(),
        _window.data(), _assetsPath.constData() };
    const int result = entry(&context);
    if (result != 0) {
        std::fprintf(stderr, "flurbeam: the application module's entry point failed (%d)\n", result);
        return false;
    }
    _handOver = reinterpret_cast<FlurbeamAppHandOver>(_module.resolve(FLURBEAM_APP_HANDOVER_SYMBOL));
    return true;
}

bool ViewController::HandOver(const QStringList& arguments, const QString& workingFolder)
{
    if (!_handOver || !_engine || !_window)
        return false;
    std::vector<QByteArray> bytes;
    for (const QString& argument : arguments)
        bytes.push_back(argument.toUtf8());
    std::vector<const char*> argv;
    for (const QByteArray& b : bytes)
        argv.push_back(b.constData());
    argv.push_back(nullptr);
    const QByteArray folder = workingFolder.toUtf8();
    _handOver(static_cast<int>(bytes.size()), argv.data(), folder.constData());
    return true;
}

void ViewController::_releaseView()
{
    // The module's objects go before the engine that made them, each by its
    // owner: the content item owns the root, and the root owns items that are
    // drawn elsewhere (popups in the window's overlay). So only what the
    // content item owns is deleted here, one at a time, looking again after
    // each; the overlay, which Qt made for the window, goes with the window.
    if (!_window)
        return;
    QQuickItem* content = _window->contentItem();
    const auto nextMade = [content]() -> QObject* {
        for (QObject* child : content->children())
            if (QQmlEngine::contextForObject(child))
                return child;
        return nullptr;
    };
    while (QObject* made = nextMade())
        delete made;
}

void ViewController::SetNextFrameCallback(std::function<void()> callback)
{
    if (!_window)
        return;
    // A hidden Qt Quick window draws nothing, so it is mapped fully
    // transparent until its first frame is on screen.
    const bool wasHidden = !_window->isVisible();
    if (wasHidden) {
        _window->setOpacity(0.0);
        _window->show();
    }
    QPointer<QQuickWindow> window = _window;
    QObject::connect(
        _window, &QQuickWindow::frameSwapped, _window,
        [window, wasHidden, callback = std::move(callback)]() {
            if (window && wasHidden)
                window->setOpacity(1.0);
            callback();
        },
        Qt::SingleShotConnection);
}

void ViewController::ForceRedraw()
{
    if (_window)
        _window->update();
}

HostWindow::HostWindow(const EngineProject& project)
    : _project(project)
{
}

HostWindow::~HostWindow()
{
    _airGrabBridge.reset();
    _directP2pBridge.reset();
    _viewController.reset();
}

bool HostWindow::OnWindowCreated()
{
    if (!Win32Window::OnWindowCreated())
        return false;

    QQuickWindow* window = GetHandle();
    _viewController = std::make_unique<ViewController>(_project, window);
    if (!_viewController->engine() || !_viewController->view())
        return false;
    // The platform components' native halves are the module's own Qt code
    // (tray, drop area, window control), so there is nothing to register here.

    _directP2pBridge = std::make_unique<DirectP2pBridge>(_viewController->messenger(), window);
    _airGrabBridge = std::make_unique<AirGrabBridge>(_viewController->messenger(), window);

    AttachContent(_viewController->view());

    // In a start at log-on the module decides when the window appears.
    // A window hidden before its first frame got through (closed to the tray
    // at once) stays hidden.
    if (!_project.entrypointArguments.contains(QStringLiteral("--autostart")))
        _viewController->SetNextFrameCallback([this]() {
            if (GetHandle() && GetHandle()->isVisible())
                Show();
        });
    _viewController->ForceRedraw();
    return true;
}

bool HostWindow::HandleMessage(QWindow* window, QEvent* event)
{
    // Qt reloads the system fonts and routes the components' window events
    // itself, so only the task queue's event is the host's own.
    if (event->type() == kDrainTasksEvent) {
        if (_directP2pBridge)
            _directP2pBridge->DrainTasks();
        return true;
    }
    return Win32Window::HandleMessage(window, event);
}

bool HostWindow::HandOver(const QStringList& arguments, const QString& workingFolder)
{
    return GetHandle() && _viewController && _viewController->HandOver(arguments, workingFolder);
}

void HostWindow::OnWindowDestroyed()
{
    _airGrabBridge.reset();
    _directP2pBridge.reset();
    _viewController.reset();
}

} // namespace flurbeam
