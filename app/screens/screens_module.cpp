// Makes the screens part of app.so: their QML types are registered and the
// icon font is loaded when the runner loads the module.
#include "engine/logger.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Flurbeam_ScreensPlugin)

// The font resource may not be registered yet when the module's start-up
// routine runs (static initialisation order); registering twice is harmless.
static void initIconFontResource()
{
    Q_INIT_RESOURCE(flurbeam_icon_font);
}

namespace {
const flurbeam::Logger log("Screens");

void loadIconFont()
{
    initIconFontResource();
    if (QFontDatabase::addApplicationFont(QStringLiteral(":/flurbeam/fonts/MaterialIcons-Regular.ttf")) < 0)
        log.error(QStringLiteral("icon font"), QStringLiteral("could not load MaterialIcons-Regular.ttf"));
}
} // namespace

Q_COREAPP_STARTUP_FUNCTION(loadIconFont)
