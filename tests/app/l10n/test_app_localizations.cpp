/*
 * Checks the app's translated texts and the language provider that chooses among them.
 * AppLocalizations::lookupAppLocalizations returns one text table per supported language, picks
 * plural forms by count, and inserts names into keyed messages. resolveLanguage maps any locale
 * tag to a supported code. LocaleProvider combines the choice stored in Preferences with a
 * system-language function passed to its constructor, persists setLanguage and toggleDarkMode, and
 * emits changed. Each provider test holds a TempPreferences for its whole run, around every
 * Preferences read and write.
 */
#include "support/temp_preferences.h"

#include "config/preferences.h"
#include "l10n/app_language_option.h"
#include "l10n/app_localizations.h"
#include "providers/locale_provider.h"

#include <QApplication>
#include <QEvent>
#include <QMetaProperty>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

using namespace flurbeam;
using namespace flurbeam::test;

// QtTest runs each private slot as a test, in declaration order. A slot ending in _data fills a
// table of rows, and the slot of the same name without that suffix then runs once per row.
class TestAppLocalizations : public QObject {
    Q_OBJECT
private slots:
    void filesCountForms_data();
    void filesCountForms();
    void keyedMessages();
    void everyLanguageHasEveryText();
    void languageResolution_data();
    void languageResolution();
    void languageOptions();
    void providerFollowsStoredChoice_data();
    void providerFollowsStoredChoice();
    void providerStoresChoices();
    void systemLanguageChangeNotifiesOnlyWhenFollowing();
};

void TestAppLocalizations::filesCountForms_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<qint64>("count");
    QTest::addColumn<QString>("text");
    // Names each row after its language and count, such as "ar 102", so a failing row points
    // straight at the plural case.
    const auto row = [](const char* lang, qint64 n, const QString& text) {
        QTest::addRow("%s %lld", lang, qlonglong(n)) << QString::fromLatin1(lang) << n << text;
    };
    // English has an explicit zero form: 0 gives "No files", not "0 files".
    row("en", 0, QStringLiteral("No files"));
    row("en", 1, QStringLiteral("1 file"));
    row("en", 2, QStringLiteral("2 files"));
    row("en", 21, QStringLiteral("21 files"));
    // French also has a zero text of its own; under CLDR rules 0 would otherwise share the "one"
    // form with 1.
    row("fr", 0, QStringLiteral("Aucun fichier"));
    row("fr", 1, QStringLiteral("1 fichier"));
    row("fr", 2, QStringLiteral("2 fichiers"));
    row("fr", 1000000, QStringLiteral("1000000 fichiers")); // CLDR "many", no such form
    row("es", 0, QStringLiteral("Ningún archivo"));
    row("es", 1, QStringLiteral("1 archivo"));
    row("es", 7, QStringLiteral("7 archivos"));
    // Arabic uses all six CLDR categories, chosen from the count and its last two digits: 0 is
    // zero, 1 is one, 2 is two, 3 to 10 is few, 11 to 99 is many, and everything else is other. So
    // 103 (ends in 03) is few, 111 (ends in 11) is many, and 100 and 1000 are other.
    row("ar", 0, QStringLiteral("لا توجد ملفات"));
    row("ar", 1, QStringLiteral("ملف واحد"));
    row("ar", 2, QStringLiteral("ملفان"));
    row("ar", 3, QStringLiteral("3 ملفات"));
    row("ar", 10, QStringLiteral("10 ملفات"));
    row("ar", 11, QStringLiteral("11 ملفاً"));
    row("ar", 99, QStringLiteral("99 ملفاً"));
    row("ar", 100, QStringLiteral("100 ملف"));
    row("ar", 102, QStringLiteral("102 ملف")); // last two digits 02: other, not two
    row("ar", 103, QStringLiteral("103 ملفات"));
    row("ar", 111, QStringLiteral("111 ملفاً"));
    row("ar", 1000, QStringLiteral("1000 ملف"));
}

void TestAppLocalizations::filesCountForms()
{
    QFETCH(QString, language);
    QFETCH(qint64, count);
    QFETCH(QString, text);
    // A form without the number ("1 file") is taken as it is, without a warning.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("QString::arg")));
    // The warning filter is installed before this call, so any QString::arg warning raised while
    // formatting the count fails the row instead of only printing.
    QCOMPARE(AppLocalizations::lookupAppLocalizations(language)->homeFilesCount(count), text);
}

