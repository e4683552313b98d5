/*
 * Static pass-throughs that let QML reach DesktopLauncher and PermissionService, each returning
 * the callee's result unchanged.
 */
#include "screens/shared/desktop_actions.h"

#include "services/desktop/permission_service.h"
#include "services/launcher/desktop_launcher.h"

#include <QUrl>

namespace flurbeam {

bool DesktopActions::wouldRun(const QString& path)
{
    return DesktopLauncher::fileWouldRunWhenOpened(path);
}
QString DesktopActions::runWarning(const QString& path)
{
    return DesktopLauncher::runWarning(path);
}
bool DesktopActions::openFile(const QString& path)
{
    return DesktopLauncher::instance()->openFile(path);
}
bool DesktopActions::showInFolder(const QString& path)
{
    return DesktopLauncher::instance()->showInFolder(path);
}
bool DesktopActions::openFolder(const QString& path)
{
    return DesktopLauncher::instance()->openFolder(path);
}
bool DesktopActions::openUrl(const QString& url)
{
    return DesktopLauncher::instance()->openUrl(QUrl(url));
}

bool DesktopActions::openAppSettings()
{
    // The network settings are tried only when the permission service could not open the
    // application's page.
    return PermissionService().openSettings() || DesktopLauncher::instance()->openNetworkSettings();
}

} // namespace flurbeam
