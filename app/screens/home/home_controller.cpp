/*
 * Backs the home screen: it owns the portal client and the forwarding air ports, creates the three
 * flows, and keeps the selection, the recent files, the connection state and the unseen
 * batch-failure notice. Providers and the gesture service can be set from outside at any time;
 * every change, and every destruction of one of them, rebuilds the adapters and the HomeFlowWiring
 * through _rewire. Sends go through _initiate, which asks the device provider for a connection and
 * then hands the files to the transfer provider, changing the selection before and after. A peer's
 * claim that arrives while a connection runs waits and starts once that connection ends. Transfer
 * changes drive the return from the transfer screen, the batch-end watch and the tray notice.
 */
#include "home_controller.h"

#include "config/constants.h"
#include "engine/logger.h"
#include "l10n/app_language_option.h"
#include "l10n/app_localizations.h"
#include "models/local_item.h"
#include "providers/device_provider.h"
#include "providers/transfer_provider.h"
#include "screens/home/flows/air_gesture_flow.h"
#include "screens/home/flows/flow_adapters.h"
#include "screens/home/flows/incoming_portal_flow.h"
#include "screens/home/flows/portal_drag_flow.h"
#include "services/desktop/window/tray_and_window_service.h"
#include "services/hands/air_gesture_service.h"
#include "services/http/file_handler.h"
#include "services/http/http_transfer_server.h"
#include "services/http/local_storage_service.h"
#include "services/http/portal_stream_client.h"
#include "services/launcher/desktop_launcher.h"
#include "services/nearby/direct_p2p_service.h"
#include "services/support/shown_name.h"
#include "widgets/sheets/air_grab_switch.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QMap>

#include <algorithm>

namespace flurbeam {

namespace {
const Logger log("HomeScreen");

// The device a card or a claim names, as a record: the device state's own
// record of that id when it has one, else what the map says.
NearbyDevice givenDevice(const QVariantMap& device, const DeviceProvider* provider)
{
    const QString id = device.value(QStringLiteral("id")).toString();
    // A known id uses the provider's full record. Otherwise a record is built from the map's own
    // fields.
    if (provider && provider->devices().contains(id))
        return provider->devices().value(id);
    const QString name = device.value(QStringLiteral("name")).toString();
    NearbyDevice::Options o;
    const QString type = device.value(QStringLiteral("deviceType")).toString();
    if (!type.isEmpty())
        o.deviceType = type;
    const QString connection = device.value(QStringLiteral("connectionType")).toString();
    if (!connection.isEmpty())
        o.connectionType = connection;
    // An empty "name" falls back to "displayName", and a missing port falls back to kHttpPort.
    return NearbyDevice(id, name.isEmpty() ? device.value(QStringLiteral("displayName")).toString() : name,
        device.value(QStringLiteral("ip")).toString(), device.value(QStringLiteral("port"), kHttpPort).toInt(), o);
}

// Nothing to connect to: the nearby-device registry no longer knows the id.
bool isGone(const DeviceProvider* provider, const QString& id)
{
    // With no provider or no registry, nothing counts as gone.
    const NearbyService* service = provider ? provider->nearbyService() : nullptr;
    return service && !service->getDevice(id);
}
} // namespace

HomeController::HomeController(QObject* parent)
    : QObject(parent)
    , _portalClient(std::make_unique<PortalStreamClient>())
    , _portalSink(std::make_unique<PortalStreamSink>(_portalClient.get()))
    , _camera(std::make_unique<ForwardingAirCamera>())
    , _airDevices(std::make_unique<ForwardingAirDevices>())
{
    // The flows get raw pointers to the owned ports and portal sink; the destructor deletes the
    // flows before these members are destroyed.
    _portalDrag = new PortalDragFlow(_portalSink.get(), this);
    _air = new AirGestureFlow(_camera.get(), _airDevices.get(), _portalSink.get(), nullptr, this);
    _ghost = new IncomingPortalFlow(nullptr, this);
    // Both flows learn the selection through this connection, whenever _setSelected changes it.
    connect(this, &HomeController::selectionChanged, this, [this] {
        _portalDrag->setSelectedFiles(_selected);
        // The air flow shrinks or withdraws a staged grab itself.
        _air->setSelectedFiles(_selected);
    });
    connect(_portalDrag, &PortalDragFlow::transferRequested, this,
        [this](const QVariantMap& device, const QStringList& files) { initiateTransfer(device, files); });
    // A peer claimed the staged grab: send it, then the claimed screenshot goes.
    connect(
        _air, &AirGestureFlow::transferRequested, this, [this](const QVariantMap& claimer, const QStringList& files) {
            // The claimed send's end, whether it succeeded or not, tells the air flow and gives
            // back the selection that was there before the screenshot.
            _initiate(claimer, files, [this](bool) {
                _air->claimedSendFinished();
                _screenshotGrabEnded();
            });
        });
    connect(_air, &AirGestureFlow::selectionReplaceRequested, this, &HomeController::_screenshotGrabbed);
    // Queued: the flow tells it from inside a selection change.
    connect(
        _air, &AirGestureFlow::screenshotGrabEnded, this, &HomeController::_screenshotGrabEnded, Qt::QueuedConnection);
    // The cast yields null when the application is not a QGuiApplication, and then no lifecycle
    // hook is set up.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
            if (!_device)
                return;
            using L = DeviceProvider::LifecycleState;
            // Maps Qt's states onto the provider's: Active becomes resumed, Hidden becomes hidden,
            // Suspended becomes paused, and anything else becomes inactive. A resume also reloads
            // the recent files.
            const L state = s == Qt::ApplicationActive ? L::resumed
                : s == Qt::ApplicationHidden           ? L::hidden
                : s == Qt::ApplicationSuspended        ? L::paused
                                                       : L::inactive;
            _device->onAppLifecycleChanged(state);
            if (state == L::resumed)
                loadRecentFiles();
        });
    }
    // With no provider or service set yet, this only clears the forwarding ports' targets and
    // creates no wiring.
    _rewire();
}