void TestAppLocalizations::keyedMessages()
{
    // One name is reused across all four languages, so each expected string differs only in the
    // text around it.
    const QString n = QStringLiteral("Desk");
    const auto en = AppLocalizations::lookupAppLocalizations(QStringLiteral("en"));
    const auto fr = AppLocalizations::lookupAppLocalizations(QStringLiteral("fr"));
    const auto es = AppLocalizations::lookupAppLocalizations(QStringLiteral("es"));
    const auto ar = AppLocalizations::lookupAppLocalizations(QStringLiteral("ar"));
    QCOMPARE(en->transferConnecting(n), QStringLiteral("Connecting to Desk..."));
    QCOMPARE(fr->transferConnecting(n), QStringLiteral("Connexion à Desk..."));
    QCOMPARE(es->transferConnecting(n), QStringLiteral("Conectando con Desk..."));
    QCOMPARE(ar->transferConnecting(n), QStringLiteral("جارٍ الاتصال بـ Desk..."));
    QCOMPARE(en->homeConnectDirectly(n), QStringLiteral("Connect directly to Desk"));
    QCOMPARE(fr->homeConnectDirectly(n), QStringLiteral("Se connecter directement à Desk"));
    QCOMPARE(es->homeConnectDirectly(n), QStringLiteral("Conectar directamente a Desk"));
    QCOMPARE(ar->homeConnectDirectly(n), QStringLiteral("الاتصال مباشرة بـ Desk"));
    QCOMPARE(en->receivedDeleteConfirm(n),
        QStringLiteral("Are you sure you want to delete \"Desk\"? This cannot be undone."));
    QCOMPARE(fr->receivedDeleteConfirm(n),
        QStringLiteral("Voulez-vous vraiment supprimer « Desk » ? Cette action est irréversible."));
    QCOMPARE(es->receivedDeleteConfirm(n),
        QStringLiteral("¿Estás seguro de que deseas eliminar \"Desk\"? Esta acción no se puede deshacer."));
    QCOMPARE(ar->receivedDeleteConfirm(n),
        QStringLiteral("هل أنت متأكد من رغبتك في حذف \"Desk\"؟ لا يمكن التراجع عن هذا الإجراء."));
    // The Arabic table reports its own code rather than the English fallback that the unsupported
    // code below gets.
    QCOMPARE(ar->localeName(), QStringLiteral("ar"));
    // The argument is inserted as it is, never read as a placeholder itself.
    QCOMPARE(en->transferConnecting(QStringLiteral("50%1 %2")), QStringLiteral("Connecting to 50%1 %2..."));
    // An unsupported code is an internal error: English.
    QCOMPARE(AppLocalizations::lookupAppLocalizations(QStringLiteral("de"))->localeName(), QStringLiteral("en"));
}

// Every language's table has a row for every text of the English one (a
// plural text at least its "other" form) and no row English lacks, and every
// text property reads non-empty.
void TestAppLocalizations::everyLanguageHasEveryText()
{
    // Reduces a key to the part before its first dot, so plural rows such as "name.other" and a
    // plain key "name" share one base.
    const auto baseKey = [](const QString& key) { return key.section(QLatin1Char('.'), 0, 0); };
    const AppLocalizations* en = AppLocalizations::lookupAppLocalizations(QStringLiteral("en"));
    QSet<QString> english;
    for (const QString& key : en->textKeys())
        english.insert(baseKey(key));
    // Guards against an empty English table, which would make every later missing-text check pass
    // trivially.
    QVERIFY(english.contains(QStringLiteral("rateTitle")));
    for (const QString& code : AppLocalizations::supportedLanguages()) {
        const AppLocalizations* texts = AppLocalizations::lookupAppLocalizations(code);
        // Each supported code must give its own table, not the English fallback.
        QCOMPARE(texts->localeName(), code);
        const QStringList keys = texts->textKeys();
        QSet<QString> bases;
        for (const QString& key : keys) {
            QVERIFY2(english.contains(baseKey(key)), qPrintable(code + QStringLiteral(": unknown text ") + key));
            bases.insert(baseKey(key));
            // A dotted key is one form of a plural text. Every such text must carry an "other"
            // form, which is what a count gets when the language has no row for its category.
            if (key.contains(QLatin1Char('.')))
                QVERIFY2(keys.contains(baseKey(key) + QStringLiteral(".other")),
                    qPrintable(code + QStringLiteral(": no other form of ") + key));
        }
        for (const QString& key : english)
            QVERIFY2(bases.contains(key), qPrintable(code + QStringLiteral(": missing text ") + key));
        const QMetaObject* meta = texts->metaObject();
        // The texts are the base class's properties; the language classes add none.
        int visited = 0;
        // Starting at AppLocalizations' property offset skips the properties inherited from
        // QObject, such as objectName, whose empty value would otherwise fail the check.
        for (int i = AppLocalizations::staticMetaObject.propertyOffset(); i < meta->propertyCount(); ++i, ++visited) {
            const QMetaProperty property = meta->property(i);
            QVERIFY2(!property.read(texts).toString().isEmpty(),
                qPrintable(code + QStringLiteral(": empty ") + QString::fromLatin1(property.name())));
        }
        // Makes sure the loop actually ran; with no properties found, the empty-text check would
        // pass vacuously.
        QVERIFY(visited > 0);
    }
}

