/*
 * Checks the text helpers for names and file names from outside. BidiHelper::isolate wraps a text
 * in the isolate marks U+2066 and U+2069, sanitizeFileName removes direction controls and outer
 * blanks, and plainPeerName strips line breaks, controls and direction marks. shownPeerName is
 * checked only as isolate applied to plainPeerName's result, which ties the two together.
 */
#include "services/support/shown_name.h"
#include "text/bidi_helper.h"

#include <QTest>

using namespace flurbeam;

class TestBidiHelper : public QObject {
    Q_OBJECT
private slots:
    void isolate();
    void sanitize_data();
    void sanitize();
    void shownNames_data();
    void shownNames();
};

void TestBidiHelper::isolate()
{
    // An empty text stays empty rather than becoming a pair of bare marks.
    QCOMPARE(BidiHelper::isolate(QString()), QString());
    QCOMPARE(BidiHelper::isolate("1.5 MB"), QString(QChar(0x2066) + QString("1.5 MB") + QChar(0x2069)));
}

void TestBidiHelper::sanitize_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    // The outer blanks are trimmed and the U+202E inside is removed, so the name reads
    // "reportfdp.exe" and is not shown reversed.
    QTest::newRow("override inside, blanks around") << QString("  report") + QChar(0x202E) + "fdp.exe  "
                                                    << "reportfdp.exe";
    // When only marks and blanks are given nothing is left, so the name is empty.
    QTest::newRow("marks and blanks only") << QString(QChar(0x200E)) + " " + QChar(0x2067) + "\t" + QChar(0x200F) << "";
    // The eleven direction marks and embedding, override and isolate controls between a and b are
    // all removed.
    QTest::newRow("every control") << QString("a") + QChar(0x200E) + QChar(0x200F) + QChar(0x202A) + QChar(0x202B)
            + QChar(0x202C) + QChar(0x202D) + QChar(0x202E) + QChar(0x2066) + QChar(0x2067) + QChar(0x2068)
            + QChar(0x2069) + "b"
                                   << "ab";
    // The Arabic text and the zero-width joiner U+200D are not direction controls, so they pass
    // unchanged.
    QTest::newRow("other characters stay")
        << QString::fromUtf8("ملف ") + QChar(0x200D) + "x.txt" << QString::fromUtf8("ملف ") + QChar(0x200D) + "x.txt";
    // Blanks inside the name are not collapsed; only the outer ones are trimmed.
    QTest::newRow("blanks kept inside") << "a  b"
                                        << "a  b";
}

void TestBidiHelper::sanitize()
{
    QFETCH(QString, in);
    QTEST(BidiHelper::sanitizeFileName(in), "out");
}

// A name from outside as a one-line label shows it: isolated, without what
// would break the line or turn its direction.
void TestBidiHelper::shownNames_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("plain");
    QTest::newRow("markup stays as typed") << "<b>a</b>.sh"
                                           << "<b>a</b>.sh";
    // Tab, CR, LF, U+2028, U+2029 and U+0085 are all removed, so the label cannot break across
    // lines.
    QTest::newRow("controls and separators")
        << QString("a\tb\r\n") + QChar(0x2028) + "c" + QChar(0x2029) + QChar(0x85) << "abc";
    QTest::newRow("direction marks") << QString(QChar(0x061C)) + "x" + QChar(0x202E) + "gnp.sh"
                                     << "xgnp.sh";
}

void TestBidiHelper::shownNames()
{
    QFETCH(QString, in);
    QFETCH(QString, plain);
    QCOMPARE(plainPeerName(in), plain);
    // The shown form is the plain form with isolate marks, so both columns check one result.
    QCOMPARE(shownPeerName(in), BidiHelper::isolate(plain));
}

QTEST_GUILESS_MAIN(TestBidiHelper)
#include "test_bidi_helper.moc"
