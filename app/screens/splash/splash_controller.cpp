#include "screens/splash/splash_controller.h"

#include "services/desktop/permission_service.h"

#include <QFutureWatcher>
#include <QTimer>

namespace flurbeam {

std::function<QFuture<bool>()>& SplashController::permissionStep()
{
    static std::function<QFuture<bool>()> step
        = [] { return QtFuture::makeReadyFuture(PermissionService().requestAllPermissions()); };
    return step;
}

SplashController::SplashController(QObject* parent)
    : QObject(parent)
{
}

void SplashController::start()
{
    if (_started)
        return;
    _started = true;
    auto* watcher = new QFutureWatcher<bool>(this);
    connect(watcher, &QFutureWatcher<bool>::finished, this, [this, watcher] {
        watcher->deleteLater();
        _permissionDone = true;
        emit permissionDoneChanged();
        // Parented to this: a page removed before the end takes the timer along.
        QTimer::singleShot(delayMs(), this, &SplashController::finished);
    });
    watcher->setFuture(permissionStep() ? permissionStep()() : QtFuture::makeReadyFuture(true));
}

} // namespace flurbeam
