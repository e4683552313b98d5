#include "services/desktop/permission_service.h"

#include <QProcess>
#include <QString>
#include <QStringList>

namespace flurbeam {

bool PermissionService::requestAllPermissions()
{
    return true;
}

bool PermissionService::openSettings()
{
#ifdef Q_OS_WIN
    return QProcess::startDetached(QStringLiteral("explorer.exe"), { QStringLiteral("ms-settings:appsfeatures-app") });
#else
    // Linux desktops have no per-application settings page.
    return false;
#endif
}

} // namespace flurbeam
