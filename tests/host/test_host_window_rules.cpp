#include "runner_arguments.h"
#include "win32_window.h"

#include <QTest>

using namespace flurbeam;

class TestHostWindowRules : public QObject {
    Q_OBJECT
private slots:
    void scalesToMonitorDpi_data();
    void scalesToMonitorDpi();
    void titleBarFollowsAppTheme();
    void entrypointArguments_data();
    void entrypointArguments();
};

void TestHostWindowRules::scalesToMonitorDpi_data()
{
    QTest::addColumn<double>("dpi");
    QTest::addColumn<QRect>("logical");
    QTest::addColumn<QRect>("expected");
    const QRect window(100, 100, 1000, 680);
    QTest::newRow("96") << 96.0 << window << QRect(100, 100, 1000, 680);
    QTest::newRow("120") << 120.0 << window << QRect(125, 125, 1250, 850);
    QTest::newRow("144") << 144.0 << window << QRect(150, 150, 1500, 1020);
    // 1.75 x 101 = 176.75 and 1.75 x 681 = 1191.75: truncated, not rounded.
    QTest::newRow("truncates") << 168.0 << QRect(101, 101, 1000, 681) << QRect(176, 176, 1750, 1191);
}

void TestHostWindowRules::scalesToMonitorDpi()
{
    QFETCH(double, dpi);
    QFETCH(QRect, logical);
    QFETCH(QRect, expected);
    const WindowGeometry scaled = ScaleToDpi({ logical.topLeft(), logical.size() }, dpi);
    QCOMPARE(QRect(scaled.origin, scaled.size), expected);
}

void TestHostWindowRules::titleBarFollowsAppTheme()
{
    QCOMPARE(DarkTitleBarForThemeValue(std::nullopt), std::nullopt);
    QCOMPARE(DarkTitleBarForThemeValue(0u), std::optional<bool>(true));
    QCOMPARE(DarkTitleBarForThemeValue(1u), std::optional<bool>(false));
    QCOMPARE(DarkTitleBarForThemeValue(2u), std::optional<bool>(false));
}

void TestHostWindowRules::entrypointArguments_data()
{
    QTest::addColumn<QByteArrayList>("argv");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("program only") << QByteArrayList { "flurbeam" } << QStringList {};
    QTest::newRow("order kept") << QByteArrayList { "flurbeam", "b.txt", "--autostart", "-x", "a.txt" }
                                << QStringList { "b.txt", "--autostart", "-x", "a.txt" };
    QTest::newRow("utf-8 and empty") << QByteArrayList { "flurbeam", "r\xc3\xa9sum\xc3\xa9.pdf", "", "\xd8\xb3" }
                                     << QStringList { QStringLiteral("résumé.pdf"), QString(), QStringLiteral("س") };
    QTest::newRow("invalid becomes empty") << QByteArrayList { "flurbeam", "ok", "bad\xff", "\xc3", "\xed\xa0\x80",
        "last" } << QStringList { "ok", QString(), QString(), QString(), "last" };
}

void TestHostWindowRules::entrypointArguments()
{
    QFETCH(QByteArrayList, argv);
    QFETCH(QStringList, expected);
    std::vector<const char*> raw;
    for (const QByteArray& a : argv)
        raw.push_back(a.constData());
    raw.push_back(nullptr);
    QCOMPARE(EntrypointArguments(int(argv.size()), raw.data()), expected);
    QCOMPARE(EntrypointArguments(0, nullptr), QStringList {});
}

QTEST_GUILESS_MAIN(TestHostWindowRules)
#include "test_host_window_rules.moc"
