/*
 * Wraps text in a left-to-right isolate, and strips marks, embeddings, overrides and isolates by
 * comparing each UTF-16 unit against fixed ranges.
 */
#include "text/bidi_helper.h"

namespace flurbeam {

namespace {
bool isDirectionControl(char16_t c)
{
    return c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}
} // namespace

QString BidiHelper::isolate(const QString& text)
{
    // An empty text gets no bare isolate pair.
    if (text.isEmpty())
        return text;
    return QChar(0x2066) + text + QChar(0x2069);
}

QString BidiHelper::sanitizeFileName(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (!isDirectionControl(c.unicode()))
            out.append(c);
    }
    // Trimming happens after removal, so spaces that stood behind a mark are trimmed too.
    return out.trimmed();
}

} // namespace flurbeam
