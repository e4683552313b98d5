// The window's snack-bar queue: order, durations on a hand-moved clock, the
// persistent bar with its action, replacing and dismissing.
#include "support/fake_timer_source.h"
#include "widgets/snack_bar_queue.h"

#include <QJSEngine>
#include <QSignalSpy>
#include <QTest>

using flurbeam::SnackBarQueue;
using namespace flurbeam::test;

class TestSnackBarQueue : public QObject {
    Q_OBJECT
private slots:
    void barsShowOneAtATimeForTheirDuration()
    {
        FakeTimerSource clock;
        SnackBarQueue q(&clock);
        q.show(QStringLiteral("first"), 1000);
        // With no duration given, the second bar gets defaultDurationMs, as checked once it shows.
        q.show(QStringLiteral("second"));
        QVERIFY(q.showing());
        QCOMPARE(q.text(), QStringLiteral("first"));
        // Only the showing bar has left the queue; "second" is the one pending.
        QCOMPARE(q.pendingCount(), 1);
        clock.advance(999);
        QCOMPARE(q.text(), QStringLiteral("first"));
        // At exactly 1000 ms the first bar expires, and the second shows at once with its own
        // timer.
        clock.advance(1);
        QCOMPARE(q.text(), QStringLiteral("second"));
        QCOMPARE(q.durationMs(), SnackBarQueue::defaultDurationMs);
        clock.advance(SnackBarQueue::defaultDurationMs);
        QVERIFY(!q.showing());
        QCOMPARE(q.text(), QString());
    }

    void persistentBarStaysUntilItsAction()
    {
        FakeTimerSource clock;
        SnackBarQueue q(&clock);
        QJSEngine js;
        // The array is made global so the evaluated function can push into it; its length counts
        // how often the action ran.
        QJSValue calls = js.newArray();
        js.globalObject().setProperty(QStringLiteral("calls"), calls);
        const QJSValue action = js.evaluate(QStringLiteral("(function() { calls.push('undo') })"));
        // The returned id is the one actionTriggered carries later.
        const int id = q.showWithAction(QStringLiteral("Deleted"), QStringLiteral("Undo"), action);
        q.show(QStringLiteral("after"));
        QVERIFY(q.persistent());
        // An hour of clock time does not expire the persistent bar, and the queued plain bar waits
        // behind it.
        clock.advance(60 * 60 * 1000);
        QCOMPARE(q.text(), QStringLiteral("Deleted"));
        QCOMPARE(q.actionText(), QStringLiteral("Undo"));
        QSignalSpy triggered(&q, &SnackBarQueue::actionTriggered);
        // One trigger emits the signal with the bar's id, runs the JS function once and moves on
        // to the queued bar.
        q.triggerAction();
        QCOMPARE(triggered.count(), 1);
        QCOMPARE(triggered.first().first().toInt(), id);
        QCOMPARE(calls.property(QStringLiteral("length")).toInt(), 1);
        QCOMPARE(q.text(), QStringLiteral("after"));
        QVERIFY(!q.persistent());
        // The action ran once: pressing again acts on the plain bar, which has none.
        q.triggerAction();
        QCOMPARE(calls.property(QStringLiteral("length")).toInt(), 1);
    }

    void replaceAndDismiss()
    {
        FakeTimerSource clock;
        SnackBarQueue q(&clock);
        q.show(QStringLiteral("one"));
        const int two = q.show(QStringLiteral("two"));
        q.show(QStringLiteral("three"));
        // Dismissing by id removes a bar that is still pending, leaving only "three" queued.
        q.dismiss(two);
        QCOMPARE(q.pendingCount(), 1);
        // replaceCurrent swaps out the showing bar "one" rather than queueing the new text.
        q.replaceCurrent(QStringLiteral("copied"), 1000);
        QCOMPARE(q.text(), QStringLiteral("copied"));
        // The replaced bar's timer is gone: the new one keeps its own second.
        clock.advance(999);
        QCOMPARE(q.text(), QStringLiteral("copied"));
        clock.advance(1);
        QCOMPARE(q.text(), QStringLiteral("three"));
        q.clear();
        QVERIFY(!q.showing());
        QCOMPARE(q.pendingCount(), 0);
        // After clear, no timer remains active on the fake clock.
        QCOMPARE(clock.activeCount(), 0);
    }
};

QTEST_GUILESS_MAIN(TestSnackBarQueue)
#include "test_snack_bar_queue.moc"
