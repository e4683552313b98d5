// Makes the UI module part of app.so: its QML types and files are registered
// and the bundled fonts are loaded as soon as the runner loads the module.
#include "config/app_fonts.h"

#include <QCoreApplication>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Flurbeam_UiPlugin)

namespace {
void loadBundledFonts()
{
    flurbeam::AppFonts::loadBundled();
}
} // namespace

Q_COREAPP_STARTUP_FUNCTION(loadBundledFonts)
