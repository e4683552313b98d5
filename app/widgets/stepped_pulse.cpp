/*
 * Drives an eased 0..1 pulse from a timer shared by all pulses with the same step length, not from
 * a per-frame animation. A file-local table keeps one StepClock per step length, parented to the
 * application. _attach connects a pulse to its clock and counts it in users; _detach disconnects
 * it and stops the clock when the last user leaves. On each tick _step reads the pulse's own
 * elapsed timer and maps it through valueAt (forth and back) or repeatingValueAt (forth only).
 * valueChanged is emitted only when the value moves. Period, easing and direction take effect on
 * the next tick, and a new step length moves the pulse to another clock.
 */
#include "widgets/stepped_pulse.h"

#include <QCoreApplication>
#include <QHash>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace flurbeam {

namespace {
// One timer per step length, running while any pulse uses it.
class StepClock : public QTimer {
public:
    explicit StepClock(int ms)
        : QTimer(QCoreApplication::instance())
    {
        // Precise: a coarse timer may slip a step by 5 %, which shows as a stutter.
        setTimerType(Qt::PreciseTimer);
        setInterval(ms);
    }
    int users = 0;
};

StepClock* stepClock(int ms)
{
    // A QPointer entry reads null once its clock has been deleted with the application, so the
    // next lookup builds a new clock instead of returning a dangling one.
    static QHash<int, QPointer<StepClock>> clocks;
    QPointer<StepClock>& clock = clocks[ms];
    if (!clock)
        clock = new StepClock(ms);
    return clock;
}
} // namespace

SteppedPulse::SteppedPulse(QObject* parent)
    : QObject(parent)
{
}

SteppedPulse::~SteppedPulse()
{
    _detach();
}

void SteppedPulse::_attach()
{
    StepClock* clock = stepClock(_stepMs);
    _stepClock = clock;
    connect(clock, &QTimer::timeout, this, &SteppedPulse::_step);
    // Only the first user starts the clock; later users join its running ticks, so pulses with the
    // same step length change on the same tick.
    if (clock->users++ == 0)
        clock->start();
}

void SteppedPulse::_detach()
{
    // The clock is gone with the application.
    auto* clock = static_cast<StepClock*>(_stepClock.data());
    // Cleared before anything else, so a second _detach (setRunning(false), then the destructor)
    // returns early and never counts users down twice.
    _stepClock = nullptr;
    if (!clock)
        return;
    disconnect(clock, nullptr, this, nullptr);
    if (--clock->users == 0)
        clock->stop();
}

qreal SteppedPulse::valueAt(qint64 elapsedMs, int periodMs, const QEasingCurve& curve)
{
    // A period of 0 or less is treated as 1 ms, so the modulo never divides by zero.
    const qint64 period = std::max(1, periodMs);
    // With period 1000, elapsed 1500 gives t 1500, on the way back: progress (2000 - 1500) / 1000
    // = 0.5; elapsed 2300 wraps to t 300, progress 0.3.
    const qint64 t = elapsedMs % (2 * period);
    const qreal progress = t < period ? qreal(t) / period : qreal(2 * period - t) / period;
    return curve.valueForProgress(progress);
}

qreal SteppedPulse::repeatingValueAt(qint64 elapsedMs, int periodMs, const QEasingCurve& curve)
{
    const qint64 period = std::max(1, periodMs);
    return curve.valueForProgress(qreal(elapsedMs % period) / period);
}

qreal SteppedPulse::_valueAt(qint64 elapsedMs) const
{
    return _reverses ? valueAt(elapsedMs, _periodMs, _curve) : repeatingValueAt(elapsedMs, _periodMs, _curve);
}

void SteppedPulse::setRunning(bool running)
{
    if (running == this->running())
        return;
    _running = running;
    if (running) {
        // Like an animation started anew: from the beginning of the curve.
        _clock.start();
        // Sets the value at progress 0 at once, so it is right before the first tick arrives one
        // step later.
        _setValue(_valueAt(0));
        _attach();
    } else {
        _detach();
    }
    emit runningChanged();
}

void SteppedPulse::setPeriodMs(int ms)
{
    if (ms == _periodMs || ms <= 0)
        return;
    _periodMs = ms;
    emit changed();
}

void SteppedPulse::setStepMs(int ms)
{
    if (ms == _stepMs || ms <= 0)
        return;
    // Detaching first releases the old clock's user count; attaching afterwards finds or creates
    // the clock for the new length.
    _detach();
    _stepMs = ms;
    if (_running)
        _attach();
    emit changed();
}

void SteppedPulse::setEasing(int type)
{
    if (type == int(_curve.type()) || type < 0 || type >= QEasingCurve::NCurveTypes)
        return;
    _curve.setType(QEasingCurve::Type(type));
    emit changed();
}

void SteppedPulse::setReverses(bool reverses)
{
    if (reverses == _reverses)
        return;
    _reverses = reverses;
    emit changed();
}

void SteppedPulse::_step()
{
    _setValue(_valueAt(_clock.elapsed()));
}

void SteppedPulse::_setValue(qreal v)
{
    // Adding 1 to both sides lets qFuzzyCompare handle values at or near 0, where a direct
    // comparison of the bare values fails.
    if (qFuzzyCompare(1 + v, 1 + _value))
        return;
    _value = v;
    emit valueChanged();
}

} // namespace flurbeam
