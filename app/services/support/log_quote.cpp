#include "services/support/log_quote.h"

#include <algorithm>

namespace flurbeam {

namespace {

bool needsEscape(char32_t c)
{
    const QChar::Category category = QChar::category(c);
    return category == QChar::Other_Control || category == QChar::Other_Format || category == QChar::Separator_Line
        || category == QChar::Separator_Paragraph;
}

} // namespace

QString logQuoted(const QString& text, int maxLength)
{
    QString out;
    // A negative maxLength counts as zero, so a non-empty text comes back as just "..." and an
    // empty one as "".
    const qsizetype keep = std::min<qsizetype>(text.size(), std::max(maxLength, 0));
    out.reserve(keep + 8);
    for (qsizetype i = 0; i < keep; ++i) {
        const QChar c = text.at(i);
        // Characters beyond the first plane (tag characters among them) are
        // judged whole, not by their halves.
        char32_t code = c.unicode();
        // Looks past keep on purpose, so a pair that straddles the cut is still seen as a pair and
        // can be dropped whole.
        const bool pair = c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        if (pair) {
            // A pair cut in half at the end would leave a lone surrogate.
            if (i + 1 >= keep)
                break;
            // Escapes are judged on the whole code point: a tag character at U+E0001 becomes
            // "\U000e0001", with lowercase hex from arg base 16.
            code = QChar::surrogateToUcs4(c, text.at(i + 1));
        }
        if (c == QLatin1Char('\\')) {
            out += QLatin1String("\\\\");
        } else if (c == QLatin1Char('\n')) {
            out += QLatin1String("\\n");
        } else if (c == QLatin1Char('\r')) {
            out += QLatin1String("\\r");
        } else if (c == QLatin1Char('\t')) {
            out += QLatin1String("\\t");
        } else if (needsEscape(code)) {
            if (code > 0xFFFF)
                out += QStringLiteral("\\U%1").arg(uint(code), 8, 16, QLatin1Char('0'));
            else
                out += QStringLiteral("\\u%1").arg(uint(code), 4, 16, QLatin1Char('0'));
        } else if (pair) {
            out += c;
            out += text.at(i + 1);
        } else {
            out += c;
        }
        // Skips the low half, which was already written or escaped together with the high half.
        if (pair)
            ++i;
    }
    // Also covers a pair dropped at the cut, since keep is then below the size.
    if (keep < text.size())
        out += QLatin1String("...");
    return out;
}

} // namespace flurbeam
