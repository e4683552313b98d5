#pragma once

#include <QString>

namespace flurbeam {

// Keeps left-to-right fragments readable inside right-to-left text, and strips
// direction controls from names that come from peers.
class BidiHelper {
public:
    BidiHelper() = delete;

    // A non-empty text between U+2066 (left-to-right isolate) and U+2069.
    static QString isolate(const QString& text);

    // Removes U+200E, U+200F, U+202A..U+202E and U+2066..U+2069, then trims.
    static QString sanitizeFileName(const QString& text);
};

} // namespace flurbeam