HomeController::~HomeController()
{
    // What this screen told the tray goes with it.
    if (_toldTray && trayNotices().setNotice)
        trayNotices().setNotice(QString());
    // The callbacks installed on the shared state go with the screen.
    delete _wiring;
    _wiring = nullptr;
    // The in-app camera runs for this screen only; View & Grab's keeps running.
    if (_camera->isRunning() && !_air->viewAndGrabActive())
        (void)_camera->stop();
    // The flows are deleted here in the body, so they go before the ports and portal sink they
    // point at, which are members and are destroyed after the body.
    delete _air;
    _air = nullptr;
    delete _ghost;
    _ghost = nullptr;
    delete _portalDrag;
    _portalDrag = nullptr;
}

QObject* HomeController::portalDrag() const
{
    return _portalDrag;
}

QObject* HomeController::air() const
{
    return _air;
}

QObject* HomeController::ghost() const
{
    return _ghost;
}

QObject* HomeController::airGrabSwitch() const
{
    return _airSwitch.get();
}

QObject* HomeController::airGestureServiceObject() const
{
    return _service.data();
}

void HomeController::setAirGestureServiceObject(QObject* service)
{
    setAirGestureService(qobject_cast<AirGestureService*>(service));
}

void HomeController::setAirGestureService(AirGestureService* service)
{
    // The same service again changes nothing and emits nothing.
    if (_service == service)
        return;
    // The old service's destroyed hook is cut first, so its later destruction cannot null the new
    // service.
    disconnect(_serviceGone);
    _service = service;
    if (_service)
        _serviceGone = connect(_service, &QObject::destroyed, this, [this] {
            _service = nullptr;
            _rewire();
        });
    _rewire();
    emit providersChanged();
}

