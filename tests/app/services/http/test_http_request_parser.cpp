/*
 * Drives the request parser the way a socket would: bytes go in as pieces of different sizes,
 * feed() reports how many it took, and the caller keeps the rest for the next call. Each case
 * feeds until the state is Done or Error, then checks the parsed head, the body gathered through
 * onBody, and, for lines that never end, how much the caller was left holding. The cases cover
 * well-formed requests at three piece sizes, a head taken without its body so the next request
 * stays unread, half heads taken not at all, a huge announced length that streams, malformed
 * heads, and lines bounded by kHeaderLimit.
 */
#include "services/http/http_request_parser.h"

#include <QTest>

using flurbeam::HttpRequestParser;

class TestHttpRequestParser : public QObject {
    Q_OBJECT

    // Feeds the bytes in pieces of `step`, the way a socket hands them over,
    // keeping what the parser did not take; answers the body and leftover bytes.
    static QByteArray feedAll(HttpRequestParser& p, const QByteArray& input, qsizetype step,
        QByteArray* leftover = nullptr, qsizetype* mostHeld = nullptr)
    {
        // The body comes only through onBody, so the lambda appends each reported span and the
        // result is what the parser passed on, in order.
        QByteArray body;
        p.onBody = [&body](const char* d, qsizetype n) { body.append(d, n); };
        // Bytes handed over but not yet taken, like a socket's read buffer; each call offers them
        // again with the next piece.
        QByteArray pending;
        qsizetype offset = 0;
        while (p.state() != HttpRequestParser::State::Done && p.state() != HttpRequestParser::State::Error) {
            if (offset < input.size()) {
                // Appends at most step more bytes; mid stops at the end, so the last piece may be
                // short. For example, 38 bytes at step 7 arrive as 7, 7, 7, 7, 7 and 3.
                pending += input.mid(offset, step);
                offset += step;
            } else if (pending.isEmpty()) {
                // All input was offered and nothing is waiting, so another call would get no new
                // bytes.
                break;
            }
            // feed returns how many bytes it consumed; only those leave pending, and anything not
            // taken stays in front for the next try.
            const qsizetype taken = p.feed(pending.constData(), pending.size());
            pending.remove(0, taken);
            // Records the largest backlog seen before any refusal, which the bounded-line case
            // compares with kHeaderLimit plus one piece.
            if (mostHeld && p.state() != HttpRequestParser::State::Error)
                *mostHeld = std::max(*mostHeld, pending.size());
            // No progress and no input left: the loop would otherwise spin forever on the same
            // bytes.
            if (taken == 0 && offset >= input.size())
                break;
        }
        // What the caller still holds: bytes offered but not taken, then bytes never offered.
        if (leftover)
            *leftover = pending + input.mid(offset);
        return body;
    }

private slots:
    void parsesPiecewise_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("keepAlive");

