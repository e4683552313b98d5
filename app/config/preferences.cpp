/*
 * Opens the per-user INI store and writes single values with rollback: the earlier value is kept,
 * the new one written and synced, and a failed sync restores it before false is returned.
 */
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

bool Preferences::store(QSettings& settings, const QString& key, const QVariant& value)
{
    const QVariant before = settings.value(key);
    settings.setValue(key, value);
    if (commit(settings))
        return true;
    // A key that was absent before is removed rather than set to an invalid variant.
    if (before.isValid())
        settings.setValue(key, before);
    else
        settings.remove(key);
    settings.sync();
    return false;
}

bool Preferences::store(const QString& key, const QVariant& value)
{
    const auto settings = open();
    return store(*settings, key, value);
}

} // namespace flurbeam