void HomeController::overrideAirPorts(AirCamera* camera, AirGrabDevices* devices)
{
    // Passing two nulls ends the override, and _rewire points the forwarding ports back at the
    // real adapters.
    _airPortsOverridden = camera || devices;
    _rewire();
    // The override targets are set after _rewire, because _rewire resets both targets.
    if (_airPortsOverridden) {
        _camera->setTarget(camera);
        _airDevices->setTarget(devices);
    }
    // The air flow re-reads its ports after the swap.
    emit _air->changed();
}

void HomeController::_rewire()
{
    // The old wiring goes first. Its destructor nulls the service callbacks, so deleting it after
    // the new wiring was built would wipe the new callbacks.
    delete _wiring;
    _wiring = nullptr;
    // Targets are cleared before the reset calls below delete the old adapters, so the ports never
    // hold a deleted adapter.
    _camera->setTarget(nullptr);
    _airDevices->setTarget(nullptr);
    _serviceCamera.reset(_service ? new AirGestureServiceCamera(_service) : nullptr);
    _providerDevices.reset(_device ? new DeviceProviderAirDevices(_device) : nullptr);
    _airSwitch.reset(_service ? new AirGrabSwitchAdapter<AirGestureService>(_service) : nullptr);
    // While the ports are overridden the targets stay null here; overrideAirPorts sets them right
    // after this call.
    if (!_airPortsOverridden) {
        _camera->setTarget(_serviceCamera.get());
        _airDevices->setTarget(_providerDevices.get());
    }
    // One wiring per screen: it owns the provider's and the service's callbacks.
    if (_device || _service)
        _wiring = new HomeFlowWiring(_air, _ghost, _device, _service, this);
}

QObject* HomeController::deviceProviderObject() const
{
    return _device.data();
}

void HomeController::setDeviceProviderObject(QObject* provider)
{
    setDeviceProvider(qobject_cast<DeviceProvider*>(provider));
}

QObject* HomeController::transferProviderObject() const
{
    return _transfer.data();
}

void HomeController::setTransferProviderObject(QObject* provider)
{
    setTransferProvider(qobject_cast<TransferProvider*>(provider));
}

void HomeController::setDeviceProvider(DeviceProvider* provider)
{
    if (_device == provider)
        return;
    // The old provider's change and destroyed connections are cut before the switch, for the same
    // reason as with the service.
    disconnect(_deviceChanged);
    disconnect(_deviceGone);
    _device = provider;
    if (_device) {
        // Provider changes pass on as stateChanged, so values such as busy() are re-read.
        _deviceChanged = connect(_device, &DeviceProvider::changed, this, &HomeController::stateChanged);
        _deviceGone = connect(_device, &QObject::destroyed, this, [this] {
            _device = nullptr;
            _rewire();
        });
    }
    _rewire();
    emit providersChanged();
    emit stateChanged();
}

void HomeController::setTransferProvider(TransferProvider* provider)
{
    if (_transfer == provider)
        return;
    if (_transfer)
        disconnect(_transferChanged);
    _transfer = provider;
    // A batch watched on the old provider means nothing on the new one, so the watch starts over.
    _runningBatch.clear();
    if (_transfer)
        _transferChanged = connect(_transfer, &TransferProvider::changed, this, [this] {
            // Order: the transfer-screen check, then the batch-end watch, then stateChanged.
            _transferScreenMaybeClosed();
            _watchBatchEnd();
            emit stateChanged();
        });
    emit providersChanged();
    emit stateChanged();
}

bool HomeController::busy() const
{
    // False without a provider.
    return _device && (_device->isAdvertising() || _device->isDiscovering());
}

QString HomeController::bottomBarText() const
{
    if (!_transfer)
        return {};
    // The bar shows a running batch only: a cancelled, failed or finished
    // one keeps its active record until the next batch, but nothing runs.
    const auto active = _transfer->activeTransfer();
    if (!active || !_transfer->hasActiveBatch())
        return {};
    return home_rules::bottomBarText(
        shownPeerName(active->fileName()), _transfer->completedBatchCount(), _transfer->currentBatchSize());
}

