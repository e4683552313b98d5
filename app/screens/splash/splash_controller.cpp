/*
 * Drives the splash page's wait. start() hands the permission step's future to a watcher; when it
 * finishes, start() sets permissionDone and arms a delayMs() timer whose end emits finished().
 */
#include "screens/splash/splash_controller.h"

#include "services/desktop/permission_service.h"

#include <QFutureWatcher>

namespace flurbeam {

std::function<QFuture<bool>()>& SplashController::permissionStep()
{
    static std::function<QFuture<bool>()> step
        = [] { return QtFuture::makeReadyFuture(PermissionService().requestAllPermissions()); };
    return step;
}

TimerSource*& SplashController::timerSource()
{
    static TimerSource* source = TimerSource::system();
    return source;
}

SplashController::SplashController(QObject* parent)
    : QObject(parent)
{
}

void SplashController::start()
{
    // Later calls do nothing, so finished() comes only once however often QML calls start().
    if (_started)
        return;
    _started = true;
    auto* watcher = new QFutureWatcher<bool>(this);
    connect(watcher, &QFutureWatcher<bool>::finished, this, [this, watcher] {
        watcher->deleteLater();
        _permissionDone = true;
        emit permissionDoneChanged();
        // Held by this: a page removed before the end takes the wait along.
        _delay = timerSource()->singleShot(delayMs(), [this] { emit finished(); });
    });
    // An empty permissionStep() counts as a step that is already done.
    watcher->setFuture(permissionStep() ? permissionStep()() : QtFuture::makeReadyFuture(true));
}

} // namespace flurbeam
