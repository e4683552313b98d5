// The network pill's label and colour, and the diagnostics sheet's status
// line, in the four languages and without a language table.
#include "l10n/app_localizations.h"
#include "widgets/sheets/network_status_text.h"

#include <QTest>

using flurbeam::AppLocalizations;
using flurbeam::NetworkStatusText;

// Each data row pairs a language code with the inputs and the exact text expected. An empty code
// means no language table: the functions then get a null AppLocalizations and fall back to
// English.
class TestNetworkStatusText : public QObject {
    Q_OBJECT
private slots:
    void pillLabel_data()
    {
        QTest::addColumn<QString>("lang"); // empty: no language table
        QTest::addColumn<bool>("hasLanIp");
        QTest::addColumn<bool>("advertising");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("label");
        // The " • N nearby" suffix stays English in every language; only the connected phrase is
        // translated.
        QTest::newRow("en, two nearby") << "en" << true << false << 2 << QStringLiteral("Wi-Fi Connected • 2 nearby");
        QTest::newRow("fr, count stays English")
            << "fr" << true << false << 2 << QStringLiteral("Wi-Fi connecté • 2 nearby");
        QTest::newRow("ar") << "ar" << true << false << 3 << QStringLiteral("متصل بشبكة Wi-Fi • 3 nearby");
        // While advertising, the count is left out even though four devices are known.
        QTest::newRow("receiving: no count") << "es" << true << true << 4 << QStringLiteral("Wi-Fi conectado");
        // A count of zero drops the suffix entirely rather than showing "• 0 nearby".
        QTest::newRow("nobody known: no count") << "en" << true << false << 0 << QStringLiteral("Wi-Fi Connected");
        // Without a LAN address the count is ignored. The label carries a help hint, whose wording
        // depends on the language, as the French row below shows.
        QTest::newRow("no LAN, en") << "en" << false << false << 2 << QStringLiteral("No Wi-Fi (Tap for help)");
        QTest::newRow("no LAN, fr") << "fr" << false << false << 0 << QStringLiteral("Pas de Wi-Fi (Aide)");
        QTest::newRow("no table, connected")
            << "" << true << false << 1 << QStringLiteral("Wi-Fi Connected • 1 nearby");
        // With no table, the no-LAN label has no help hint, while the connected label above still
        // gets its count suffix.
        QTest::newRow("no table, no LAN") << "" << false << false << 0 << QStringLiteral("No Wi-Fi");
    }
    void pillLabel()
    {
        QFETCH(QString, lang);
        QFETCH(bool, hasLanIp);
        QFETCH(bool, advertising);
        QFETCH(int, count);
        QFETCH(QString, label);
        // The lookup runs only for a non-empty code; the empty rows pass nullptr directly.
        AppLocalizations* l10n = lang.isEmpty() ? nullptr : AppLocalizations::lookupAppLocalizations(lang);
        QCOMPARE(NetworkStatusText::pillLabel(l10n, hasLanIp, advertising, count), label);
        // pillColor depends only on hasLanIp, so every row checks it against one of two fixed
        // colours, whatever the language, advertising flag or count.
        QCOMPARE(
            NetworkStatusText::pillColor(hasLanIp), hasLanIp ? QColor(0x15, 0x99, 0x60) : QColor(0xE6, 0x8A, 0x00));
    }

    void statusLine_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<bool>("hasLanIp");
        QTest::addColumn<bool>("wifiEnabled");
        QTest::addColumn<QString>("line");
        // With a LAN address, wifiEnabled is ignored: false still gives the connected line.
        QTest::newRow("connected") << "fr" << true << false << QStringLiteral("Wi-Fi connecté");
        QTest::newRow("no LAN, Wi-Fi on") << "ar" << false << true << QStringLiteral("لا يوجد اتصال Wi-Fi (المساعدة)");
        // The Wi-Fi-off line is English even though a Spanish table is passed.
        QTest::newRow("no LAN, Wi-Fi off, English everywhere")
            << "es" << false << false << QStringLiteral("Wi-Fi is Turned Off");
        // With no table, the no-LAN line has no help hint even while Wi-Fi is on.
        QTest::newRow("no table") << "" << false << true << QStringLiteral("No Wi-Fi");
    }
    void statusLine()
    {
        QFETCH(QString, lang);
        QFETCH(bool, hasLanIp);
        QFETCH(bool, wifiEnabled);
        QFETCH(QString, line);
        AppLocalizations* l10n = lang.isEmpty() ? nullptr : AppLocalizations::lookupAppLocalizations(lang);
        QCOMPARE(NetworkStatusText::statusLine(l10n, hasLanIp, wifiEnabled), line);
    }

    void titleAndAddress()
    {
        QCOMPARE(NetworkStatusText::sheetTitle(AppLocalizations::lookupAppLocalizations(QStringLiteral("es"))),
            QStringLiteral("Diagnóstico de red"));
        QCOMPARE(NetworkStatusText::sheetTitle(nullptr), QStringLiteral("Connection Help"));
        // The all-zero address and the empty string both count as having no LAN address.
        QVERIFY(!NetworkStatusText::isLanAddress(QStringLiteral("0.0.0.0")));
        QVERIFY(!NetworkStatusText::isLanAddress(QString()));
        QVERIFY(NetworkStatusText::isLanAddress(QStringLiteral("192.168.1.20")));
        // The address is wrapped in the Unicode left-to-right isolate and pop-directional-isolate
        // marks, so its digits and dots keep their order inside right-to-left text.
        QCOMPARE(NetworkStatusText::shownAddress(QStringLiteral("10.0.0.2")), QStringLiteral("\u206610.0.0.2\u2069"));
    }
};

QTEST_GUILESS_MAIN(TestNetworkStatusText)
#include "test_network_status_text.moc"
