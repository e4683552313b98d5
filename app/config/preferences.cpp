#include "config/preferences.h"

namespace flurbeam {

std::unique_ptr<QSettings> Preferences::open()
{
    return std::make_unique<QSettings>(
        QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Flurbeam"), QStringLiteral("flurbeam"));
}

bool Preferences::commit(QSettings& settings)
{
    settings.sync();
    return settings.status() == QSettings::NoError;
}

} // namespace flurbeam
