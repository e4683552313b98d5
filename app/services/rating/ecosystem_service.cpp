/*
 * Opens the companion app's store page through the desktop launcher, logging when it does not
 * open.
 */
#include "services/rating/ecosystem_service.h"

#include "services/launcher/desktop_launcher.h"
#include "services/rating/product_links.h"
#include "services/support/log_line.h"

#include <QUrl>

namespace flurbeam {

bool EcosystemService::openLumevraStore()
{
    if (DesktopLauncher::instance()->openUrl(QUrl(ProductLinks::lumevraStorePage)))
        return true;
    logLine(QStringLiteral("[EcosystemService] Error opening Lumevra in store: ") + ProductLinks::lumevraStorePage
        + QStringLiteral(" did not open"));
    return false;
}

} // namespace flurbeam
