/*
 * Supplies the wall clock and Qt-driven timers behind TimerSource. start wraps each request in a
 * QtScheduledTimer that owns a precise QTimer firing the callback once or repeatedly. Destroying
 * that handle stops and disconnects the timer and schedules its deletion. system hands out one
 * shared instance.
 */
#include "services/support/timer_source.h"

#include <QTimer>

namespace flurbeam {

namespace {

class QtScheduledTimer final : public ScheduledTimer {
public:
    QtScheduledTimer(int ms, bool periodic, std::function<void()> callback)
        : _timer(new QTimer)
    {
        _timer->setSingleShot(!periodic);
        _timer->setInterval(ms);
        // Asks Qt to keep millisecond accuracy instead of grouping the timer with coarse ones.
        _timer->setTimerType(Qt::PreciseTimer);
        // The callback may destroy this object from inside the timeout, so
        // the lambda owns its own copy and the QTimer goes by deleteLater.
        QObject::connect(_timer, &QTimer::timeout, [callback = std::move(callback)] {
            // An empty std::function is accepted and simply does nothing on timeout.
            if (callback)
                callback();
        });
        _timer->start();
    }
    ~QtScheduledTimer() override
    {
        _timer->stop();
        _timer->disconnect();
        _timer->deleteLater();
    }
    // Nothing in this interface restarts the timer after it is stopped.
    void cancel() override { _timer->stop(); }
    bool isActive() const override { return _timer->isActive(); }

private:
    QTimer* _timer;
};

class SystemTimerSource final : public TimerSource {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    std::unique_ptr<ScheduledTimer> start(int ms, bool periodic, std::function<void()> callback) override
    {
        return std::make_unique<QtScheduledTimer>(ms, periodic, std::move(callback));
    }
};

} // namespace

TimerSource* TimerSource::system()
{
    // Created on the first call and kept until the program exits.
    static SystemTimerSource source;
    return &source;
}

} // namespace flurbeam
