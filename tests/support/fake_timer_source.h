/*
 * Implements TimerSource with a clock that is a fixed start time plus a millisecond counter, which
 * only advance() moves. Each started timer is an Entry shared between the source's list and the
 * Handle returned to the caller; cancelling or destroying the Handle marks the Entry inactive, and
 * advance() prunes inactive entries after each firing. advance() repeatedly picks the earliest due
 * active entry, breaking ties by start order, sets the clock to its due time, reschedules or
 * deactivates it, runs its callback and drains the Qt event queue.
 */
#pragma once

// A clock and timers that move only when the test says so.
#include "services/support/timer_source.h"

#include <QCoreApplication>
#include <QDateTime>

#include <algorithm>
#include <memory>
#include <vector>

namespace flurbeam::test {

class FakeTimerSource : public flurbeam::TimerSource {
public:
    explicit FakeTimerSource(QDateTime start = QDateTime::currentDateTime())
        : _start(std::move(start))
    {
    }

    QDateTime now() const override { return _start.addMSecs(_elapsed); }
    qint64 elapsedMs() const { return _elapsed; }

    std::unique_ptr<flurbeam::ScheduledTimer> start(int ms, bool periodic, std::function<void()> callback) override
    {
        auto e = std::make_shared<Entry>();
        // A negative delay fires at the current time; the interval is at least 1, so start(0,
        // true) fires at 0, 1, 2 and so on rather than looping in place.
        e->due = _elapsed + std::max(ms, 0);
        e->interval = std::max(ms, 1);
        e->periodic = periodic;
        e->callback = std::move(callback);
        e->seq = _nextSeq++;
        _entries.push_back(e);
        return std::make_unique<Handle>(e);
    }

    // Moves the clock forward, firing every timer that falls due on the way,
    // in time order, and lets queued work run after each.
    void advance(qint64 ms)
    {
        const qint64 target = _elapsed + ms;
        for (;;) {
            std::shared_ptr<Entry> next;
            // A linear scan over all entries; seq breaks ties, so two timers due at the same
            // moment fire in the order they were started.
            for (const auto& e : _entries) {
                if (e->active && e->due <= target
                    && (!next || e->due < next->due || (e->due == next->due && e->seq < next->seq)))
                    next = e;
            }
            if (!next)
                break;
            // max keeps the clock from going backwards.
            _elapsed = std::max(_elapsed, next->due);
            // The entry is rescheduled or deactivated before its callback runs, so the callback
            // can cancel it; a periodic timer due at 100 with interval 50 fires again at 150
            // within the same advance when the target reaches 150.
            if (next->periodic)
                next->due += next->interval;
            else
                next->active = false;
            auto callback = next->callback;
            if (callback)
                callback();
            drain();
            // Entries cancelled by the callback, and finished one-shots, are removed here.
            std::erase_if(_entries, [](const auto& e) { return !e->active; });
        }
        // The clock ends at the target even when no timer fell due on the way.
        _elapsed = target;
        drain();
    }

    // Timers still armed, with their period (0 for one-shots).
    int activeCount() const
    {
        return int(std::count_if(_entries.begin(), _entries.end(), [](const auto& e) { return e->active; }));
    }
    std::vector<int> activePeriods() const
    {
        std::vector<int> out;
        for (const auto& e : _entries)
            if (e->active && e->periodic)
                out.push_back(e->interval);
        // Sorted, so tests can compare periods without depending on start order.
        std::sort(out.begin(), out.end());
        return out;
    }

    static void drain()
    {
        // Several rounds, so that events posted while handling earlier events also run.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

private:
    struct Entry {
        qint64 due = 0;
        int interval = 1;
        bool periodic = false;
        bool active = true;
        quint64 seq = 0;
        std::function<void()> callback;
    };
    class Handle final : public flurbeam::ScheduledTimer {
    public:
        explicit Handle(std::shared_ptr<Entry> e)
            : _e(std::move(e))
        {
        }
        // Destroying the handle disarms the timer; the Entry itself lives on while the source's
        // list still holds it.
        ~Handle() override { _e->active = false; }
        void cancel() override { _e->active = false; }
        bool isActive() const override { return _e->active; }

    private:
        std::shared_ptr<Entry> _e;
    };

    QDateTime _start;
    qint64 _elapsed = 0;
    quint64 _nextSeq = 0;
    std::vector<std::shared_ptr<Entry>> _entries;
};

} // namespace flurbeam::test
