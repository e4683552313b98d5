#include "services/support/log_quote.h"

#include <algorithm>

namespace flurbeam {

namespace {

bool needsEscape(QChar c)
{
    const QChar::Category category = c.category();
    return category == QChar::Other_Control || category == QChar::Other_Format || category == QChar::Separator_Line
        || category == QChar::Separator_Paragraph;
}

} // namespace

QString logQuoted(const QString& text, int maxLength)
{
    QString out;
    const qsizetype keep = std::min<qsizetype>(text.size(), std::max(maxLength, 0));
    out.reserve(keep + 8);
    for (qsizetype i = 0; i < keep; ++i) {
        const QChar c = text.at(i);
        // A pair cut in half at the end would leave a lone surrogate.
        if (i == keep - 1 && keep < text.size() && c.isHighSurrogate())
            break;
        if (c == QLatin1Char('\\')) {
            out += QLatin1String("\\\\");
        } else if (c == QLatin1Char('\n')) {
            out += QLatin1String("\\n");
        } else if (c == QLatin1Char('\r')) {
            out += QLatin1String("\\r");
        } else if (c == QLatin1Char('\t')) {
            out += QLatin1String("\\t");
        } else if (needsEscape(c) && !c.isSurrogate()) {
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        } else {
            out += c;
        }
    }
    if (keep < text.size())
        out += QLatin1String("...");
    return out;
}

} // namespace flurbeam
