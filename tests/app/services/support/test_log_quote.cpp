// Peer text in log lines: whatever a peer sends, it stays on its one line,
// readable, and short.
#include "services/support/log_quote.h"

#include <QTest>

using namespace flurbeam;

class TestLogQuote : public QObject {
    Q_OBJECT
private slots:
    void quoted_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("maxLength");
        QTest::addColumn<QString>("logged");
        QTest::newRow("plain name") << "Bravo's PC" << 120 << "Bravo's PC";
        QTest::newRow("forged line") << "Eve\n[HttpServer] Running on port 1" << 120
                                     << "Eve\\n[HttpServer] Running on port 1";
        QTest::newRow("carriage return, tab, escape") << "a\rb\tc\x1b[2J" << 120 << "a\\rb\\tc\\u001b[2J";
        QTest::newRow("backslash stays unambiguous") << "a\\nb" << 120 << "a\\\\nb";
        QTest::newRow("line separator and direction override")
            << QString::fromUtf8("x\u2028y\u202Ez") << 120 << "x\\u2028y\\u202ez";
        QTest::newRow("accents kept") << QString::fromUtf8("Émile") << 120 << QString::fromUtf8("Émile");
        QTest::newRow("cut") << "abcdefghij" << 4 << "abcd...";
        QTest::newRow("never half a pair") << QString::fromUtf8("ab\U0001F600") << 3 << "ab...";
    }
    void quoted()
    {
        QFETCH(QString, text);
        QFETCH(int, maxLength);
        QFETCH(QString, logged);
        QCOMPARE(logQuoted(text, maxLength), logged);
    }
};

QTEST_GUILESS_MAIN(TestLogQuote)
#include "test_log_quote.moc"
