#include "widgets/stepped_pulse.h"

#include <algorithm>

namespace flurbeam {

SteppedPulse::SteppedPulse(QObject* parent)
    : QObject(parent)
{
    // Precise: a coarse timer may slip a step by 5 %, which shows as a stutter.
    _timer.setTimerType(Qt::PreciseTimer);
    _timer.setInterval(_stepMs);
    connect(&_timer, &QTimer::timeout, this, &SteppedPulse::_step);
}

qreal SteppedPulse::valueAt(qint64 elapsedMs, int periodMs, const QEasingCurve& curve)
{
    const qint64 period = std::max(1, periodMs);
    const qint64 t = elapsedMs % (2 * period);
    const qreal progress = t < period ? qreal(t) / period : qreal(2 * period - t) / period;
    return curve.valueForProgress(progress);
}

void SteppedPulse::setRunning(bool running)
{
    if (running == this->running())
        return;
    if (running) {
        // Like an animation started anew: from the beginning of the curve.
        _clock.start();
        _setValue(valueAt(0, _periodMs, _curve));
        _timer.start();
    } else {
        _timer.stop();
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
    _stepMs = ms;
    _timer.setInterval(ms);
    emit changed();
}

void SteppedPulse::setEasing(int type)
{
    if (type == int(_curve.type()) || type < 0 || type >= QEasingCurve::NCurveTypes)
        return;
    _curve.setType(QEasingCurve::Type(type));
    emit changed();
}

void SteppedPulse::_step()
{
    _setValue(valueAt(_clock.elapsed(), _periodMs, _curve));
}

void SteppedPulse::_setValue(qreal v)
{
    if (qFuzzyCompare(1 + v, 1 + _value))
        return;
    _value = v;
    emit valueChanged();
}

} // namespace flurbeam