void HomeController::start(const QStringList& initialFiles)
{
    // Initial files replace the selection without touching _saved.
    if (!initialFiles.isEmpty())
        _setSelected(home_rules::replaced(initialFiles));
    loadRecentFiles();
    if (!_device)
        return;
    // With files selected and discovery off, active discovery starts. Otherwise, when there are no
    // files or discovery already runs, warm discovery is started.
    if (!_selected.isEmpty() && !_device->isDiscovering())
        _device->startActiveDiscovery();
    else
        _device->initWarmDiscovery();
}

void HomeController::pickedFiles(const QList<QUrl>& urls, bool append)
{
    QStringList paths;
    // Non-local URLs are ignored; if no paths are left the call does nothing.
    for (const QUrl& url : urls) {
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    }
    if (paths.isEmpty())
        return;
    // Appending keeps _saved and starts no discovery. Replacing goes through setSelection.
    if (append) {
        _setSelected(home_rules::appended(_selected, paths));
        return;
    }
    setSelection(paths);
}

int HomeController::dropUrls(const QList<QUrl>& urls)
{
    const auto drop = home_rules::filesFromDrop(urls);
    if (!drop.files.isEmpty())
        setSelection(drop.files);
    // The number of folders the drop left out goes back to the caller.
    return drop.foldersLeftOut;
}

void HomeController::setSelection(const QStringList& paths)
{
    const QStringList next = home_rules::replaced(paths);
    // If replaced yields nothing, both the selection and _saved stay as they are.
    if (next.isEmpty())
        return;
    // The user chose new files: nothing saved comes back over them.
    _saved = {};
    _setSelected(next);
    _startDiscoveryIfOff();
}

void HomeController::removeFile(const QString& path)
{
    // The air flow takes the file out of a staged grab too (a claim never
    // sends it), and withdraws the grab with the last one.
    _setSelected(home_rules::afterRemoval(home_rules::removed(_selected, path), path, _saved));
}

void HomeController::clearSelection()
{
    if (_air->grabStaged())
        _air->withdrawGrab();
    _saved = {};
    _setSelected({});
}

