// Peer text in log lines: whatever a peer sends, it stays on its one line,
// readable, and short.
#include "services/support/log_quote.h"

#include <QTest>

using namespace flurbeam;

// Each row pairs a peer text and a length limit with the exact line logQuoted must produce, and
// quoted() compares the whole result.
class TestLogQuote : public QObject {
    Q_OBJECT
private slots:
    void quoted_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("maxLength");
        QTest::addColumn<QString>("logged");
        QTest::newRow("plain name") << "Bravo's PC" << 120 << "Bravo's PC";
        // The newline becomes the two characters backslash and n, so the forged "[HttpServer]"
        // part stays on Eve's line instead of starting a new one.
        QTest::newRow("forged line") << "Eve\n[HttpServer] Running on port 1" << 120
                                     << "Eve\\n[HttpServer] Running on port 1";
        QTest::newRow("carriage return, tab, escape") << "a\rb\tc\x1b[2J" << 120 << "a\\rb\\tc\\u001b[2J";
        // The input holds a real backslash; doubling it keeps it apart from an escaped newline.
        QTest::newRow("backslash stays unambiguous") << "a\\nb" << 120 << "a\\\\nb";
        QTest::newRow("line separator and direction override")
            << QString::fromUtf8("x\u2028y\u202Ez") << 120 << "x\\u2028y\\u202ez";
        // Invisible format characters outside the first plane, each a pair of units.
        QTest::newRow("language tag and tag letters")
            << QString::fromUtf8("a\U000E0001\U000E0065\U000E007Fb") << 120 << "a\\U000e0001\\U000e0065\\U000e007fb";
        // Only the format controls are escaped; the emoji between them, also outside the first
        // plane, passes through.
        QTest::newRow("musical beam controls, emoji kept") << QString::fromUtf8("\U0001D173\U0001F600\U0001D17A") << 120
                                                           << QString::fromUtf8("\\U0001d173\U0001F600\\U0001d17a");
        QTest::newRow("shorthand format control")
            << QString::fromUtf8("\U0001BCA0\U0001BCA3") << 120 << "\\U0001bca0\\U0001bca3";
        QTest::newRow("hieroglyph joiners")
            << QString::fromUtf8("\U00013430\U00013438") << 120 << "\\U00013430\\U00013438";
        QTest::newRow("accents kept") << QString::fromUtf8("Émile") << 120 << QString::fromUtf8("Émile");
        // The text is cut to maxLength units and "..." is added after the cut, so the result can
        // be longer than maxLength.
        QTest::newRow("cut") << "abcdefghij" << 4 << "abcd...";
        // A limit of 3 would end inside the emoji's pair, so the cut falls back to 2 units.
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