        // Each row gives raw bytes, method, decoded path, body and keep-alive. HTTP/1.1 without
        // Connection: close expects keep-alive; HTTP/1.0 and Connection: close expect false.
        QTest::newRow("get") << QByteArray("GET /api/v1/info HTTP/1.1\r\nHost: x\r\n\r\n") << QByteArray("GET")
                             << "/api/v1/info" << QByteArray() << true;
        QTest::newRow("content-length") << QByteArray("POST /api/v1/prepare HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello")
                                        << QByteArray("POST") << "/api/v1/prepare" << QByteArray("hello") << true;
        QTest::newRow("chunked") << QByteArray(
            "POST /u HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n")
                                 << QByteArray("POST") << "/u" << QByteArray("abcde") << true;
        QTest::newRow("http/1.0 closes") << QByteArray("GET /x HTTP/1.0\r\n\r\n") << QByteArray("GET") << "/x"
                                         << QByteArray() << false;
        QTest::newRow("connection close") << QByteArray("GET /x HTTP/1.1\r\nConnection: close\r\n\r\n")
                                          << QByteArray("GET") << "/x" << QByteArray() << false;
        // The path is percent-decoded and the query is dropped, so "/a%20b?x=1" reads back as "/a
        // b".
        QTest::newRow("percent path") << QByteArray("GET /a%20b?x=1 HTTP/1.1\r\n\r\n") << QByteArray("GET") << "/a b"
                                      << QByteArray() << true;
    }
    void parsesPiecewise()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(bool, keepAlive);
        // One byte at a time puts a cut inside every token, 7 puts cuts at uneven places, and the
        // whole input checks the single-piece path.
        for (qsizetype step : { qsizetype(1), qsizetype(7), input.size() }) {
            // A new parser for each step, so no state from the previous run carries over.
            HttpRequestParser p;
            const QByteArray got = feedAll(p, input, step);
            QCOMPARE(p.state(), HttpRequestParser::State::Done);
            QCOMPARE(p.head().method, method);
            QCOMPARE(p.head().path(), path);
            QCOMPARE(got, body);
            QCOMPARE(p.head().keepAlive, keepAlive);
        }
    }

    void stopsAfterHeaderAndLeavesTheNextRequest()
    {
        const QByteArray first = "POST /a HTTP/1.1\r\nContent-Length: 3\r\n\r\n";
        const QByteArray both = first + "xyzGET /b HTTP/1.1\r\n\r\n";
        HttpRequestParser p;
        QByteArray body;
        p.onBody = [&body](const char* d, qsizetype n) { body.append(d, n); };
        // The header alone is taken first, so an upgrade could be handed on unread.
        QCOMPARE(p.feed(both.constData(), both.size()), first.size());
        // Still in Body with onBody not yet called: the head alone was taken, and the three body
        // bytes remain with the caller.
        QCOMPARE(p.state(), HttpRequestParser::State::Body);
        QVERIFY(body.isEmpty());
        const QByteArray rest = both.mid(first.size());
        // Content-Length 3 limits what the parser takes: of "xyzGET /b ..." only "xyz" is
        // consumed, and the second request is left.
        QCOMPARE(p.feed(rest.constData(), rest.size()), 3);
        QCOMPARE(p.state(), HttpRequestParser::State::Done);
        QCOMPARE(body, QByteArray("xyz"));
        // reset clears the Done state so the same parser can read the next request from the
        // leftover bytes.
        p.reset();
        const QByteArray second = rest.mid(3);
        QCOMPARE(p.feed(second.constData(), second.size()), second.size());
        QCOMPARE(p.state(), HttpRequestParser::State::Done);
        QCOMPARE(p.head().path(), QStringLiteral("/b"));
    }

    void takesNothingOfAHalfHeader()
    {
        // The caller re-reads a half header from the socket, so none of it may be taken.
        const QByteArray whole = "GET /api/v1/info HTTP/1.1\r\nHost: x\r\n\r\n";
        HttpRequestParser p;
        // Cuts after 5 bytes, just past the request line, and two bytes before the blank line
        // ends. Each takes 0 and stays in Header, so the same parser can be fed again from the
        // first byte.
        for (const qsizetype cut : { qsizetype(5), whole.indexOf('\n') + 1, whole.size() - 2 }) {
            QCOMPARE(p.feed(whole.constData(), cut), qsizetype(0));
            QCOMPARE(p.state(), HttpRequestParser::State::Header);
        }
        // The full head is offered from its start again, because none of it was taken before.
        QCOMPARE(p.feed(whole.constData(), whole.size()), whole.size());
        QCOMPARE(p.state(), HttpRequestParser::State::Done);
        QCOMPARE(p.head().path(), QStringLiteral("/api/v1/info"));
        // A header that never ends is refused once it outgrows the limit.
        HttpRequestParser endless;
        // 16 bytes of request line and 3000 fields of 8 bytes, 24016 in all, with no blank line:
        // refused with nothing taken.
        const QByteArray lines = "GET / HTTP/1.1\r\n" + QByteArray("X-A: b\r\n").repeated(3000);
        QCOMPARE(endless.feed(lines.constData(), lines.size()), qsizetype(0));
        QCOMPARE(endless.state(), HttpRequestParser::State::Error);
    }

    void hugeContentLengthIsAccepted()
    {
        // Bodies far above Beast's default limit must stream.
        const QByteArray head = "POST /api/v1/upload HTTP/1.1\r\nContent-Length: 17179869184\r\n\r\n";
        HttpRequestParser p;
        // The 16 GiB length is read as a number and the head is taken whole; the body is not
        // awaited before Body is entered.
        QCOMPARE(p.feed(head.constData(), head.size()), head.size());
        QCOMPARE(p.state(), HttpRequestParser::State::Body);
        QCOMPARE(p.head().contentLength.value_or(0), quint64(17179869184ULL));
        // Sixteen pieces of 64 KiB, a small part of the announced length: each is taken whole and
        // counted as it comes.
        QByteArray chunk(1 << 16, 'a');
        qint64 total = 0;
        p.onBody = [&total](const char*, qsizetype n) { total += n; };
        for (int i = 0; i < 16; ++i)
            QCOMPARE(p.feed(chunk.constData(), chunk.size()), chunk.size());
        // 16 << 16 is 1048576 bytes, exactly what was fed.
        QCOMPARE(total, qint64(16) << 16);
    }

    void rejectsMalformed_data()
    {
        QTest::addColumn<QByteArray>("input");
        // Every row must end in Error with a non-empty error text.
        QTest::newRow("garbage") << QByteArray("\x01\x02 nonsense\r\n\r\n");
        QTest::newRow("bad version") << QByteArray("GET / HTTP/9\r\n\r\n");
        // Shorter than any version: the head has ended, so no byte to come mends it.
        QTest::newRow("version of one letter") << QByteArray("GET / x\r\n\r\n");
        QTest::newRow("no version") << QByteArray("GET / \r\n\r\n");
        QTest::newRow("version cut short") << QByteArray("GET / H\r\n\r\n");
        QTest::newRow("bad content-length") << QByteArray("POST / HTTP/1.1\r\nContent-Length: x\r\n\r\n");
        // Two Content-Length fields with different values cannot both be kept.
        QTest::newRow("two lengths") << QByteArray("POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n");
        // "zz" is not a hexadecimal chunk size.
        QTest::newRow("bad chunk") << QByteArray("POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n");
        // A single field of 20000 bytes in one head.
        QTest::newRow("header too large") << QByteArray("GET / HTTP/1.1\r\nX: " + QByteArray(20000, 'a') + "\r\n\r\n");
    }
    void rejectsMalformed()
    {
        QFETCH(QByteArray, input);
        HttpRequestParser p;
        // The whole input as one piece; feedAll stops as soon as the state is Error.
        feedAll(p, input, input.size());
        QCOMPARE(p.state(), HttpRequestParser::State::Error);
        QVERIFY(!p.errorText().isEmpty());
    }

    // Whatever waits for a line end is refused past the header limit, in
    // one piece or in many; the caller never holds more than that plus a piece.
    void whatWaitsForALineEndIsBounded_data()
    {
        QTest::addColumn<QByteArray>("input");
        // The rows are sized from the parser's own limit, so they keep exceeding it if the limit
        // changes.
        const qsizetype limit = HttpRequestParser::kHeaderLimit;
        const QByteArray chunked = "POST /u HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n";
        // Beast would take a request line and fields of up to the limit each.
        QTest::newRow("request line and fields together") << "GET /" + QByteArray(limit / 2, 'p')
                + " HTTP/1.1\r\nX-Pad: " + QByteArray(limit * 3 / 4, 'a') + "\r\n\r\n";
        // A one-byte chunk whose extension runs for four times the limit with no line end.
        QTest::newRow("chunk extension") << chunked + "1;" + QByteArray(4 * limit, 'a');
        // The same after one complete chunk, so the bound holds for each later chunk line too, not
        // only the first.
        QTest::newRow("chunk line after data") << chunked + "2\r\nab\r\n1;" + QByteArray(4 * limit, 'a');
        // The last chunk, then limit/2 trailer lines of 10 bytes each, five times the limit in
        // all, never followed by the blank line.
        QTest::newRow("trailer") << chunked + "0\r\n" + QByteArray("X-Pad: b\r\n").repeated(limit / 2);
    }
    void whatWaitsForALineEndIsBounded()
    {
        QFETCH(QByteArray, input);
        for (const qsizetype step : { qsizetype(100), qsizetype(5000), input.size() }) {
            HttpRequestParser p;
            qsizetype mostHeld = 0;
            feedAll(p, input, step, nullptr, &mostHeld);
            QCOMPARE(p.state(), HttpRequestParser::State::Error);
            QVERIFY(!p.errorText().isEmpty());
            // The caller appends a piece before each feed, so it may hold up to one piece beyond
            // the limit: at step 5000, at most kHeaderLimit + 5000 bytes.
            QVERIFY2(mostHeld <= HttpRequestParser::kHeaderLimit + step, qPrintable(QString::number(mostHeld)));
        }
    }

    void linesWithinTheLimitAreRead()
    {
        // The chunk line comes to limit - 12 bytes ("3;", the extension and CRLF), and the trailer
        // is limit/10 lines of 8 bytes, 0.8 of the limit: both just fit, so the body "abc" is
        // read.
        const QByteArray input = "POST /u HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3;"
            + QByteArray(HttpRequestParser::kHeaderLimit - 16, 'e') + "\r\nabc\r\n0\r\n"
            + QByteArray("X-T: v\r\n").repeated(HttpRequestParser::kHeaderLimit / 10) + "\r\n";
        for (const qsizetype step : { qsizetype(100), input.size() }) {
            HttpRequestParser p;
            QCOMPARE(feedAll(p, input, step), QByteArray("abc"));
            QCOMPARE(p.state(), HttpRequestParser::State::Done);
        }
    }

    void queryValues()
    {
        HttpRequestParser p;
        const QByteArray input
            = "POST /api/v1/upload?sessionId=sess_1&fileId=a%2Bb+c&empty=&flag HTTP/1.1\r\nContent-Length: 0\r\n\r\n";
        QCOMPARE(p.feed(input.constData(), input.size()), input.size());
        QCOMPARE(p.head().queryValue("sessionId").value_or("?"), QStringLiteral("sess_1"));
        // "%2B" decodes to a plus sign and "+" to a space, so "a%2Bb+c" reads as "a+b c".
        QCOMPARE(p.head().queryValue("fileId").value_or("?"), QStringLiteral("a+b c"));
        // An empty value and a bare name both give a present, empty string; only a name that is
        // absent gives no value.
        QCOMPARE(p.head().queryValue("empty").value_or("?"), QString());
        QCOMPARE(p.head().queryValue("flag").value_or("?"), QString());
        QVERIFY(!p.head().queryValue("missing"));
        // A lower-case name finds the Content-Length field.
        QCOMPARE(p.head().field("content-length").value_or("?"), QByteArray("0"));
    }
};

QTEST_GUILESS_MAIN(TestHttpRequestParser)
#include "test_http_request_parser.moc"
