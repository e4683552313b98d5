/*
 * Implements the process-wide root state: providers are made lazily on first lookup and handed to
 * QML with C++ ownership, and setupSynchronization points every NearbyService transfer callback at
 * TransferProvider once. Navigation is delegated to the attached root item's QML functions by
 * name, and route components are built from inline QML that falls back to a placeholder page and
 * are cached per name. When a transfer starts, the window is shown and the transfer route is
 * pushed after the next drawn frame or a short fallback wait, whichever comes first. Shutdown of
 * storage and discovery runs on application quit and again from the destructor, guarded so
 * discovery stops once. Launch arguments are split into existing files and missing names, and
 * later hand-overs queue up until the home screen takes them.
 */
#include "root/flurbeam_app_state.h"

#include "services/desktop/window/tray_and_window_service.h"
#include "services/http/http_transfer_server.h"
#include "services/http/local_storage_service.h"
#include "services/nearby/nearby_service.h"
#include "services/support/log_line.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJSEngine>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>
#include <utility>

namespace flurbeam {

namespace {
// Set by create or setInstance; the destructor clears it only while it still points at the object
// being destroyed.
FlurbeamAppState* g_instance = nullptr;

// A hidden window draws no frame; the push then happens after this long.
constexpr int kNoFrameFallbackMs = 250;
} // namespace

// Built on the first call and kept for the process; routeNames follows this order, and
// routeComponent takes the last entry whose name matches.
const QList<FlurbeamAppState::Route>& FlurbeamAppState::routes()
{
    // The one table of routes. A screen lands by naming its module and type here.
    static const QList<Route> table {
        { QStringLiteral("/splash"), QStringLiteral("Flurbeam.Screens"), QStringLiteral("SplashScreen") },
        { QStringLiteral("/home"), QStringLiteral("Flurbeam.Screens"), QStringLiteral("HomeScreen") },
        { QStringLiteral("/transfer"), QStringLiteral("Flurbeam.Screens"), QStringLiteral("TransferScreen") },
        { QStringLiteral("/settings"), QStringLiteral("Flurbeam.Screens"), QStringLiteral("SettingsScreen") },
        { QStringLiteral("/received_files"), QStringLiteral("Flurbeam.Screens"),
            QStringLiteral("ReceivedFilesScreen") },
    };
    return table;
}

FlurbeamAppState::FlurbeamAppState(QObject* parent)
    : FlurbeamAppState(Options {}, parent)
{
}

FlurbeamAppState::FlurbeamAppState(Options options, QObject* parent)
    : QObject(parent)
    , _options(std::move(options))
{
    // Both defaults are filled here, so _onTransferStarted and _pushAfterNextFrame can call
    // showWindow and timers without null checks.
    if (!_options.showWindow)
        _options.showWindow = [] { TrayAndWindowService::instance().showWindow(); };
    if (!_options.timers)
        _options.timers = TimerSource::system();
    // However the program ends, everything ends at once: uploads still running
    // are cut off and their partial files deleted, discovery says goodbye.
    if (auto* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &FlurbeamAppState::_shutDown);
}

// LocalStorageService::shutdown runs on every call, but the nearby service stops only once, and
// only if DeviceProvider was made; without it the flag stays false, so a later call can still stop
// discovery.
void FlurbeamAppState::_shutDown()
{
    LocalStorageService::shutdown();
    if (_shutDownDone || !_deviceProvider)
        return;
    _shutDownDone = true;
    _deviceProvider->nearbyService()->shutdown();
}

FlurbeamAppState::~FlurbeamAppState()
{
    // The runner releases the view, and with it this, when its window goes:
    // the loop may never come back to quit.
    _shutDown();
    if (g_instance == this)
        g_instance = nullptr;
    // A component already destroyed leaves a null QPointer here, and deleting null does nothing.
    for (const auto& c : std::as_const(_components))
        delete c.data();
    // These callbacks capture this; emptying them keeps the TransferProvider from calling into a
    // destroyed state before it is reset below.
    if (_transferProvider) {
        _transferProvider->onTransferStarted = nullptr;
        _transferProvider->onBatchCompleted = nullptr;
    }
    if (_deviceProvider) {
        // Each of these callbacks holds a raw TransferProvider pointer; they are emptied before
        // the provider is reset so no event reaches a freed object.
        NearbyService* n = _deviceProvider->nearbyService();
        n->onIncomingSession = nullptr;
        n->onIncomingFile = nullptr;
        n->onProgress = nullptr;
        n->onFileComplete = nullptr;
        n->onFileError = nullptr;
        n->onFileCancelled = nullptr;
        n->onFilesCancelled = nullptr;
        n->onFilesFailed = nullptr;
        n->onFilesCancelledByReceiver = nullptr;
        n->onFilePauseChanged = nullptr;
        _deviceProvider->dispose();
    }
    if (_localeProvider)
        _localeProvider->dispose();
    // Disposed in the reverse order of their making.
    _transferProvider.reset();
    _deviceProvider.reset();
    _localeProvider.reset();
}

FlurbeamAppState* FlurbeamAppState::instance()
{
    return g_instance;
}

void FlurbeamAppState::setInstance(FlurbeamAppState* state)
{
    g_instance = state;
}

// QML's singleton factory: an instance set earlier by setInstance is reused, otherwise one is made
// with the engine as its parent. C++ ownership keeps the JS garbage collector from deleting it.
FlurbeamAppState* FlurbeamAppState::create(QQmlEngine* qmlEngine, QJSEngine*)
{
    if (!g_instance)
        g_instance = new FlurbeamAppState(qmlEngine);
    QJSEngine::setObjectOwnership(g_instance, QJSEngine::CppOwnership);
    return g_instance;
}

LocaleProvider* FlurbeamAppState::localeProvider()
{
    // Made on first use; _creationOrder records the actual order, which depends on which getter
    // QML calls first.
    if (!_localeProvider) {
        _localeProvider = std::make_unique<LocaleProvider>(_options.systemLanguages);
        QJSEngine::setObjectOwnership(_localeProvider.get(), QJSEngine::CppOwnership);
        _creationOrder.append(QStringLiteral("LocaleProvider"));
    }
    return _localeProvider.get();
}

DeviceProvider* FlurbeamAppState::deviceProvider()
{
    if (!_deviceProvider) {
        _deviceProvider = std::make_unique<DeviceProvider>(_options.device);
        QJSEngine::setObjectOwnership(_deviceProvider.get(), QJSEngine::CppOwnership);
        _creationOrder.append(QStringLiteral("DeviceProvider"));
    }
    return _deviceProvider.get();
}

TransferProvider* FlurbeamAppState::transferProvider()
{
    if (!_transferProvider) {
        _transferProvider = std::make_unique<TransferProvider>();
        QJSEngine::setObjectOwnership(_transferProvider.get(), QJSEngine::CppOwnership);
        _creationOrder.append(QStringLiteral("TransferProvider"));
    }
    return _transferProvider.get();
}

QStringList FlurbeamAppState::routeNames() const
{
    QStringList out;
    for (const Route& r : routes())
        out.append(r.name);
    return out;
}

void FlurbeamAppState::setupSynchronization()
{
    // Repeat calls return early, so the callbacks are assigned and synchronizationReadyChanged is
    // emitted only once.
    if (_synchronizationReady)
        return;
    DeviceProvider* device = deviceProvider();
    TransferProvider* transfer = transferProvider();
    _setupSynchronization(device, transfer);
    _synchronizationReady = true;
    emit synchronizationReadyChanged();
}

void FlurbeamAppState::_setupSynchronization(DeviceProvider* device, TransferProvider* transfer)
{
    // Each callback forwards its arguments with sessionId moved to the end, matching
    // TransferProvider's signatures. Receiver cancellations pass their reason through, while plain
    // cancellations keep kCancelledMessage.
    NearbyService* n = device->nearbyService();
    transfer->setIncomingService(n);
    n->onIncomingSession
        = [transfer](const QString& sessionId, const NearbyDevice& sender, const QList<FileTransfer>& files) {
              transfer->handleIncomingBatch(sender, files, sessionId);
          };
    n->onIncomingFile = [transfer](const QString& sessionId, const NearbyDevice& sender, const FileTransfer& file) {
        transfer->handleIncomingTransfer(sender, file, sessionId);
    };
    n->onProgress = [transfer](const QString& sessionId, const QString& fileId, qint64 bytes, qint64 total,
                        double speed) { transfer->updateTransferProgress(fileId, bytes, total, speed, sessionId); };
    n->onFileComplete = [transfer](const QString& sessionId, const QString& fileId, const QString& path) {
        transfer->markTransferCompleted(fileId, path, sessionId);
    };
    n->onFileError = [transfer](const QString& sessionId, const QString& fileId, const QString& message) {
        transfer->markTransferFailed(fileId, message, sessionId);
    };
    n->onFileCancelled = [transfer](const QString& sessionId, const QString& fileId) {
        transfer->markTransferCancelled(fileId, sessionId);
    };
    n->onFilesCancelled = [transfer](const QString& sessionId, const QStringList& fileIds) {
        transfer->markTransfersCancelled(fileIds, sessionId);
    };
    n->onFilesFailed = [transfer](const QString& sessionId, const QStringList& fileIds, const QString& message) {
        transfer->markTransfersFailed(fileIds, message, sessionId);
    };
    n->onFilesCancelledByReceiver
        = [transfer](const QString& sessionId, const QStringList& fileIds, const QString& reason) {
              transfer->markTransfersCancelled(fileIds, sessionId, reason);
          };
    n->onFilePauseChanged = [transfer](const QString& sessionId, const QString& fileId, bool paused) {
        transfer->setTransferPaused(fileId, paused, sessionId);
    };
    transfer->onBatchCompleted = [] { logLine(QStringLiteral("[FlurbeamApp] Transfer completed!")); };
    // Captures this; the destructor empties this callback before the state goes.
    transfer->onTransferStarted = [this] { _onTransferStarted(); };
}

// The window is shown on every transfer start, but a push is scheduled only when the transfer
// screen is hidden and none is pending, so a burst of starts pushes the route once.
void FlurbeamAppState::_onTransferStarted()
{
    logLine(QStringLiteral("[FlurbeamApp] Transfer started — ensuring transfer screen is visible"));
    _options.showWindow();
    if (_transferProvider->transferScreenVisible() || _navigationPending)
        return;
    _navigationPending = true;
    _pushAfterNextFrame();
}

void FlurbeamAppState::_pushAfterNextFrame()
{
    // The frame path and the timer path share this flag: whichever fires first pushes, and the
    // other returns. For example, a frame swapped at 16 ms pushes, and the 250 ms fallback then
    // does nothing. The QPointer drops both if the state is gone.
    auto done = std::make_shared<bool>(false);
    QPointer<FlurbeamAppState> self(this);
    auto push = [self, done] {
        if (!self || *done)
            return;
        *done = true;
        self->_navigationPending = false;
        // Visibility is checked again because the screen may have appeared while waiting. Without
        // a root, nothing is pushed, but the pending flag is still cleared so a later start can
        // try again.
        if (!self->_transferProvider->transferScreenVisible() && self->_root)
            self->pushRoute(QStringLiteral("/transfer"));
    };
    QQuickWindow* window = _root ? _root->window() : nullptr;
    if (window) {
        // The connection lives in a shared pointer so the handler can disconnect itself after the
        // first frame. The queued type runs the push from this object's thread after the swap
        // returns.
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = connect(
            window, &QQuickWindow::frameSwapped, this,
            [push, connection] {
                QObject::disconnect(*connection);
                push();
            },
            Qt::QueuedConnection);
        // Requests a frame, so frameSwapped fires even when nothing on screen changed.
        window->update();
    }
    // Scheduled even when a window exists, so a hidden window that never swaps a frame still gets
    // the push.
    _noFrameFallback = _options.timers->singleShot(kNoFrameFallbackMs, push);
}

void FlurbeamAppState::attachRoot(QQuickItem* root)
{
    _root = root;
}

QQmlComponent* FlurbeamAppState::routeComponent(const QString& name)
{
    // A cached component that was deleted reads as null here and is rebuilt. An unknown name
    // returns null and caches nothing, so isRouteBuilt reports false for it.
    if (const auto cached = _components.value(name))
        return cached;
    QQmlEngine* engine = _root ? qmlEngine(_root) : qmlEngine(this);
    if (!engine)
        return nullptr;
    const Route* route = nullptr;
    for (const Route& r : routes()) {
        if (r.name == name)
            route = &r;
    }
    if (!route) {
        logLine(QStringLiteral("[FlurbeamApp] Unknown route: ") + name);
        return nullptr;
    }
    auto* component = new QQmlComponent(engine, this);
    // Instantiating the type from inline QML makes a missing module or type show up as an
    // immediate component error.
    component->setData(QStringLiteral("import %1\n%2 {}\n").arg(route->module, route->type).toUtf8(),
        QUrl(QStringLiteral("qrc:/flurbeam/routes/%1.qml").arg(route->type)));
    bool built = true;
    // The placeholder is cached even if it fails too; it is only logged, and isRouteBuilt reports
    // false.
    if (component->isError()) {
        // Not built yet: an empty page with the route's name.
        delete component;
        built = false;
        component = new QQmlComponent(engine, this);
        component->setData(
            QStringLiteral("import Flurbeam.App\nRoutePlaceholder { routeName: \"%1\" }\n").arg(route->name).toUtf8(),
            QUrl(QStringLiteral("qrc:/flurbeam/routes/placeholder%1.qml").arg(route->type)));
        if (component->isError())
            logLine(QStringLiteral("[FlurbeamApp] Route error: ") + component->errorString());
    }
    _built.insert(name, built);
    _components.insert(name, component);
    return component;
}

bool FlurbeamAppState::isRouteBuilt(const QString& name)
{
    // Builds the component first, so _built holds an answer for this name.
    routeComponent(name);
    return _built.value(name, false);
}

QVariantMap FlurbeamAppState::routeProperties(const QString& name) const
{
    // Only /home receives properties: the files given at the first launch.
    if (name == QLatin1String("/home"))
        return { { QStringLiteral("initialFiles"), _initialLaunchFiles } };
    return {};
}

bool FlurbeamAppState::_invokeRoot(const char* function, const QString& name)
{
    // Returns false without a root or when the root has no such function; the navigation callers
    // ignore the result.
    if (!_root)
        return false;
    return QMetaObject::invokeMethod(_root, function, Q_ARG(QVariant, QVariant(name)));
}

void FlurbeamAppState::pushRoute(const QString& name)
{
    _invokeRoot("pushRoute", name);
}

void FlurbeamAppState::replaceRoute(const QString& name)
{
    _invokeRoot("replaceRoute", name);
}

void FlurbeamAppState::popRoute()
{
    if (_root)
        QMetaObject::invokeMethod(_root, "popRoute");
}

void FlurbeamAppState::pop(const QVariant&)
{
    popRoute();
}

void FlurbeamAppState::popUntil(const QString& name)
{
    _invokeRoot("popUntilRoute", name);
}

QStringList FlurbeamAppState::launchFilesFrom(const QStringList& arguments)
{
    return launchFilesIn(arguments).files;
}

FlurbeamAppState::LaunchFiles FlurbeamAppState::launchFilesIn(
    const QStringList& arguments, const QString& workingFolder)
{
    LaunchFiles out;
    const QDir base(workingFolder);
    // Example with working folder "/w" and arguments ["-v", "a.txt", "sub", "gone"], where a.txt
    // is a file, sub is a folder and gone does not exist: files become ["/w/a.txt"], missing
    // ["gone"]. The folder is in neither list. Without a working folder, paths stay as given and
    // resolve against the process's current directory.
    for (const QString& a : arguments) {
        // An argument that was not text arrives empty: it names nothing to tell of.
        if (a.isEmpty() || a.startsWith(QLatin1Char('-')))
            continue;
        const QString path = workingFolder.isEmpty() ? a : QDir::cleanPath(base.absoluteFilePath(a));
        const QFileInfo info(path);
        if (info.isFile())
            out.files.append(path);
        else if (!info.exists())
            out.missing.append(a);
    }
    return out;
}

void FlurbeamAppState::handOverLaunchFiles(const QStringList& files, const QStringList& missing)
{
    // An empty list leaves earlier handed-over files pending instead of clearing them.
    if (!files.isEmpty())
        _handedOverFiles = files;
    _missingLaunchFiles += missing;
    // Keeps only the newest names: 95 pending plus 10 new makes 105, and mid(5) drops the five
    // oldest.
    if (_missingLaunchFiles.size() > kMaxMissingNames)
        _missingLaunchFiles = _missingLaunchFiles.mid(_missingLaunchFiles.size() - kMaxMissingNames);
    // Emitted even when both lists were empty.
    emit launchFilesHandedOver();
}

QVariantMap FlurbeamAppState::takeHandedOverFiles()
{
    // std::exchange hands back the pending lists and leaves both empty, so each hand-over is taken
    // only once.
    QVariantMap taken { { QStringLiteral("files"), std::exchange(_handedOverFiles, {}) },
        { QStringLiteral("missing"), std::exchange(_missingLaunchFiles, {}) } };
    return taken;
}

} // namespace flurbeam
