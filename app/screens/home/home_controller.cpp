#include "home_controller.h"

#include "config/constants.h"
#include "engine/logger.h"
#include "l10n/app_language_option.h"
#include "l10n/app_localizations.h"
#include "models/local_item.h"
#include "providers/device_provider.h"
#include "providers/transfer_provider.h"
#include "screens/home/flows/flow_adapters.h"
#include "screens/home/flows/portal_drag_flow.h"
#include "services/http/file_handler.h"
#include "services/http/http_transfer_server.h"
#include "services/http/local_storage_service.h"
#include "services/http/portal_stream_client.h"
#include "services/launcher/desktop_launcher.h"
#include "services/nearby/direct_p2p_service.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QMap>

#include <algorithm>

namespace flurbeam {

namespace {
const Logger log("HomeScreen");
}

HomeController::HomeController(QObject* parent)
    : QObject(parent)
    , _portalClient(std::make_unique<PortalStreamClient>())
    , _portalSink(std::make_unique<PortalStreamSink>(_portalClient.get()))
{
    _portalDrag = new PortalDragFlow(_portalSink.get(), this);
    connect(this, &HomeController::selectionChanged, this, [this] { _portalDrag->setSelectedFiles(_selected); });
    connect(_portalDrag, &PortalDragFlow::transferRequested, this,
        [this](const QVariantMap& device, const QStringList& files) { initiateTransfer(device, files); });
    _dropClear.setSingleShot(true);
    _dropClear.setInterval(kDropClearMs);
    connect(&_dropClear, &QTimer::timeout, this, [this] {
        _ghost.fileName.clear();
        _ghost.penetration = 0;
        emit ghostChanged();
    });
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
            if (!_device)
                return;
            using L = DeviceProvider::LifecycleState;
            const L state = s == Qt::ApplicationActive ? L::resumed
                : s == Qt::ApplicationHidden           ? L::hidden
                : s == Qt::ApplicationSuspended        ? L::paused
                                                       : L::inactive;
            _device->onAppLifecycleChanged(state);
            if (state == L::resumed)
                loadRecentFiles();
        });
    }
}

QObject* HomeController::portalDrag() const
{
    return _portalDrag;
}

HomeController::~HomeController()
{
    delete _portalDrag;
    _portalDrag = nullptr;
    // The callbacks installed on the shared state go with the screen.
    if (_device)
        _device->onPortalEvent = nullptr;
}

void HomeController::setTexts(QObject* texts)
{
    if (_texts == texts)
        return;
    _texts = texts;
    emit providersChanged();
}

QString HomeController::_text(const char* key) const
{
    auto* texts = qobject_cast<AppLocalizations*>(_texts.data());
    return (texts ? texts : AppLocalizations::lookupAppLocalizations(QStringLiteral("en")))->text(key);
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
    if (_device) {
        _device->onPortalEvent = nullptr;
        disconnect(_deviceChanged);
    }
    _device = provider;
    if (_device) {
        QPointer<HomeController> self(this);
        _device->onPortalEvent = [self](const QJsonObject& frame) {
            if (self)
                self->handlePortalEvent(frame);
        };
        _deviceChanged = connect(_device, &DeviceProvider::changed, this, [this] {
            emit stateChanged();
            emit ghostChanged();
        });
    }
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
    if (_transfer)
        _transferChanged = connect(_transfer, &TransferProvider::changed, this, &HomeController::stateChanged);
    emit providersChanged();
    emit stateChanged();
}

bool HomeController::busy() const
{
    return _device && (_device->isAdvertising() || _device->isDiscovering());
}

QString HomeController::bottomBarText() const
{
    if (!_transfer)
        return {};
    const auto active = _transfer->activeTransfer();
    if (!active)
        return {};
    return home_rules::bottomBarText(
        active->fileName(), _transfer->completedBatchCount(), int(_transfer->currentBatchTransfers().size()));
}