bool HomeController::canSendRecent(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

bool HomeController::sendRecent(const QString& path)
{
    if (!canSendRecent(path))
        return false;
    // _saved keeps what the recent file stands in for, so afterSend can give it back later.
    _saved = home_rules::savedForRecent(_selected, _saved, path);
    _setSelected({ path });
    // A recent file starts active discovery even when discovery already runs.
    if (_device)
        _device->startActiveDiscovery();
    return true;
}

void HomeController::stopAll()
{
    if (_device)
        _device->stopAll();
    // Leaving the busy state empties the selection; nothing comes back.
    _beforeGrab.reset();
    _grabFiles.clear();
    clearSelection();
}

void HomeController::toggleReceive()
{
    if (_device)
        _device->toggleAdvertising();
}

void HomeController::initiateTransfer(const QVariantMap& device, const QStringList& files)
{
    _initiate(device, files, {});
}

void HomeController::_initiate(const QVariantMap& device, const QStringList& files, SendEnded ended)
{
    const QStringList copy = files.isEmpty() ? _selected : home_rules::replaced(files);
    const QString id = device.value(QStringLiteral("id")).toString();
    // Only a claim, which has an ended callback, can wait. A user's send during a connection falls
    // through to the refusal below.
    if (_connecting && ended && !copy.isEmpty()) {
        // A peer's claim while the user's connection runs: it follows that
        // one instead of being lost (the peer already took the grab).
        if (_pendingClaim)
            _pendingClaim->ended(false);
        _pendingClaim = PendingClaim { device, copy, std::move(ended) };
        log(QStringLiteral("Claim by %1 waits for the running connection").arg(id));
        return;
    }
    // Every refusal reports false through ended, so a claimer's flow hears that its send ended.
    if (copy.isEmpty() || !_device || !_transfer || id.isEmpty() || _connecting) {
        if (ended)
            ended(false);
        return;
    }
    const QString name = device.value(QStringLiteral("displayName")).toString();
    // A card or segment kept in place for a device that has left since:
    // there is nothing to connect to, and the user is told so.
    if (!ended && isGone(_device, id)) {
        log(QStringLiteral("Not connecting to %1: no longer nearby").arg(id));
        emit deviceGone(name);
        return;
    }
    // Claims skip the gone check above and go on to connect.
    const NearbyDevice given = givenDevice(device, _device);
    // direct means the device can only be reached over Wi-Fi Direct; connectingStarted passes this
    // on.
    const bool direct = given.isWifiDirect() && !given.hasLanIp();
    _connecting = true;
    // The generation lets cancelConnecting, or a later connect, make this attempt's result stale.
    const int generation = ++_connectGeneration;
    emit connectingChanged();
    emit connectingStarted(name, direct);
    log(QStringLiteral("Connecting to %1 for %2 file(s)").arg(id).arg(copy.size()));
    QPointer<HomeController> self(this);
    // The callback runs in this object's context; self still guards every use of the controller
    // inside it.
    _device->requestConnectionAndWait(id).then(this, [self, id, name, given, copy, generation, ended](bool ok) {
        if (!self)
            return;
        // Stale result. Example: this attempt took generation 3 and cancelConnecting raised it to
        // 4, so the result is ignored and only a claim's ended hears false.
        if (generation != self->_connectGeneration) {
            if (ended)
                ended(false);
            return;
        }
        self->_connecting = false;
        emit self->connectingChanged();
        emit self->connectingFinished(ok);
        // A waiting claim starts on the next event loop turn, after the rest of this callback has
        // run.
        self->_startPendingClaim();
        // The target is the registry's live record, else the provider's record, else the device
        // built from the map. There is none when the connection failed or there is no registry.
        NearbyService* service = self->_device ? self->_device->nearbyService() : nullptr;
        // Reached but gone from the registry meanwhile: the given device it is.
        const std::optional<NearbyDevice> target = ok && service
            ? std::optional(service->getDevice(id).value_or(self->_device->devices().value(id, given)))
            : std::nullopt;
        if (!target || !self->_transfer) {
            // Gone while it was tried: that is why it failed.
            if (!ok && isGone(self->_device, id))
                emit self->deviceGone(name);
            else
                emit self->snackBarRequested(
                    QStringLiteral("Failed to connect. Make sure Wi-Fi is turned ON on both devices."),
                    QStringLiteral("error"), 4000);
            if (ended)
                ended(false);
            return;
        }
        // The files leave the selection before the send; afterSend decides which ones come back.
        self->_setSelected(home_rules::withoutSent(self->_selected, copy));
        // _transferPushed marks that this controller opened the transfer screen. _transferShown
        // then waits for the screen to actually appear, so the return from it can be told apart.
        if (!self->_transfer->transferScreenVisible()) {
            self->_transferPushed = true;
            self->_transferShown = false;
            emit self->transferScreenRequested();
        }
        self->_transfer->sendFiles(*target, copy, service).then(self.data(), [self, copy, ended](bool sent) {
            if (!self)
                return;
            // A failed send puts the files back; a recent file's send gives
            // back the selection it stood in for.
            self->_setSelected(home_rules::afterSend(self->_selected, copy, sent, self->_saved));
            self->loadRecentFiles();
            if (ended)
                ended(sent);
        });
    });
}

void HomeController::closedToMainMenu()
{
    // The grab bookkeeping is dropped, so a later grab end has nothing to restore.
    _transferPushed = false;
    _beforeGrab.reset();
    _grabFiles.clear();
    clearSelection();
}

// Back from the "/transfer" a send pushed: the recents may have changed, and
// what is still selected (or came back) looks for devices again.
void HomeController::_transferScreenMaybeClosed()
{
    // A change that finds the screen visible sets _transferShown. A later change that finds it
    // hidden counts as the return. A change before the screen ever showed does nothing.
    if (!_transferPushed || !_transfer)
        return;
    if (_transfer->transferScreenVisible()) {
        _transferShown = true;
        return;
    }
    if (!_transferShown)
        return;
    _transferPushed = false;
    loadRecentFiles();
    _startDiscoveryIfOff();
}

HomeController::TrayNotices& HomeController::trayNotices()
{
    // Built once on first use and returned by reference, so all controllers share the same hooks;
    // callers check that a hook is set before calling it.
    static TrayNotices notices {
        [] { return TrayAndWindowService::instance().windowOutOfSight(); },
        [](const QString& text) { TrayAndWindowService::instance().setNotice(text); },
        [](const QString& title, const QString& message) {
            (void)TrayAndWindowService::instance().notify(title, message);
        },
    };
    return notices;
}

void HomeController::setLocalizations(QObject* l10n)
{
    if (_l10n == l10n)
        return;
    _l10n = l10n;
    emit localizationsChanged();
    _tellTray(); // in the new language
}

void HomeController::_setUnseenFailure(int count, const QString& batch)
{
    // The batch id is kept only while a failure count is shown.
    _unseenBatch = count > 0 ? batch : QString();
    if (_unseenFailure == count)
        return;
    _unseenFailure = count;
    emit unseenFailureChanged();
    _tellTray();
}

void HomeController::_tellTray()
{
    const auto* l10n = qobject_cast<const AppLocalizations*>(_l10n);
    // Nothing happens when no notice is up and none is due. Otherwise the notice is set, or
    // cleared when the count fell to 0. _toldTray records whether a notice is up, so the
    // destructor clears only one this controller set.
    if (!trayNotices().setNotice || (!_toldTray && _unseenFailure == 0))
        return;
    _toldTray = _unseenFailure > 0;
    // Without localizations the notice is set to empty text, even while failures remain.
    trayNotices().setNotice(_unseenFailure > 0 && l10n ? l10n->homeBatchIncomplete(_unseenFailure) : QString());
}

void HomeController::dismissUnseenFailure()
{
    _setUnseenFailure(0, QString());
}

void HomeController::viewUnseenFailure()
{
    _setUnseenFailure(0, QString());
    if (_transfer && !_transfer->transferScreenVisible())
        emit transferScreenRequested();
}

void HomeController::_watchBatchEnd()
{
    const QStringList ids = _transfer->currentBatchIds();
    // The first id of the current batch names it.
    const QString batch = ids.isEmpty() ? QString() : ids.first();
    // The failed batch shown on its screen has been seen.
    if (_unseenFailure > 0 && _transfer->transferScreenVisible() && batch == _unseenBatch)
        _setUnseenFailure(0, QString());
    // While the batch runs, its id is kept so that its end can be recognised.
    if (_transfer->hasActiveBatch()) {
        _runningBatch = batch;
        return;
    }
    // Only the end of the batch that ran: a newer one replacing it, or one
    // registered already ended, is not this batch's end.
    const bool ended = !_runningBatch.isEmpty() && batch == _runningBatch;
    _runningBatch.clear();
    // Failed files and cancelled ones: the failed count holds both.
    const int notTransferred = _transfer->failedBatchCount();
    if (!ended || notTransferred == 0)
        return;
    const TrayNotices& tray = trayNotices();
    const auto* l10n = qobject_cast<const AppLocalizations*>(_l10n);
    // The tray notification goes out only when the window is out of sight. The in-app notice below
    // is set regardless, unless the transfer screen is visible.
    const bool outOfSight = tray.windowOutOfSight && tray.windowOutOfSight();
    if (outOfSight && tray.notify && l10n)
        tray.notify(l10n->trayBatchIncompleteTitle(), l10n->trayBatchIncompleteMessage(notTransferred));
    // Its own screen on top shows it as soon as the window is back.
    if (_transfer->transferScreenVisible())
        return;
    log(QStringLiteral("Batch ended behind the home screen: %1 file(s) not transferred").arg(notTransferred));
    _setUnseenFailure(notTransferred, batch);
    emit batchEndedIncomplete(notTransferred);
}

void HomeController::cancelConnecting()
{
    if (!_connecting)
        return;
    // Raising the generation makes the running request's result stale; the request itself is not
    // stopped here.
    ++_connectGeneration;
    _connecting = false;
    emit connectingChanged();
    _startPendingClaim();
}

void HomeController::_startPendingClaim()
{
    if (!_pendingClaim)
        return;
    // Next turn: the connection that just ended finishes its own steps first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Checked again when it runs: if a new connection began in the meantime, the claim
            // keeps waiting for that one to end.
            if (!_pendingClaim || _connecting)
                return;
            // The claim is moved out and reset before _initiate, which may store a new waiting
            // claim.
            PendingClaim claim = std::move(*_pendingClaim);
            _pendingClaim.reset();
            _initiate(claim.device, claim.files, std::move(claim.ended));
        },
        Qt::QueuedConnection);
}

