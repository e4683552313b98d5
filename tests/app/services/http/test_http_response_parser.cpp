// The response parser's one bound on what waits for a line end, whatever the
// pieces the bytes arrive in.
#include "services/http/http_response_parser.h"

#include <QTest>

using flurbeam::HttpResponseParser;

namespace {

// The head limit given to every parser in these cases; 1 << 20 is passed as the other limit.
constexpr qsizetype kHeaderLimit = 1024;
const QByteArray kChunkedHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";

} // namespace

class TestHttpResponseParser : public QObject {
    Q_OBJECT

private slots:
    void whatWaitsForALineEndIsBounded_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<bool>("lineOverLimit");
        // One limit's worth of filler, cut with left() to build the rows.
        const QByteArray pad = QByteArray(kHeaderLimit, 'a');
        // Beast would take a status line and fields of up to the limit each.
        QTest::newRow("head: status line and fields together") << "HTTP/1.1 200 " + pad.left(kHeaderLimit / 2)
                + "\r\nX-Pad: " + pad.left(kHeaderLimit * 3 / 4)
                + "\r\n\r\n" << false;
        // 400 lines of 8 bytes, 3200 in all, with no blank line.
        QTest::newRow("head without end") << "HTTP/1.1 200 OK\r\n" + QByteArray("X-A: b\r\n").repeated(400) << false;
        // The rows with true in the second column are refused after the head, on one chunk line or
        // on the trailer; the head rows expect false.
        QTest::newRow("chunk extension without end") << kChunkedHead + "1;" + pad + pad << true;
        QTest::newRow("chunk line after data") << kChunkedHead + "2\r\nab\r\n1;" + pad + pad << true;
        QTest::newRow("trailer without end")
            << kChunkedHead + "0\r\n" + QByteArray("X-Pad: b\r\n").repeated(300) << true;
    }
    void whatWaitsForALineEndIsBounded()
    {
        QFETCH(QByteArray, input);
        QFETCH(bool, lineOverLimit);
        for (const qsizetype step : { qsizetype(1), qsizetype(100), input.size() }) {
            HttpResponseParser parser(1 << 20, kHeaderLimit);
            // Stops feeding once the state leaves Incomplete, since the rest of the input would
            // not be read.
            for (qsizetype off = 0; off < input.size() && parser.state() == HttpResponseParser::State::Incomplete;
                 off += step) {
                parser.feed(input.mid(off, step));
                // After every piece, even a single one holding all the input, the parser buffers
                // no more than the limit.
                QVERIFY(parser.heldBytes() <= kHeaderLimit);
            }
            QCOMPARE(parser.state(), HttpResponseParser::State::Error);
            QVERIFY(parser.isOverLimit());
            QCOMPARE(parser.isLineOverLimit(), lineOverLimit);
        }
    }

    void linesWithinTheLimitAreRead()
    {
        // A semicolon and limit - 16 bytes, so the chunk line with its size digit and CRLF comes
        // to 1012 bytes, just under 1024.
        const QByteArray ext = ";" + QByteArray(kHeaderLimit - 16, 'e');
        // 102 trailer lines of 8 bytes, 816 in all, then the blank line that ends the reply.
        const QByteArray input = kChunkedHead + "3" + ext + "\r\nabc\r\n2\r\nde\r\n0\r\n"
            + QByteArray("X-T: v\r\n").repeated(kHeaderLimit / 10) + "\r\n";
        for (const qsizetype step : { qsizetype(1), qsizetype(100), input.size() }) {
            HttpResponseParser parser(1 << 20, kHeaderLimit);
            for (qsizetype off = 0; off < input.size(); off += step)
                parser.feed(input.mid(off, step));
            QCOMPARE(parser.state(), HttpResponseParser::State::Done);
            QCOMPARE(parser.body(), QByteArray("abcde"));
            // Nothing stays buffered once the reply is Done.
            QCOMPARE(parser.heldBytes(), qsizetype(0));
        }
    }
};

QTEST_GUILESS_MAIN(TestHttpResponseParser)
#include "test_http_response_parser.moc"