void HomeController::start(const QStringList& initialFiles)
{
    if (!initialFiles.isEmpty())
        _setSelected(home_rules::replaced(initialFiles));
    loadRecentFiles();
    if (!_device)
        return;
    if (!_selected.isEmpty() && !_device->isDiscovering())
        _device->startActiveDiscovery();
    else
        _device->initWarmDiscovery();
}

void HomeController::pickedFiles(const QList<QUrl>& urls, bool append)
{
    QStringList paths;
    for (const QUrl& url : urls) {
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    }
    if (paths.isEmpty())
        return;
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
    return drop.foldersLeftOut;
}

void HomeController::setSelection(const QStringList& paths)
{
    const QStringList next = home_rules::replaced(paths);
    if (next.isEmpty())
        return;
    // The user chose new files: nothing saved comes back over them.
    _saved = {};
    _setSelected(next);
    _startDiscoveryIfOff();
}

void HomeController::removeFile(const QString& path)
{
    _setSelected(home_rules::afterRemoval(home_rules::removed(_selected, path), path, _saved));
    if (_device && _device->outgoingAirToken()) {
        // A claim must never send a file the user removed.
        _airStaged = home_rules::removed(_airStaged, path);
        _restageAirGrab();
    }
}

void HomeController::clearSelection()
{
    if (_device && _device->outgoingAirToken())
        _device->cancelAirGrab();
    _airStaged.clear();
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
    _saved = home_rules::savedForRecent(_selected, _saved, path);
    _setSelected({ path });
    if (_device)
        _device->startActiveDiscovery();
    return true;
}

void HomeController::stopAll()
{
    if (_device)
        _device->stopAll();
    clearSelection();
}

void HomeController::toggleReceive()
{
    if (_device)
        _device->toggleAdvertising();
}

void HomeController::initiateTransfer(const QVariantMap& device, const QStringList& files)
{
    const QStringList copy = files.isEmpty() ? _selected : home_rules::replaced(files);
    const QString id = device.value(QStringLiteral("id")).toString();
    if (copy.isEmpty() || !_device || !_transfer || id.isEmpty() || _connecting)
        return;
    const QString name = device.value(QStringLiteral("displayName")).toString();
    const QString ip = device.value(QStringLiteral("ip")).toString();
    const QString type = device.value(QStringLiteral("connectionType")).toString();
    const bool direct = ip.isEmpty() && (type == QLatin1String("wifi_direct") || type == QLatin1String("hotspot"));
    _connecting = true;
    const int generation = ++_connectGeneration;
    emit connectingChanged();
    emit connectingStarted(name, direct);
    log(QStringLiteral("Connecting to %1 for %2 file(s)").arg(id).arg(copy.size()));
    QPointer<HomeController> self(this);
    _device->requestConnectionAndWait(id).then(this, [self, id, copy, generation](bool ok) {
        if (!self || generation != self->_connectGeneration)
            return;
        self->_connecting = false;
        emit self->connectingChanged();
        emit self->connectingFinished(ok);
        if (!ok || !self->_device || !self->_transfer) {
            emit self->snackBarRequested(self->_text("homeConnectFailed"), QStringLiteral("error"), 4000);
            return;
        }
        NearbyService* service = self->_device->nearbyService();
        const auto target = service ? service->getDevice(id) : std::nullopt;
        if (!target) {
            emit self->snackBarRequested(self->_text("homeConnectFailed"), QStringLiteral("error"), 4000);
            return;
        }
        self->_setSelected(home_rules::withoutSent(self->_selected, copy));
        if (!self->_transfer->transferScreenVisible())
            emit self->transferScreenRequested();
        self->_transfer->sendFiles(*target, copy, service).then(self.data(), [self, copy](bool sent) {
            if (!self)
                return;
            // A failed send puts the files back; a recent file's send gives
            // back the selection it stood in for.
            self->_setSelected(home_rules::afterSend(self->_selected, copy, sent, self->_saved));
            self->loadRecentFiles();
        });
    });
}

void HomeController::cancelConnecting()
{
    if (!_connecting)
        return;
    ++_connectGeneration;
    _connecting = false;
    emit connectingChanged();
}