void HomeController::loadRecentFiles()
{
    QPointer<HomeController> self(this);
    // Listings can finish out of order: only the newest request is applied.
    const quint64 generation = ++_recentGeneration;
    LocalStorageService::getItems().then(this, [self, generation](const QList<LocalItem>& folder) {
        if (!self || generation != self->_recentGeneration)
            return;
        QMap<QString, QVariantMap> byPath;
        QStringList order;
        // Records each path once, in first-seen order; a later put of the same path replaces its
        // map but keeps its position.
        auto put = [&](const QString& path, const QString& name, qint64 size, const QDateTime& at) {
            if (!byPath.contains(path))
                order.append(path);
            // The suffix is lowercased and gets a leading dot, for example "Photo.JPG" gives
            // ".jpg"; a file without a suffix gets an empty extension.
            const QString ext = QFileInfo(path).suffix().isEmpty()
                ? QString()
                : QStringLiteral(".") + QFileInfo(path).suffix().toLower();
            const LocalItem item(path, name, size, at, false, ext);
            const QString kind = item.isImage() ? QStringLiteral("image")
                : item.isVideo()                ? QStringLiteral("video")
                : item.isAudio()                ? QStringLiteral("audio")
                : item.isDocument()             ? QStringLiteral("document")
                                                : QStringLiteral("file");
            byPath.insert(path,
                { { QStringLiteral("path"), path }, { QStringLiteral("name"), name }, { QStringLiteral("size"), size },
                    { QStringLiteral("modified"), at }, { QStringLiteral("extension"), ext },
                    { QStringLiteral("isDirectory"), false }, { QStringLiteral("kind"), kind },
                    { QStringLiteral("formattedSize"), FileHandler::formatFileSize(size) },
                    { QStringLiteral("shownName"), shownPeerName(name) } });
        };
        if (self->_transfer) {
            const QList<FileTransfer> transfers = self->_transfer->transfers();
            // Oldest first, so the newest record of a path wins.
            for (auto it = transfers.crbegin(); it != transfers.crend(); ++it) {
                if (it->status() != TransferStatus::completed)
                    continue;
                // The saved path comes first, else the original file path. Paths that are no
                // longer files are skipped.
                const QString path = it->savedPath().value_or(it->filePath().value_or(QString()));
                const QFileInfo info(path);
                if (path.isEmpty() || !info.isFile())
                    continue;
                // A recorded size below 1 falls back to the file's size on disk.
                put(path, info.fileName(), it->fileSize() >= 1 ? it->fileSize() : info.size(), it->createdAt());
            }
        }
        // The listing comes newest first: past the first few files nothing
        // can be among the recents, and a large folder would hold the loop.
        int taken = 0;
        for (const LocalItem& item : folder) {
            // Only added folder items count toward the cap of kRecentCount.
            if (taken >= kRecentCount)
                break;
            // A path already taken from a transfer keeps its transfer entry.
            if (!item.isDirectory() && !byPath.contains(item.path())) {
                put(item.path(), item.name(), item.size(), item.modified());
                ++taken;
            }
        }
        QList<QVariantMap> items;
        for (const QString& p : order)
            items.append(byPath.value(p));
        // A stable sort, so entries with equal times keep their insertion order.
        std::stable_sort(items.begin(), items.end(), [](const QVariantMap& a, const QVariantMap& b) {
            return a.value(QStringLiteral("modified")).toDateTime() > b.value(QStringLiteral("modified")).toDateTime();
        });
        QVariantList shown;
        // The cap is applied after sorting, so transfer entries and folder items compete by
        // modified time.
        for (qsizetype i = 0; i < items.size() && i < kRecentCount; ++i)
            shown.append(items.at(i));
        self->_recent = shown;
        emit self->recentItemsChanged();
    });
}

