#pragma once

#include "models/direct_hotspot_info.h"
#include "models/direct_p2p_status.h"
#include "models/nearby_device.h"
#include "services/nearby/pairing_qr_payload.h"

#include "engine/method_channel.h"

#include <QFuture>
#include <QObject>
#include <QVariant>

#include <functional>
#include <optional>

namespace flurbeam {

class BinaryMessenger;

// The application side of the direct-link channel: asks the runner for its
// hotspot, its Bluetooth LE scan, joins and the radio status, and turns the
// runner's events into callbacks. Without a runner on the channel every call
// answers the quiet defaults, so discovery and receive mode go on over the
// LAN alone. All results arrive later on the event loop.
class DirectP2pService : public QObject {
public:
    // The outcome of launching one settings page.
    struct LaunchOutcome {
        bool opened = false;
        QString error; // non-empty: the launch failed with this error
    };
    using PageLauncher = std::function<LaunchOutcome(const QString& page)>;

    explicit DirectP2pService(BinaryMessenger* messenger, QObject* parent = nullptr);
    ~DirectP2pService() override;

    std::function<void(const NearbyDevice&)> onLanDeviceFound;
    std::function<void(const QString& id)> onLanDeviceLost;
    std::function<void(const NearbyDevice&)> onDirectDeviceFound;
    std::function<void(const NearbyDevice&, const QString& airToken)> onDirectAirToken;
    std::function<void(const std::optional<DirectHotspotInfo>&)> onHotspotReady;
    std::function<void(bool connected, const std::optional<QString>& goIp)> onConnectionStateChanged;
    std::function<void(bool enabled)> onWifiEnabledChanged;

    void initialize();
    bool isInitialized() const { return _handlerInstalled; }

    QFuture<DirectP2pStatus> getDirectStatus();
    QFuture<bool> startWifiDirectDiscovery(bool isPassive);
    QFuture<void> stopWifiDirectDiscovery();
    QFuture<bool> startWifiDirectAdvertising(QString id, QString name, int port);
    QFuture<void> stopWifiDirectAdvertising();
    QFuture<DirectConnectResult> connectToPeer(std::optional<QString> ssid, std::optional<QString> passphrase,
        std::optional<QString> goIp, int port, std::optional<QString> deviceAddress = std::nullopt);
    QFuture<void> disconnectDirect();
    // Nothing to do on this platform; kept for the callers' sake.
    QFuture<bool> startNsdAdvertising(const QString& deviceType, const QString& id, const QString& name, int port);
    QFuture<bool> ensureLanWifiRouting(const QVariant& hint = {});

    bool openWifiPanel();
    bool openHotspotSettings();
    // Who opens a settings page; the GUI layer (or a test) sets it. The
    // default knows only the Windows settings scheme.
    void setPageLauncher(PageLauncher launcher) { _pageLauncher = std::move(launcher); }

    static QString buildQrPayload(const QStringList& localIps, const std::optional<QString>& id, const QString& name,
        const std::optional<DirectHotspotInfo>& hotspot, const std::optional<QString>& primaryIp, int port)
    {
        return PairingQrPayload::build(localIps, id, name, hotspot, primaryIp, port);
    }
    static std::optional<ParsedQrPayload> parseQrPayload(const QString& text) { return PairingQrPayload::parse(text); }

private:
    QFuture<MethodResult> _invoke(const QString& method, const QVariant& arguments = {});
    void _handleNativeCall(const MethodCall& call, const MethodResponder& responder);
    void _handleDeviceFound(const QVariant& payload);
    void _handleHotspotReady(const QVariant& payload);
    void _handleConnectionChanged(const QVariant& payload);
    void _handleNsdDeviceFound(const QVariant& payload);
    bool _openPages(const QString& first);

    MethodChannel _channel;
    bool _handlerInstalled = false;
    PageLauncher _pageLauncher;
};

} // namespace flurbeam
