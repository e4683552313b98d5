#pragma once

#include <QFuture>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <functional>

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

signals:
    void permissionDoneChanged();
    void finished();

private:
    bool _started = false;
    bool _permissionDone = false;
};

} // namespace flurbeam
