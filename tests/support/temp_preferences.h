#pragma once

// Points the per-user preference store at a fresh temporary folder, so no test
// reads or writes the real user's settings.
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>

namespace flurbeam::test {

class TempPreferences {
public:
    TempPreferences()
    {
        QStandardPaths::setTestModeEnabled(true);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, _dir.path());
    }
    QString path() const { return _dir.path(); }
    QString file() const { return _dir.path() + QStringLiteral("/Flurbeam/flurbeam.ini"); }
    // A plain file where the store's folder would go: nothing can be saved
    // afterwards, even by root.
    bool blockSaving() const
    {
        QFile blocker(_dir.path() + QStringLiteral("/Flurbeam"));
        return blocker.open(QIODevice::WriteOnly);
    }

private:
    QTemporaryDir _dir;
};

} // namespace flurbeam::test
