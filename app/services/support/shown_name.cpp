#include "services/support/shown_name.h"

#include "text/bidi_helper.h"

namespace flurbeam {

QString plainPeerName(const QString& name)
{
    QString plain;
    plain.reserve(name.size());
    for (const QChar c : BidiHelper::sanitizeFileName(name)) {
        // Line breaks, tabs and the other C0/C1 controls would break a one-line
        // label; so would the line and paragraph separators. U+061C steers
        // direction like the marks the sanitiser drops.
        const QChar::Category category = c.category();
        if (category == QChar::Other_Control || category == QChar::Separator_Line
            || category == QChar::Separator_Paragraph || c.unicode() == 0x061C)
            continue;
        plain.append(c);
    }
    return plain.trimmed();
}

QString shownPeerName(const QString& name, int maxLength)
{
    QString plain = plainPeerName(name);
    if (plain.size() > maxLength) {
        // Never cut a surrogate pair in half.
        int keep = maxLength - 1;
        if (keep > 0 && plain.at(keep - 1).isHighSurrogate())
            --keep;
        plain = plain.left(keep) + QChar(0x2026);
    }
    return BidiHelper::isolate(plain);
}

} // namespace flurbeam
