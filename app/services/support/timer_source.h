#pragma once

#include <QDateTime>

#include <functional>
#include <memory>

namespace flurbeam {

// One running timer; destroying it (or cancel()) stops it for good.
class ScheduledTimer {
public:
    virtual ~ScheduledTimer() = default;
    virtual void cancel() = 0;
    virtual bool isActive() const = 0;
};

// The clock and timers of the services whose rules are timings (discovery
// pace, pings, expiries). The system source uses QTimer and the wall clock;
// tests hand in a fake one that they advance by hand.
class TimerSource {
public:
    virtual ~TimerSource() = default;
    virtual QDateTime now() const = 0;
    // A one-shot or periodic timer on the caller's event loop.
    virtual std::unique_ptr<ScheduledTimer> start(int intervalMs, bool periodic, std::function<void()> callback) = 0;

    std::unique_ptr<ScheduledTimer> singleShot(int ms, std::function<void()> callback)
    {
        return start(ms, false, std::move(callback));
    }
    std::unique_ptr<ScheduledTimer> periodic(int ms, std::function<void()> callback)
    {
        return start(ms, true, std::move(callback));
    }

    static TimerSource* system();
};

// Whole seconds from `from` to `to`, rounded down.
inline qint64 wholeSecondsBetween(const QDateTime& from, const QDateTime& to)
{
    const qint64 ms = from.msecsTo(to);
    return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

} // namespace flurbeam
