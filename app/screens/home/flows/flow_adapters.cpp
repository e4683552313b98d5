/*
 * Adapts the app's concrete services to the flows' port interfaces and connects the home screen's
 * flows to those services. The sink, camera and device adapters each keep a raw pointer and
 * forward every call to it; the forwarding camera falls back to ready futures (false for start)
 * when it has no target. HomeFlowWiring's constructor hooks the device provider's changes, portal
 * frames and claims, and the gesture service's frames, errors and callbacks into the flows, and
 * pushes the provider's current state once. Its destructor clears each callback it installed, on
 * whichever of the two services still exists.
 */
#include "flow_adapters.h"

#include "air_gesture_flow.h"
#include "incoming_portal_flow.h"
#include "providers/device_provider.h"
#include "services/hands/air_gesture_service.h"
#include "services/http/portal_stream_client.h"

#include <QPointer>

namespace flurbeam {

QFuture<bool> PortalStreamSink::connect(const QString& address, int port)
{
    return _client->connect(address, port);
}
void PortalStreamSink::sendDragMove(const QString& fileName, double y, double penetration)
{
    _client->sendDragMove(fileName, y, penetration);
}
void PortalStreamSink::sendDragCancel()
{
    _client->sendDragCancel();
}
void PortalStreamSink::sendDragDrop(const QString& fileName)
{
    _client->sendDragDrop(fileName);
}
// Whatever the client's disconnect returns is discarded, because the port's disconnect returns
// nothing.
void PortalStreamSink::disconnect()
{
    (void)_client->disconnect();
}

QFuture<bool> AirGestureServiceCamera::start()
{
    return _service->start();
}
QFuture<void> AirGestureServiceCamera::stop()
{
    return _service->stop();
}
bool AirGestureServiceCamera::isRunning() const
{
    return _service->isRunning();
}
std::optional<QString> AirGestureServiceCamera::lastDesktopError() const
{
    return _service->lastDesktopError();
}

QFuture<bool> ForwardingAirCamera::start()
{
    // With no target the camera cannot start, so callers awaiting start() get an already finished
    // future holding false and carry on as after a failed start.
    return _target ? _target->start() : QtFuture::makeReadyFuture(false);
}
QFuture<void> ForwardingAirCamera::stop()
{
    return _target ? _target->stop() : QtFuture::makeReadyFuture();
}

bool DeviceProviderAirDevices::isDiscovering() const
{
    return _provider->isDiscovering();
}
bool DeviceProviderAirDevices::isAdvertising() const
{
    return _provider->isAdvertising();
}
bool DeviceProviderAirDevices::hasStagedGrab() const
{
    return _provider->outgoingAirToken().has_value();
}
bool DeviceProviderAirDevices::hasLiveOffer() const
{
    return _provider->activeIncomingAirSession().has_value();
}

std::optional<PortalTarget> DeviceProviderAirDevices::airTarget() const
{
    // A device counts as reachable only when it has a LAN IP and is not a Wi-Fi Direct link.
    const auto reachable = [](const NearbyDevice& d) { return d.hasLanIp() && !d.isWifiDirect(); };
    // Paired devices are searched first. Example: paired [A, not reachable] and nearby [B,
    // reachable] gives B; if A were reachable, A would win even though B comes earlier in the
    // nearby list.
    for (const auto& list : { _provider->pairedNearbyDevices(), _provider->nearbyDevices() })
        for (const NearbyDevice& d : list)
            if (reachable(d))
                return PortalTarget { d.ip(), d.port() };
    return std::nullopt;
}

QFuture<bool> DeviceProviderAirDevices::stageAirGrab(int fileCount, const QString& label, qint64 totalBytes)
{
    // The provider yields a token on success and nothing on refusal; only the token's presence is
    // passed on, as the port's true or false.
    return _provider->stageAirGrab(fileCount, label, totalBytes).then([](const std::optional<QString>& token) {
        return token.has_value();
    });
}
void DeviceProviderAirDevices::cancelAirGrab()
{
    (void)_provider->cancelAirGrab();
}
void DeviceProviderAirDevices::claimIncomingAirSession()
{
    (void)_provider->claimIncomingAirSession();
}
void DeviceProviderAirDevices::startActiveDiscovery()
{
    (void)_provider->startActiveDiscovery();
}

HomeFlowWiring::HomeFlowWiring(AirGestureFlow* air, IncomingPortalFlow* incoming, DeviceProvider* provider,
    AirGestureService* service, QObject* parent)
    : QObject(parent)
    , _service(service)
    , _provider(provider)
{
    if (provider) {
        // Mirrors the provider into both flows: advertising becomes the incoming flow's receive
        // mode, the live incoming session's preview name becomes its offer name (empty when there
        // is none), and the air flow is told to re-read its state and sync.
        const auto onChanged = [air, incoming, provider] {
            if (incoming) {
                incoming->setReceiveMode(provider->isAdvertising());
                const auto offer = provider->activeIncomingAirSession();
                incoming->setOfferName(offer ? offer->previewName() : QString());
            }
            if (air) {
                emit air->changed();
                air->sync();
            }
        };
        connect(provider, &DeviceProvider::changed, this, onChanged);
        // Run once now, so the flows start from the provider's current state instead of waiting
        // for its first change.
        onChanged();
        // Plain callbacks are not cut when a flow is destroyed, so they capture QPointers and skip
        // the call once the flow is gone.
        QPointer<IncomingPortalFlow> in(incoming);
        QPointer<AirGestureFlow> a(air);
        provider->onPortalEvent = [in](const QJsonObject& frame) {
            if (in)
                in->handlePortalEvent(frame.toVariantMap());
        };
        // The claimer reaches the air flow as the provider's device map, together with whether
        // that device is paired.
        provider->onAirGrabClaimed = [a, provider](const NearbyDevice& claimer, const QString&) {
            if (a)
                a->handleClaim(DeviceProvider::deviceToMap(claimer, provider->isDevicePaired(claimer.id())));
        };
    }
    if (air && incoming)
        connect(air, &AirGestureFlow::offerCaught, incoming, &IncomingPortalFlow::catchPulse);
    if (service && air) {
        connect(service, &AirGestureService::frameReceived, air, &AirGestureFlow::handleFrame);
        connect(service, &AirGestureService::frameError, air, &AirGestureFlow::handleFrameError);
        QPointer<AirGestureFlow> a(air);
        service->onExternalAirGrabCaptured = [a](const QString& path) {
            if (a)
                a->handleExternalCapture(path);
        };
        service->onBackgroundAirGrabChanged = [a](bool on) {
            if (a)
                a->setViewAndGrabActive(on);
        };
        // Without a live air flow, capture is never suppressed.
        service->shouldSuppressCapture = [a] { return a && a->shouldSuppressCapture(); };
        // Seeds the flow with the service's current background-grab state; the callback above
        // carries later changes.
        air->setViewAndGrabActive(service->backgroundAirGrab());
    }
}

HomeFlowWiring::~HomeFlowWiring()
{
    // The provider or the service may already be gone at shut-down; the QPointers are then null
    // and that side is skipped.
    if (_provider) {
        _provider->onPortalEvent = nullptr;
        _provider->onAirGrabClaimed = nullptr;
    }
    if (_service) {
        _service->onExternalAirGrabCaptured = nullptr;
        _service->onBackgroundAirGrabChanged = nullptr;
        _service->shouldSuppressCapture = nullptr;
    }
}

} // namespace flurbeam