void TestAppLocalizations::languageResolution_data()
{
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("resolved");
    // A null tag resolves to English.
    QTest::newRow("none") << QString() << "en";
    // Only the language subtag decides. Region and script are dropped, either separator is
    // accepted, and case is ignored. Any language outside the supported set, including the POSIX
    // "C" locale and nonsense tags, resolves to English.
    QTest::newRow("French of Canada") << "fr-CA"
                                      << "fr";
    QTest::newRow("French underscore") << "fr_CA"
                                       << "fr";
    QTest::newRow("Portuguese of Brazil") << "pt-BR"
                                          << "en";
    QTest::newRow("Arabic of Egypt") << "ar-EG"
                                     << "ar";
    QTest::newRow("Spanish with script") << "es-Latn-MX"
                                         << "es";
    QTest::newRow("German") << "de"
                            << "en";
    QTest::newRow("POSIX C") << "C"
                             << "en";
    QTest::newRow("garbage") << "zz-top"
                             << "en";
    QTest::newRow("upper case") << "AR"
                                << "ar";
}

void TestAppLocalizations::languageResolution()
{
    QFETCH(QString, tag);
    QFETCH(QString, resolved);
    QCOMPARE(AppLocalizations::resolveLanguage(tag), resolved);
}

void TestAppLocalizations::languageOptions()
{
    QStringList got;
    for (const auto& o : AppLanguageOption::all())
        got << o.code + '|' + o.nativeName + '|' + o.englishName;
    // The order is fixed: the "system" entry first, then English, French, Arabic and Spanish. This
    // order is not alphabetical, so any reordering shows up here. Each entry is joined as
    // code|native name|English name.
    QCOMPARE(got,
        (QStringList { QStringLiteral("system|System Default|System Default"), QStringLiteral("en|English|English"),
            QStringLiteral("fr|Français|French"), QStringLiteral("ar|العربية|Arabic"),
            QStringLiteral("es|Español|Spanish") }));
}

void TestAppLocalizations::providerFollowsStoredChoice_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("system");
    QTest::addColumn<QString>("currentCode");
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("rtl");
    // Columns are the stored preference (invalid means nothing is written), the single system tag
    // (empty means the system function returns no languages), then the expected choice, resolved
    // language and text direction.
    QTest::newRow("nothing stored, English system") << QVariant() << "en-US"
                                                    << "system"
                                                    << "en" << false;
    QTest::newRow("system, Arabic system") << QVariant("system") << "ar-SA"
                                           << "system"
                                           << "ar" << true;
    // A stored empty string is treated like "system".
    QTest::newRow("empty, French system") << QVariant("") << "fr-FR"
                                          << "system"
                                          << "fr" << false;
    // An explicit stored choice overrides the system language.
    QTest::newRow("fr on an Arabic system") << QVariant("fr") << "ar-EG"
                                            << "fr"
                                            << "fr" << false;
    QTest::newRow("ar on an English system") << QVariant("ar") << "en-GB"
                                             << "ar"
                                             << "ar" << true;
    QTest::newRow("system language unreadable") << QVariant("system") << ""
                                                << "system"
                                                << "en" << false;
    // An unsupported stored code stays the current choice but resolves to English, not to the
    // system's Arabic.
    QTest::newRow("unsupported stored code") << QVariant("pt") << "ar"
                                             << "pt"
                                             << "en" << false;
}