void HomeController::loadRecentFiles()
{
    QPointer<HomeController> self(this);
    LocalStorageService::getItems().then(this, [self](const QList<LocalItem>& folder) {
        if (!self)
            return;
        QMap<QString, QVariantMap> byPath;
        QStringList order;
        auto put = [&](const QString& path, const QString& name, qint64 size, const QDateTime& at) {
            if (!byPath.contains(path))
                order.append(path);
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
                    { QStringLiteral("formattedSize"), FileHandler::formatFileSize(size) } });
        };
        if (self->_transfer) {
            const QList<FileTransfer> transfers = self->_transfer->transfers();
            // Oldest first, so the newest record of a path wins.
            for (auto it = transfers.crbegin(); it != transfers.crend(); ++it) {
                if (it->status() != TransferStatus::completed)
                    continue;
                const QString path = it->savedPath().value_or(it->filePath().value_or(QString()));
                const QFileInfo info(path);
                if (path.isEmpty() || !info.isFile())
                    continue;
                put(path, info.fileName(), it->fileSize() >= 1 ? it->fileSize() : info.size(), it->createdAt());
            }
        }
        for (const LocalItem& item : folder) {
            if (!item.isDirectory() && !byPath.contains(item.path()))
                put(item.path(), item.name(), item.size(), item.modified());
        }
        QList<QVariantMap> items;
        for (const QString& p : order)
            items.append(byPath.value(p));
        std::stable_sort(items.begin(), items.end(), [](const QVariantMap& a, const QVariantMap& b) {
            return a.value(QStringLiteral("modified")).toDateTime() > b.value(QStringLiteral("modified")).toDateTime();
        });
        QVariantList shown;
        for (qsizetype i = 0; i < items.size() && i < kRecentCount; ++i)
            shown.append(items.at(i));
        self->_recent = shown;
        emit self->recentItemsChanged();
    });
}

void HomeController::handlePortalEvent(const QJsonObject& frame)
{
    const auto action = home_rules::applyPortalFrame(_ghost, frame);
    if (action == home_rules::PortalAction::none)
        return;
    if (action == home_rules::PortalAction::dropped)
        _dropClear.start();
    emit ghostChanged();
}

QVariantList HomeController::languageOptions()
{
    QVariantList list;
    for (const AppLanguageOption& o : AppLanguageOption::all()) {
        list << QVariantMap { { QStringLiteral("code"), o.code }, { QStringLiteral("nativeName"), o.nativeName },
            { QStringLiteral("englishName"), o.code == QLatin1String("system") ? QString() : o.englishName } };
    }
    return list;
}

void HomeController::copyAddress(const QString& address)
{
    QString bare = address;
    bare.remove(QChar(0x2066)).remove(QChar(0x2069));
    DesktopLauncher::instance()->copyToClipboard(bare);
}

QString HomeController::qrPayload() const
{
    if (!_device)
        return {};
    NearbyService* service = _device->nearbyService();
    std::optional<QString> id;
    if (service && service->localDevice())
        id = service->localDevice()->id();
    int port = kHttpPort;
    if (service && service->httpServer() && service->httpServer()->port())
        port = *service->httpServer()->port();
    return DirectP2pService::buildQrPayload(_device->localIps(), id, _device->displayName(), _device->hotspotInfo(),
        _device->hasLanIp() ? _device->localIp() : std::nullopt, port);
}

home_rules::GhostInputs HomeController::_ghostInputs() const
{
    QString offer;
    bool advertising = false;
    if (_device) {
        advertising = _device->isAdvertising();
        if (const auto s = _device->activeIncomingAirSession())
            offer = s->previewName();
    }
    return home_rules::ghostInputs(_ghost, offer, advertising);
}

void HomeController::_setSelected(const QStringList& files)
{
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

void HomeController::_restageAirGrab()
{
    _device->cancelAirGrab();
    if (_airStaged.isEmpty())
        return;
    qint64 bytes = 0;
    for (const QString& p : _airStaged)
        bytes += QFileInfo(p).size();
    _device->stageAirGrab(int(_airStaged.size()), QFileInfo(_airStaged.first()).fileName(), bytes);
}

} // namespace flurbeam
