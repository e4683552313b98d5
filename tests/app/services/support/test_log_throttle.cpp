#include "services/support/log_throttle.h"

#include "support/log_capture.h"

#include <QTest>

using namespace flurbeam;
using namespace flurbeam::test;

class TestLogThrottle : public QObject {
    Q_OBJECT
private slots:
    void oneLinePerSourceAndReasonPerWindow();
};

void TestLogThrottle::oneLinePerSourceAndReasonPerWindow()
{
    LogCapture log;
    qint64 now = 0;
    LogThrottle throttle(std::chrono::seconds(10), 4);
    throttle.setClock([&] { return now; });
    const auto say = [&](const QString& source, const QString& reason, qint64 occurrences = 1) {
        return throttle.log(source, reason, source + " " + reason, occurrences);
    };
    QVERIFY(say("a", "rate"));
    QVERIFY(say("a", "bad json")); // another reason of the same source
    QVERIFY(say("b", "rate")); // another source
    now = 9999;
    QVERIFY(!say("a", "rate"));
    QVERIFY(!say("a", "rate", 40)); // a caller that counted 40 itself
    now = 10000;
    QVERIFY(say("a", "rate")); // 41 held back, and this one
    now = 20000;
    QVERIFY(say("a", "rate", 7)); // nothing held back in the throttle, 6 before it by the caller
    QCOMPARE(log.lines(),
        (QStringList { "a rate", "a bad json", "b rate", "a rate (41 more like it suppressed)",
            "a rate (6 more like it suppressed)" }));
}

QTEST_GUILESS_MAIN(TestLogThrottle)
#include "test_log_throttle.moc"