void TestAppLocalizations::providerFollowsStoredChoice()
{
    QFETCH(QVariant, stored);
    QFETCH(QString, system);
    QFETCH(QString, currentCode);
    QFETCH(QString, language);
    QFETCH(bool, rtl);
    test::TempPreferences temp;
    // Writes only when the row has a value, so the "nothing stored" row tests a missing key rather
    // than a stored null.
    if (stored.isValid()) {
        auto prefs = Preferences::open();
        prefs->setValue(LocaleProvider::kLanguageKey, stored);
        Preferences::commit(*prefs);
    }
    // The provider gets the system language from this function instead of the real environment, so
    // each row controls it.
    LocaleProvider provider([system] { return system.isEmpty() ? QStringList {} : QStringList { system }; });
    QCOMPARE(provider.currentCode(), currentCode);
    QCOMPARE(provider.languageCode(), language);
    // Right-to-left follows the resolved language, not the stored choice, and is true only for
    // Arabic here.
    QCOMPARE(provider.isRTL(), rtl);
    QCOMPARE(provider.localizations()->localeName(), language);
    // Dark mode is off when nothing has toggled it.
    QVERIFY(!provider.isDarkMode());
}

void TestAppLocalizations::providerStoresChoices()
{
    test::TempPreferences temp;
    {
        // This provider lives in its own scope and is destroyed before the stored preferences are
        // read back.
        LocaleProvider provider([] { return QStringList { QStringLiteral("en") }; });
        QSignalSpy changed(&provider, &LocaleProvider::changed);
        QVERIFY(provider.setLanguage(QStringLiteral("ar")));
        provider.toggleDarkMode(true);
        // One changed emission for the language and one for dark mode.
        QCOMPARE(changed.count(), 2);
        QVERIFY(provider.isRTL());
    }
    QCOMPARE(Preferences::open()->value(LocaleProvider::kLanguageKey).toString(), QStringLiteral("ar"));
    // A new provider restores both choices from Preferences, while the system function still
    // reports English.
    LocaleProvider reloaded([] { return QStringList { QStringLiteral("en") }; });
    QCOMPARE(reloaded.currentCode(), QStringLiteral("ar"));
    QVERIFY(reloaded.isDarkMode());
    // Choosing "system" is stored as the literal text "system" and resolves to the English system
    // language, so the layout returns to left-to-right.
    QVERIFY(reloaded.setLanguage(QStringLiteral("system")));
    QCOMPARE(Preferences::open()->value(LocaleProvider::kLanguageKey).toString(), QStringLiteral("system"));
    QCOMPARE(reloaded.currentCode(), QStringLiteral("system"));
    QVERIFY(!reloaded.isRTL());
}

void TestAppLocalizations::systemLanguageChangeNotifiesOnlyWhenFollowing()
{
    test::TempPreferences temp;
    QString system = QStringLiteral("en");
    // The lambda captures system by reference, so reassigning it changes what the provider sees on
    // its next read.
    LocaleProvider provider([&system] { return QStringList { system }; });
    QSignalSpy changed(&provider, &LocaleProvider::changed);
    system = QStringLiteral("fr");
    QEvent event(QEvent::LocaleChange);
    // Sending a LocaleChange event to the application object makes the provider re-read the system
    // language. While it follows the system, it emits changed once and picks up French.
    QCoreApplication::sendEvent(QCoreApplication::instance(), &event);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(provider.languageCode(), QStringLiteral("fr"));
    QVERIFY(provider.setLanguage(QStringLiteral("es")));
    // Drops the emission caused by setLanguage itself, so only the event's effect is counted.
    changed.clear();
    QCoreApplication::sendEvent(QCoreApplication::instance(), &event);
    // An explicit language ignores system changes.
    QCOMPARE(changed.count(), 0);
    // After dispose the provider no longer reacts to locale events, even when set back to follow
    // the system, yet setLanguage still succeeds.
    provider.dispose();
    QVERIFY(provider.setLanguage(QStringLiteral("system")));
    changed.clear();
    QCoreApplication::sendEvent(QCoreApplication::instance(), &event);
    QCOMPARE(changed.count(), 0);
}

// QTEST_MAIN creates a full QApplication here, since the test includes QApplication and sends
// events to the application instance.
QTEST_MAIN(TestAppLocalizations)
#include "test_app_localizations.moc"
