/*
 * Maps locale tags to one of four language tables and serves their texts, falling back to English.
 * The four tables are process-lifetime statics. canonicalLanguage reduces a tag to a language
 * code, and resolveLanguage and lookupAppLocalizations pick a supported table from it. text()
 * looks a key up in the table's hash and otherwise asks the English instance. Plural texts live in
 * rows named key plus a form suffix; cldrPluralForm picks the form, and homeFilesCount tries exact
 * forms before the category.
 */
#include "l10n/app_localizations.h"

#include "l10n/app_localizations_ar.h"
#include "l10n/app_localizations_en.h"
#include "l10n/app_localizations_es.h"
#include "l10n/app_localizations_fr.h"
#include "services/support/log_line.h"
#include "services/support/shown_name.h"

#include <QLocale>
#include <QRegularExpression>

namespace flurbeam {

const QStringList& AppLocalizations::supportedLanguages()
{
    static const QStringList codes { QStringLiteral("ar"), QStringLiteral("en"), QStringLiteral("es"),
        QStringLiteral("fr") };
    return codes;
}

QString AppLocalizations::canonicalLanguage(const QString& tag)
{
    const QString trimmed = tag.trimmed();
    if (trimmed.isEmpty())
        return {};
    // QLocale knows the deprecated codes ("iw", "in", "ji") and maps them.
    const QLocale locale(trimmed);
    if (locale.language() == QLocale::C || locale.language() == QLocale::AnyLanguage) {
        // Unknown to QLocale: keep the tag's own language subtag.
        const QString subtag = trimmed.section(QRegularExpression(QStringLiteral("[-_.@]")), 0, 0).toLower();
        return subtag == QLatin1String("c") ? QString() : subtag;
    }
    return QLocale::languageToCode(locale.language());
}

QString AppLocalizations::resolveLanguage(const QString& tag)
{
    const QString code = canonicalLanguage(tag);
    return supportedLanguages().contains(code) ? code : QStringLiteral("en");
}

AppLocalizations* AppLocalizations::lookupAppLocalizations(const QString& languageCode)
{
    static AppLocalizationsEn en;
    static AppLocalizationsFr fr;
    static AppLocalizationsEs es;
    static AppLocalizationsAr ar;
    const QString code = canonicalLanguage(languageCode);
    if (code == QLatin1String("en"))
        return &en;
    if (code == QLatin1String("fr"))
        return &fr;
    if (code == QLatin1String("es"))
        return &es;
    if (code == QLatin1String("ar"))
        return &ar;
    logLine(QStringLiteral("[AppLocalizations] Unsupported language: ") + languageCode);
    return &en;
}

AppLocalizations::PluralForm AppLocalizations::cldrPluralForm(const QString& localeName, qint64 count)
{
    // The magnitude is taken in unsigned arithmetic so the most negative qint64 does not overflow;
    // for example, -3 gives 3.
    const quint64 n = count < 0 ? quint64(0) - quint64(count) : quint64(count);
    if (localeName == QLatin1String("ar")) {
        if (n == 0)
            return PluralForm::Zero;
        if (n == 1)
            return PluralForm::One;
        if (n == 2)
            return PluralForm::Two;
        // For Arabic, 103 has last two digits 3 and is Few, 111 gives 11 and is Many, and 100 and
        // 102 fall to Other.
        const quint64 last2 = n % 100;
        if (last2 >= 3 && last2 <= 10)
            return PluralForm::Few;
        if (last2 >= 11)
            return PluralForm::Many;
        return PluralForm::Other;
    }
    if (localeName == QLatin1String("fr")) {
        // French counts 0 and 1 as One; other multiples of a million, such as 2000000, are Many.
        if (n <= 1)
            return PluralForm::One;
        return n % 1000000 == 0 ? PluralForm::Many : PluralForm::Other;
    }
    if (localeName == QLatin1String("es")) {
        if (n == 1)
            return PluralForm::One;
        return n % 1000000 == 0 ? PluralForm::Many : PluralForm::Other;
    }
    // Any other locale name, English included, uses One only for exactly 1.
    return n == 1 ? PluralForm::One : PluralForm::Other;
}

AppLocalizations::AppLocalizations(const QString& localeName, std::span<const TextRow> texts, QObject* parent)
    : QObject(parent)
    , _localeName(localeName)
{
    // A key repeated in the table keeps its last row, since insert replaces the earlier value.
    for (const TextRow& row : texts)
        _texts.insert(QString::fromLatin1(row.key), QString::fromUtf8(row.text));
}

QString AppLocalizations::text(const char* key) const
{
    const auto it = _texts.constFind(QString::fromLatin1(key));
    if (it != _texts.constEnd())
        return *it;
    // The English instance returns empty for its own missing keys, so the fallback stops after one
    // step.
    AppLocalizations* english = lookupAppLocalizations(QStringLiteral("en"));
    if (english == this)
        return {};
    logLine(QStringLiteral("[AppLocalizations] Missing text: ") + QString::fromLatin1(key) + QStringLiteral(" (")
        + _localeName + QStringLiteral(")"));
    return english->text(key);
}

QString AppLocalizations::pluralText(const char* key, PluralForm form, qint64 count) const
{
    static const char* const suffixes[] = { ".zero", ".one", ".two", ".few", ".many", ".other" };
    // The suffix index follows PluralForm's declaration order; for example, Few (3) gives
    // "homeFilesCount.few".
    const QString fullKey = QString::fromLatin1(key) + QLatin1String(suffixes[int(form)]);
    const auto it = _texts.constFind(fullKey);
    if (it == _texts.constEnd())
        return {};
    // Forms such as "1 file" or "No files" carry no number.
    return it->contains(QLatin1String("%1")) ? it->arg(count) : *it;
}

QString AppLocalizations::homeFilesCount(qint64 count) const
{
    // Zero, One and Two are asked for first in every language, so a table may word 0, 1 and 2
    // exactly. For example, French 2 asks for .two, misses, and then tries its category Other. A
    // missing Zero or One goes straight to Other.
    PluralForm form = count == 0 ? PluralForm::Zero
        : count == 1             ? PluralForm::One
        : count == 2             ? PluralForm::Two
                                 : cldrPluralForm(localeName(), count);
    QString text = pluralText("homeFilesCount", form, count);
    if (text.isEmpty() && form == PluralForm::Two)
        text = pluralText("homeFilesCount", cldrPluralForm(localeName(), count), count);
    if (text.isEmpty())
        text = pluralText("homeFilesCount", PluralForm::Other, count);
    return text;
}

QString AppLocalizations::homeFilesNotFound(const QStringList& names) const
{
    constexpr int kShown = 3;
    QStringList shown;
    // Only the first three names pass through shownPeerName with a limit of 80; a longer list is
    // marked with an ellipsis.
    for (const QString& name : names.mid(0, kShown))
        shown.append(shownPeerName(name, 80));
    // A single name uses the singular row; an empty list reaches the plural row with count 0 and
    // an empty name list.
    if (names.size() == 1)
        return text("homeFileNotFound").arg(shown.first());
    if (names.size() > kShown)
        shown.append(QStringLiteral("…"));
    // The count first: a "%2" in a name is then left as it is.
    return text("homeFilesNotFound").arg(names.size()).arg(shown.join(text("homeNamesSeparator")));
}

} // namespace flurbeam
