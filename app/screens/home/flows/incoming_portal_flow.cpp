/*
 * Turns portal frames from a peer and a live air-grab offer into the incoming ghost card's state.
 * Frames go to the inputs object, and its change signal is passed on as this flow's own, while
 * receive mode and offer name are set from outside. A drag's file name outranks the offer name in
 * both title and penetration. A catch pulse shows full penetration and schedules a reset to 0 that
 * only applies if the generation is still the pulse's own.
 */
#include "incoming_portal_flow.h"

namespace flurbeam {

IncomingPortalFlow::IncomingPortalFlow(TimerSource* timers, QObject* parent)
    : QObject(parent)
    , _timers(timers ? timers : TimerSource::system())
{
    _inputs.setTimerSource(_timers);
    connect(&_inputs, &PortalGhostInputs::changed, this, &IncomingPortalFlow::changed);
}

void IncomingPortalFlow::setReceiveMode(bool on)
{
    if (on == _receiveMode)
        return;
    _receiveMode = on;
    emit changed();
}

void IncomingPortalFlow::setOfferName(const QString& name)
{
    if (name == _offerName)
        return;
    _offerName = name;
    emit changed();
}

QString IncomingPortalFlow::title() const
{
    return _inputs.fileName().isEmpty() ? _offerName : _inputs.fileName();
}

qreal IncomingPortalFlow::penetration() const
{
    if (!_inputs.fileName().isEmpty())
        return _inputs.penetration();
    return _offerName.isEmpty() ? 0 : kOfferPenetration;
}

void IncomingPortalFlow::handlePortalEvent(const QVariantMap& frame)
{
    if (frame.value(QStringLiteral("type")).toString() == QLatin1String("DRAG_DROP"))
        emit hapticRequested(QStringLiteral("heavy"));
    _inputs.handlePortalEvent(frame);
}

void IncomingPortalFlow::catchPulse()
{
    // The pulse takes a fresh generation, so only the reset scheduled with it can match.
    const int generation = _inputs.generation() + 1;
    _inputs.setGeneration(generation);
    _inputs.show(_inputs.fileName(), 1, _inputs.y());
    _catchTimer = _timers->singleShot(kCatchResetMs, [this, generation] {
        // If anything moved the generation during the 900 ms, for example a frame, the reset is
        // skipped and that newer state stays.
        if (_inputs.generation() == generation)
            _inputs.show(_inputs.fileName(), 0, _inputs.y());
    });
}

} // namespace flurbeam
