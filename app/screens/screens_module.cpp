// Makes the screens part of app.so: their QML types are registered and the
// icon font is loaded when the runner loads the module.
#include <QCoreApplication>
#include <QFontDatabase>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>

Q_IMPORT_QML_PLUGIN(Flurbeam_ScreensPlugin)

namespace {
void loadIconFont()
{
    if (QFontDatabase::addApplicationFont(QStringLiteral(":/flurbeam/fonts/MaterialIcons-Regular.ttf")) < 0) {
        std::printf("[Screens] icon font error: could not load MaterialIcons-Regular.ttf\n");
        std::fflush(stdout);
    }
}
} // namespace

Q_COREAPP_STARTUP_FUNCTION(loadIconFont)
