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
};

} // namespace flurbeam
