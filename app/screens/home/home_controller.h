#pragma once

#include "home_rules.h"
#include "providers/device_provider.h"
#include "providers/transfer_provider.h"

#include <QObject>

#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace flurbeam {

class AirCamera;
class AirGestureFlow;
class AirGestureService;
class AirGestureServiceCamera;
class AirGrabDevices;
class AirGrabSwitch;
class DeviceProviderAirDevices;
class ForwardingAirCamera;
class ForwardingAirDevices;
class HomeFlowWiring;
class IncomingPortalFlow;
class PortalDragFlow;
class PortalStreamClient;
class PortalStreamSink;

// The home screen's state without its looks: the selection, the recent
// files, the send of a selection to a device, and the flows of the air
// gestures, the edge-portal drags and the incoming portal card, wired to the
// device state and the air-gesture service (their callbacks go with the
// controller, so with the screen). The QML screen draws it; tests drive it
// without a window.
class HomeController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // QObject, so that QML tests may hand in stand-ins (ignored here).
    Q_PROPERTY(QObject* deviceProvider READ deviceProviderObject WRITE setDeviceProviderObject NOTIFY providersChanged)
    Q_PROPERTY(
        QObject* transferProvider READ transferProviderObject WRITE setTransferProviderObject NOTIFY providersChanged)
    Q_PROPERTY(QStringList selectedFiles READ selectedFiles NOTIFY selectionChanged)
    Q_PROPERTY(QVariantList recentItems READ recentItems NOTIFY recentItemsChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
    // This device's pairing text; follows the addresses and the hotspot as they come.
    Q_PROPERTY(QString qrPayload READ qrPayload NOTIFY stateChanged)
    Q_PROPERTY(bool connecting READ connecting NOTIFY connectingChanged)
    Q_PROPERTY(QString bottomBarText READ bottomBarText NOTIFY stateChanged)
    // The one AirGestureService of the app (made at start-up); QObject so
    // that tests may leave it out.
    Q_PROPERTY(QObject* airGestureService READ airGestureServiceObject WRITE setAirGestureServiceObject NOTIFY
            providersChanged)
    // Edge-portal drags: hover/drop on the dock, the file card's drag updates.
    Q_PROPERTY(QObject* portalDrag READ portalDrag CONSTANT)
    // Air gestures: the screen binds its inputs and draws aura, pill and banner.
    Q_PROPERTY(QObject* air READ air CONSTANT)
    // The incoming ghost card's inputs.
    Q_PROPERTY(QObject* ghost READ ghost CONSTANT)
    // The pairing sheet's View & Grab switch over the service; null without one.
    Q_PROPERTY(QObject* airGrabSwitch READ airGrabSwitch NOTIFY providersChanged)
    // How many files a batch that ended out of sight did not transfer, until
    // the user has seen it (0: nothing to tell): the screen's bar and the
    // tray's tooltip say it.
    Q_PROPERTY(int unseenFailureCount READ unseenFailureCount NOTIFY unseenFailureChanged)
    // The interface texts (an AppLocalizations), for what the tray says.
    Q_PROPERTY(QObject* localizations READ localizations WRITE setLocalizations NOTIFY localizationsChanged)

public:
    static constexpr int kRecentCount = 10;

    explicit HomeController(QObject* parent = nullptr);
    ~HomeController() override;

    DeviceProvider* deviceProvider() const { return _device; }
    void setDeviceProvider(DeviceProvider* provider);
    TransferProvider* transferProvider() const { return _transfer; }
    QObject* deviceProviderObject() const;
    void setDeviceProviderObject(QObject* provider);
    QObject* transferProviderObject() const;
    void setTransferProviderObject(QObject* provider);
    void setTransferProvider(TransferProvider* provider);
    QObject* airGestureServiceObject() const;
    void setAirGestureServiceObject(QObject* service);
    void setAirGestureService(AirGestureService* service);
    // Tests: the air flow talks to these instead of the service and the
    // device state (not owned; null gives the real ones back).
    void overrideAirPorts(AirCamera* camera, AirGrabDevices* devices);

    QStringList selectedFiles() const { return _selected; }
    QVariantList recentItems() const { return _recent; }
    bool busy() const;
    bool connecting() const { return _connecting; }
    QString bottomBarText() const;
    QObject* portalDrag() const;
    QObject* air() const;
    QObject* ghost() const;
    AirGestureFlow* airFlow() const { return _air; }
    IncomingPortalFlow* ghostFlow() const { return _ghost; }
    QObject* airGrabSwitch() const;
    int unseenFailureCount() const { return _unseenFailure; }
    QObject* localizations() const { return _l10n; }
    void setLocalizations(QObject* l10n);

    // What the tray is told of a failure out of sight; tests replace it.
    struct TrayNotices {
        std::function<bool()> windowOutOfSight;
        std::function<void(const QString& text)> setNotice; // empty text: none
        std::function<void(const QString& title, const QString& message)> notify;
    };
    static TrayNotices& trayNotices();

    // The failure's bar: closed, or VIEW (the transfer screen with that batch).
    Q_INVOKABLE void dismissUnseenFailure();
    Q_INVOKABLE void viewUnseenFailure();

    // The transfer screen closed back to the main menu: nothing selected
    // comes back into send mode when the home screen shows again.
    Q_INVOKABLE void closedToMainMenu();
    // The launch files, then warm discovery (or send discovery with files).
    Q_INVOKABLE void start(const QStringList& initialFiles);
    // The open-file dialog's answer: replace (SEND, Ctrl+O) or append (ADD).
    Q_INVOKABLE void pickedFiles(const QList<QUrl>& urls, bool append);
    // A desktop drop; returns how many folders were left out.
    Q_INVOKABLE int dropUrls(const QList<QUrl>& urls);
    Q_INVOKABLE void setSelection(const QStringList& paths);
    Q_INVOKABLE void removeFile(const QString& path);
    Q_INVOKABLE void clearSelection();
    // A recent file's send: that file alone, when it still exists; the
    // selection before it comes back once that send has ended.
    Q_INVOKABLE bool sendRecent(const QString& path);
    // The recent file is still there to be sent.
    Q_INVOKABLE static bool canSendRecent(const QString& path);
    // Back and Escape.
    Q_INVOKABLE void stopAll();
    Q_INVOKABLE void toggleReceive();
    // Connects, then sends: files when given, else the selection.
    Q_INVOKABLE void initiateTransfer(const QVariantMap& device, const QStringList& files = {});
    // The connecting sheet's cancel: the answer of the running connection is dropped.
    Q_INVOKABLE void cancelConnecting();
    Q_INVOKABLE void loadRecentFiles();
    // This device's pairing text for the own-QR sheet.
    QString qrPayload() const;
    // The language dialog's rows (code, nativeName, englishName).
    Q_INVOKABLE static QVariantList languageOptions();
    // Copies the bare address (no isolate marks).
    Q_INVOKABLE static void copyAddress(const QString& address);
    Q_INVOKABLE static QString friendlySubtitle(const QString& deviceType)
    {
        return home_rules::friendlySubtitle(deviceType);
    }

signals:
    void providersChanged();
    void selectionChanged();
    void recentItemsChanged();
    void stateChanged();
    void connectingChanged();
    // The screen opens the connecting sheet / closes it / pushes "/transfer".
    void connectingStarted(const QString& deviceName, bool directLink);
    void connectingFinished(bool ok);
    void transferScreenRequested();
    void snackBarRequested(const QString& text, const QString& kind, int durationMs);
    // A batch ended with files failed or cancelled while the transfer screen
    // was not shown: the screen says so, with a way back to that screen.
    void batchEndedIncomplete(int notTransferred);
    // A send to a device that is no longer nearby (its card was kept under
    // the pointer after it left): the screen says so, by the shown name.
    void deviceGone(const QString& deviceName);
    void unseenFailureChanged();
    void localizationsChanged();

private:
    // Told once the send of a connection ended (false: it never started or failed).
    using SendEnded = std::function<void(bool sent)>;
    void _initiate(const QVariantMap& device, const QStringList& files, SendEnded ended);
    void _startPendingClaim();
    void _setSelected(const QStringList& files);
    void _startDiscoveryIfOff();
    void _transferScreenMaybeClosed();
    void _watchBatchEnd();
    void _setUnseenFailure(int count, const QString& batch);
    void _tellTray();
    // Makes the flows' real ports and the wiring again for the current
    // device state and service.
    void _rewire();
    // A screenshot grab took over the selection / ended.
    void _screenshotGrabbed(const QStringList& files);
    void _screenshotGrabEnded();

    std::unique_ptr<PortalStreamClient> _portalClient;
    std::unique_ptr<PortalStreamSink> _portalSink;
    std::unique_ptr<ForwardingAirCamera> _camera;
    std::unique_ptr<ForwardingAirDevices> _airDevices;
    std::unique_ptr<AirGestureServiceCamera> _serviceCamera;
    std::unique_ptr<DeviceProviderAirDevices> _providerDevices;
    std::unique_ptr<AirGrabSwitch> _airSwitch;
    bool _airPortsOverridden = false;
    PortalDragFlow* _portalDrag = nullptr;
    AirGestureFlow* _air = nullptr;
    IncomingPortalFlow* _ghost = nullptr;
    HomeFlowWiring* _wiring = nullptr;
    QPointer<DeviceProvider> _device;
    QPointer<TransferProvider> _transfer;
    QPointer<AirGestureService> _service;
    QStringList _selected;
    // The selection a recent file's send stands in for.
    home_rules::SavedSelection _saved;
    // "/transfer" was pushed for a send and has (not yet) shown.
    bool _transferPushed = false;
    bool _transferShown = false;
    // The batch last seen running, by its first file's id.
    QString _runningBatch;
    // The failure not yet seen: its count and its batch (first file's id).
    int _unseenFailure = 0;
    QString _unseenBatch;
    bool _toldTray = false;
    QPointer<QObject> _l10n;
    // The selection a screenshot grab replaced, and that grab's files.
    std::optional<QStringList> _beforeGrab;
    QStringList _grabFiles;
    QVariantList _recent;
    quint64 _recentGeneration = 0;
    bool _connecting = false;
    int _connectGeneration = 0;
    // A peer's claim that came while a connection ran; it starts after that one.
    struct PendingClaim {
        QVariantMap device;
        QStringList files;
        SendEnded ended;
    };
    std::optional<PendingClaim> _pendingClaim;
    QMetaObject::Connection _deviceChanged;
    QMetaObject::Connection _transferChanged;
    QMetaObject::Connection _deviceGone;
    QMetaObject::Connection _serviceGone;
};

} // namespace flurbeam
