#pragma once

#include <QString>

namespace flurbeam {

// A folder only this user can read: screenshots and the gesture log live in
// one, never in the shared temporary folder.
class PrivateFolder {
public:
    // Creates the folder (mode 0700) if missing, else narrows it to 0700.
    // Refuses (false, with the reason) a path that is a symbolic link, not a
    // folder, or owned by another user. Parents are created as usual.
    static bool ensure(const QString& path, QString* error = nullptr);
    // "flurbeam" in the user's cache folder ($XDG_CACHE_HOME, ~/.cache).
    static QString cacheRoot();
};

} // namespace flurbeam
