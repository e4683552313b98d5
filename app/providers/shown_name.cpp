#include "providers/shown_name.h"

#include "services/support/bidi_helper.h"

namespace flurbeam {

QString shownPeerName(const QString& name, int maxLength)
{
    QString plain;
    plain.reserve(name.size());
    for (const QChar c : BidiHelper::sanitizeFileName(name)) {
        // Line breaks, tabs and the other C0/C1 controls would break a one-line label.
        if (c.category() == QChar::Other_Control)
            continue;
        plain.append(c);
    }
    plain = plain.trimmed();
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
