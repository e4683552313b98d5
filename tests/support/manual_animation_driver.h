#pragma once

// An animation clock that moves only when the test says so: while one of these
// lives, every Qt and QML animation of the process advances by advance(ms)
// alone, so a test samples an animation at exact times instead of sleeping.
// Qt Quick must use its basic render loop (QSG_RENDER_LOOP=basic), whose
// animations run on this clock.
#include <QAnimationDriver>
#include <QCoreApplication>

#include <algorithm>

namespace flurbeam::test {

class ManualAnimationDriver : public QAnimationDriver {
public:
    ManualAnimationDriver() { install(); }
    ~ManualAnimationDriver() override { uninstall(); }

    // Qt's animation timer restarts its count whenever its driver starts
    // again, so the driver reports the time since its own start.
    qint64 elapsed() const override { return _now - _startedAt; }
    qint64 now() const { return _now; }

    // Moves the clock `ms` on in frames of `frameMs`, running the animations
    // and the events they cause after each frame.
    void advance(qint64 ms, qint64 frameMs = 16)
    {
        const qint64 end = _now + ms;
        do {
            _now = std::min(end, _now + frameMs);
            if (isRunning())
                advanceAnimation();
            QCoreApplication::processEvents();
        } while (_now < end);
    }
    // Advances frame by frame until `done` holds, at most `limitMs`; true when it held.
    template <typename Done> bool advanceUntil(Done done, qint64 limitMs = 10000, qint64 frameMs = 16)
    {
        const qint64 end = _now + limitMs;
        while (!done()) {
            if (_now >= end)
                return false;
            advance(frameMs, frameMs);
        }
        return true;
    }

protected:
    void start() override
    {
        _startedAt = _now;
        QAnimationDriver::start();
    }

private:
    void advance() override { }
    qint64 _now = 0;
    qint64 _startedAt = 0;
};

} // namespace flurbeam::test