QVariantList HomeController::languageOptions()
{
    QVariantList list;
    for (const AppLanguageOption& o : AppLanguageOption::all()) {
        // The "system" entry gets an empty English name.
        list << QVariantMap { { QStringLiteral("code"), o.code }, { QStringLiteral("nativeName"), o.nativeName },
            { QStringLiteral("englishName"), o.code == QLatin1String("system") ? QString() : o.englishName } };
    }
    return list;
}

void HomeController::copyAddress(const QString& address)
{
    QString bare = address;
    // Both marker characters are removed wherever they occur, not only at the ends.
    bare.remove(QChar(0x2066)).remove(QChar(0x2069));
    DesktopLauncher::instance()->copyToClipboard(bare);
}

QString HomeController::qrPayload() const
{
    if (!_device)
        return {};
    NearbyService* service = _device->nearbyService();
    // The id stays unset without a registry or a local device.
    std::optional<QString> id;
    if (service && service->localDevice())
        id = service->localDevice()->id();
    int port = kHttpPort;
    // The HTTP server's actual port is used when it reports one, else kHttpPort.
    if (service && service->httpServer() && service->httpServer()->port())
        port = *service->httpServer()->port();
    // The LAN IP is passed only when the provider reports one.
    return DirectP2pService::buildQrPayload(_device->localIps(), id, _device->displayName(), _device->hotspotInfo(),
        _device->hasLanIp() ? _device->localIp() : std::nullopt, port);
}

