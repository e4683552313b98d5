#include "config/app_fonts.h"
#include "engine/logger.h"

#include <QDir>
#include <QFontDatabase>

#include <cstdio>

// The font resource may not be registered yet when the module's start-up
// routine runs (static initialisation order); registering twice is harmless.
static void initFontResource()
{
    Q_INIT_RESOURCE(flurbeam_fonts);
}

namespace flurbeam {

QStringList AppFonts::loadBundled()
{
    static QStringList families = [] {
        initFontResource();
        QStringList loaded;
        const QDir dir(QStringLiteral(":/flurbeam/fonts"));
        for (const QString& name : dir.entryList({ QStringLiteral("*.ttf") }, QDir::Files, QDir::Name)) {
            const int id = QFontDatabase::addApplicationFont(dir.filePath(name));
            if (id < 0) {
                Logger("AppFonts")(QStringLiteral("Cannot load font: ") + name);
                continue;
            }
            for (const QString& f : QFontDatabase::applicationFontFamilies(id))
                if (!loaded.contains(f))
                    loaded << f;
        }
        return loaded;
    }();
    return families;
}

} // namespace flurbeam
