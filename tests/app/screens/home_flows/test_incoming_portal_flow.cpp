#include "incoming_portal_flow.h"

#include "support/fake_timer_source.h"

#include <QSignalSpy>
#include <QTest>

using namespace flurbeam;
using flurbeam::test::FakeTimerSource;

namespace {
QVariantMap move(const QString& name, double penetration, double y)
{
    return { { "type", "DRAG_MOVE" }, { "fileName", name }, { "penetration", penetration }, { "y", y } };
}
const QVariantMap kCancel { { "type", "DRAG_CANCEL" } };
const QVariantMap kDrop { { "type", "DRAG_DROP" }, { "fileName", "ignored.txt" } };
} // namespace

class TestIncomingPortalFlow : public QObject {
    Q_OBJECT
private slots:
    // A portal drag wins over a live offer; the offer shows at 0.65; the
    // card shows only in receive mode, while frames apply in every mode.
    void ghostInputs()
    {
        FakeTimerSource clock;
        IncomingPortalFlow ghost(&clock);
        ghost.setOfferName("photo.jpg");
        QCOMPARE(ghost.title(), QString("photo.jpg"));
        QCOMPARE(ghost.penetration(), 0.65);
        QVERIFY(!ghost.visible());
        ghost.handlePortalEvent(move("report.pdf", 0.4, 0.2));
        ghost.setReceiveMode(true);
        QCOMPARE(ghost.title(), QString("report.pdf"));
        QCOMPARE(ghost.penetration(), 0.4);
        QCOMPARE(ghost.y(), 0.2);
        QVERIFY(ghost.visible());
        ghost.handlePortalEvent(kCancel);
        QCOMPARE(ghost.title(), QString("photo.jpg"));
        QCOMPARE(ghost.y(), 0.2);
        ghost.setOfferName("");
        QVERIFY(!ghost.visible());
        ghost.handlePortalEvent({ { "type", "DRAG_MOVE" } });
        QCOMPARE(ghost.y(), 0.5);
        QCOMPARE(ghost.title(), QString());
        QCOMPARE(ghost.penetration(), 0.0);
        // Values are kept as sent (the card clamps what it draws); a drop
        // does not read its name; unknown frames change nothing.
        ghost.handlePortalEvent(move("b.bin", 1.4, -0.2));
        QCOMPARE(ghost.penetration(), 1.4);
        QCOMPARE(ghost.y(), -0.2);
        ghost.handlePortalEvent(kDrop);
        QCOMPARE(ghost.title(), QString("b.bin"));
        QSignalSpy changed(&ghost, &IncomingPortalFlow::changed);
        ghost.handlePortalEvent({ { "type", "HELLO" }, { "fileName", "x" } });
        QCOMPARE(changed.size(), 0);
        QCOMPARE(ghost.title(), QString("b.bin"));
    }

    // A drop shows the card fully in and clears it a second later, unless a
    // new drag started meanwhile; a catch's 900 ms reset checks the same way.
    void delayedResetsKeepANewerDrag()
    {
        FakeTimerSource clock;
        IncomingPortalFlow ghost(&clock);
        QSignalSpy haptics(&ghost, &IncomingPortalFlow::hapticRequested);
        ghost.setReceiveMode(true);
        ghost.handlePortalEvent(move("a.txt", 0.8, 0.5));
        ghost.handlePortalEvent(kDrop);
        QCOMPARE(haptics.size(), 1);
        QCOMPARE(ghost.penetration(), 1.0);
        clock.advance(999);
        QCOMPARE(ghost.title(), QString("a.txt"));
        clock.advance(1);
        QCOMPARE(ghost.title(), QString());

        ghost.handlePortalEvent(move("a.txt", 0.8, 0.5));
        ghost.handlePortalEvent(kDrop);
        clock.advance(500);
        ghost.handlePortalEvent(move("b.txt", 0.3, 0.5));
        clock.advance(1000);
        QCOMPARE(ghost.title(), QString("b.txt"));
        QCOMPARE(ghost.penetration(), 0.3);

        ghost.catchPulse();
        QCOMPARE(ghost.penetration(), 1.0);
        clock.advance(400);
        ghost.handlePortalEvent(move("b.txt", 0.6, 0.5));
        clock.advance(600);
        QCOMPARE(ghost.penetration(), 0.6);
    }
};

QTEST_GUILESS_MAIN(TestIncomingPortalFlow)
#include "test_incoming_portal_flow.moc"
