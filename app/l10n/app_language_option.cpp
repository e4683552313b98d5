/*
 * Holds the fixed list of language choices, built once on first call, and wraps each entry as a
 * gadget QVariant so QML can read the list.
 */
#include "l10n/app_language_option.h"

namespace flurbeam {

const QList<AppLanguageOption>& AppLanguageOption::all()
{
    // Each row gives code, native name and English name; "system" comes first and is not a
    // language code.
    static const QList<AppLanguageOption> options {
        { QStringLiteral("system"), QStringLiteral("System Default"), QStringLiteral("System Default") },
        { QStringLiteral("en"), QStringLiteral("English"), QStringLiteral("English") },
        { QStringLiteral("fr"), QStringLiteral("Français"), QStringLiteral("French") },
        { QStringLiteral("ar"), QStringLiteral("العربية"), QStringLiteral("Arabic") },
        { QStringLiteral("es"), QStringLiteral("Español"), QStringLiteral("Spanish") },
    };
    return options;
}

QVariantList AppLanguageOption::allAsVariants()
{
    QVariantList list;
    for (const auto& o : all())
        list.append(QVariant::fromValue(o));
    return list;
}

} // namespace flurbeam
