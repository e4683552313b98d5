/*
 * Gives QML screens one object for the app state's providers, navigation, snack bars, the rating
 * prompt and the store link, all gated by a process-wide enabled flag. Every accessor resolves the
 * app state again through appState, which prefers the engine's AppState singleton and falls back
 * to the process-wide instance. TransferProviderSource adapts a TransferProvider to
 * TransferBatchSource; each of its calls does nothing or returns an empty value when the provider
 * is null.
 */
#include "screens/shared/screen_services.h"

#include "providers/transfer_provider.h"
#include "root/flurbeam_app_state.h"
#include "services/rating/ecosystem_service.h"
#include "widgets/sheets/rating_prompt.h"
#include "widgets/snack_bar_queue.h"

namespace flurbeam {

namespace {
bool& servicesEnabled()
{
    // A function-local static shared by every ScreenServices; when off, accessors return null or
    // empty values and actions do nothing.
    static bool on = true;
    return on;
}
} // namespace

TransferProviderSource::TransferProviderSource(TransferProvider* provider, QObject* parent)
    : TransferBatchSource(parent)
    , _provider(provider)
{
    // The provider's changed signal is forwarded as the source's own changed.
    if (_provider)
        connect(_provider, &TransferProvider::changed, this, &TransferBatchSource::changed);
}

QList<FileTransfer> TransferProviderSource::batchTransfers() const
{
    return _provider ? _provider->currentBatchTransfers() : QList<FileTransfer> {};
}

int TransferProviderSource::batchSize() const
{
    return _provider ? _provider->currentBatchSize() : 0;
}

bool TransferProviderSource::isIncomingBatch() const
{
    return _provider && _provider->isIncomingBatch();
}

QString TransferProviderSource::peerName() const
{
    // A missing peer name becomes an empty string.
    return _provider ? _provider->peerName().value_or(QString()) : QString();
}

QStringList TransferProviderSource::batchPeers() const
{
    return _provider ? _provider->currentBatchPeers() : QStringList {};
}

std::optional<double> TransferProviderSource::batchSpeed() const
{
    // No provider gives nullopt rather than zero, so "no source" stays apart from a speed of zero.
    return _provider ? std::optional<double>(_provider->currentBatchSpeed()) : std::nullopt;
}

void TransferProviderSource::togglePauseAll()
{
    if (_provider)
        _provider->togglePauseAll();
}

void TransferProviderSource::cancelAll()
{
    if (_provider)
        _provider->cancelAll();
}

void TransferProviderSource::togglePauseFile(const QString& fileId)
{
    if (_provider)
        _provider->togglePauseFile(fileId);
}

void TransferProviderSource::cancelFile(const QString& fileId)
{
    if (_provider)
        _provider->cancelFile(fileId);
}

void TransferProviderSource::closeSession()
{
    if (_provider)
        _provider->closeSession();
}

void TransferProviderSource::setTransferScreenVisible(bool visible)
{
    if (_provider)
        _provider->setTransferScreenVisible(visible);
}

ScreenServices::ScreenServices(QQmlEngine* engine)
    : QObject(nullptr)
    , _engine(engine)
{
    // Connected to the process-wide instance at construction, not to the engine's singleton that
    // appState may return.
    if (FlurbeamAppState* state = FlurbeamAppState::instance())
        connect(state, &FlurbeamAppState::launchFilesHandedOver, this, &ScreenServices::launchFilesHandedOver);
}

QVariantMap ScreenServices::takeHandedOverFiles()
{
    return servicesEnabled() && appState() ? appState()->takeHandedOverFiles() : QVariantMap {};
}

FlurbeamAppState* ScreenServices::appState() const
{
    // The instance QML made for this engine: the one the root view navigates with.
    static const int typeId = qmlTypeId("Flurbeam.App", 1, 0, "AppState");
    // A negative id means the type is not registered; then the process-wide instance is used.
    if (_engine && typeId >= 0)
        if (auto* state = _engine->singletonInstance<FlurbeamAppState*>(typeId))
            return state;
    return FlurbeamAppState::instance();
}

void ScreenServices::setEnabled(bool on)
{
    servicesEnabled() = on;
}
bool ScreenServices::enabled() const
{
    return servicesEnabled();
}

TransferBatchSource* ScreenServices::transferSource()
{
    if (!servicesEnabled() || !appState())
        return nullptr;
    // Made once and parented to this; it keeps the provider appState gave on that first call.
    if (!_source)
        _source = new TransferProviderSource(appState()->transferProvider(), this);
    return _source;
}

QObject* ScreenServices::deviceProvider()
{
    return servicesEnabled() && appState() ? appState()->deviceProvider() : nullptr;
}

QObject* ScreenServices::transferProvider()
{
    return servicesEnabled() && appState() ? appState()->transferProvider() : nullptr;
}

QObject* ScreenServices::localeProvider()
{
    return servicesEnabled() && appState() ? appState()->localeProvider() : nullptr;
}

QObject* ScreenServices::airGestureService()
{
    return servicesEnabled() && appState() ? appState()->airGestureService() : nullptr;
}

void ScreenServices::pushRoute(const QString& name)
{
    if (servicesEnabled() && appState())
        appState()->pushRoute(name);
}

void ScreenServices::replaceRoute(const QString& name)
{
    if (servicesEnabled() && appState())
        appState()->replaceRoute(name);
}

void ScreenServices::showSnackBar(const QString& text, int durationMs, const QString& kind)
{
    // The queue is a shared instance, so the bar shows whichever screen asks.
    if (servicesEnabled())
        SnackBarQueue::instance()->show(text, durationMs, kind);
}

void ScreenServices::recordSuccessfulTransfer(QQuickItem* screen)
{
    // The screen item is passed on so the prompt can be shown over it.
    if (servicesEnabled())
        RatingPrompt::instance()->recordSuccessfulTransfer(screen);
}

void ScreenServices::showRateDialog(QQuickItem* context)
{
    if (servicesEnabled())
        RatingPrompt::instance()->show(context);
}

void ScreenServices::openCompanionStore()
{
    if (servicesEnabled())
        EcosystemService::openLumevraStore();
}

} // namespace flurbeam
