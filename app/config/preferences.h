#pragma once

#include <QSettings>

#include <memory>

namespace flurbeam {

// The per-user preference store. Every reader and writer opens it through here,
// so they all see the same file (on Linux $XDG_CONFIG_HOME/Flurbeam/flurbeam.conf).
class Preferences {
public:
    static std::unique_ptr<QSettings> open();
    // Flushes and reports whether the store could be written.
    static bool commit(QSettings& settings);
    // Writes one value and saves it. The process keeps one cache of the store
    // for all its readers and writers, and a value that could not be saved
    // would stay in it and go out with the next save that succeeds: a refused
    // value is taken back there, so that readers and later saves see what the
    // store holds.
    static bool store(QSettings& settings, const QString& key, const QVariant& value);
    static bool store(const QString& key, const QVariant& value);
};

} // namespace flurbeam
