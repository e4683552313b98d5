// Makes the screens part of app.so: their QML types are registered and the
// icon font is loaded when the runner loads the module.
#include <QCoreApplication>
#include <QFontDatabase>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>

Q_IMPORT_QML_PLUGIN(Flurbeam_ScreensPlugin)

// The font resource may not be registered yet when the module's start-up
// routine runs (static initialisation order); registering twice is harmless.
static void initIconFontResource()
{
    Q_INIT_RESOURCE(flurbeam_icon_font);
}

namespace {
void loadIconFont()
{
    initIconFontResource();
    if (QFontDatabase::addApplicationFont(QStringLiteral(":/flurbeam/fonts/MaterialIcons-Regular.ttf")) < 0) {
        std::printf("[Screens] icon font error: could not load MaterialIcons-Regular.ttf\n");
        std::fflush(stdout);
    }
}
} // namespace

Q_COREAPP_STARTUP_FUNCTION(loadIconFont)
