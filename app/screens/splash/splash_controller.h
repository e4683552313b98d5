#pragma once

#include "services/support/timer_source.h"

#include <QFuture>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

namespace flurbeam {

// The splash page's wait: the permission step, then 500 ms, then finished().
// Nothing happens once the page (and with it this object) is gone.
class SplashController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool permissionDone READ permissionDone NOTIFY permissionDoneChanged)
    Q_PROPERTY(int delayMs READ delayMs CONSTANT)
public:
    explicit SplashController(QObject* parent = nullptr);

    bool permissionDone() const { return _permissionDone; }
    int delayMs() const { return 500; }
    Q_INVOKABLE void start();

    // The permission step; its answer is not looked at. By default the
    // permission service's, which asks for nothing here.
    static std::function<QFuture<bool>()>& permissionStep();
    // The clock of the wait after the step; the system's unless a test sets one.
    static TimerSource*& timerSource();

signals:
    void permissionDoneChanged();
    void finished();

private:
    bool _started = false;
    bool _permissionDone = false;
    std::unique_ptr<ScheduledTimer> _delay; // goes with this object, and the wait with it
};

} // namespace flurbeam