void HomeController::_setSelected(const QStringList& files)
{
    // An equal list emits nothing, so the flows are not told twice.
    if (files == _selected)
        return;
    _selected = files;
    emit selectionChanged();
}

void HomeController::_startDiscoveryIfOff()
{
    if (_device && !_selected.isEmpty() && !_device->isDiscovering())
        _device->startActiveDiscovery();
}

void HomeController::_screenshotGrabbed(const QStringList& files)
{
    // A second screenshot keeps the selection from before the first.
    if (!_beforeGrab)
        _beforeGrab = _selected;
    // The latest grab's files replace the earlier grab's record.
    _grabFiles = files;
    _setSelected(files);
}

void HomeController::_screenshotGrabEnded()
{
    if (!_beforeGrab)
        return;
    // Example: before [a] and grab [s]; a selection of [s] restores [a], while a selection of [s,
    // b] stays as it is.
    const QStringList before = *_beforeGrab;
    _beforeGrab.reset();
    const QStringList grab = _grabFiles;
    _grabFiles.clear();
    // Files the user chose meanwhile stay; only the grab's own place is given back.
    for (const QString& f : std::as_const(_selected))
        if (!grab.contains(f))
            return;
    // Files from before the grab that no longer exist are dropped.
    QStringList restored;
    for (const QString& f : before)
        if (QFileInfo(f).isFile())
            restored << f;
    _setSelected(restored);
}

} // namespace flurbeam
