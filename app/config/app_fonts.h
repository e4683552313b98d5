#pragma once

#include <QStringList>

namespace flurbeam {

// Outfit and Cairo, compiled into the module; nothing is fetched at run time.
class AppFonts {
public:
    // Registers the bundled fonts with the font database once; returns the
    // families that were registered.
    static QStringList loadBundled();
};

} // namespace flurbeam
