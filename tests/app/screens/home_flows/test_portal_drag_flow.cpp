/*
 * Checks how a dock drag becomes a live preview on a nearby device, by reading the lines a
 * RecordingPortal records. Hovering a reachable device connects to it and sends a first DRAG_MOVE.
 * Each dragUpdate then turns the pointer's place in the window into a y and a penetration value.
 * Leaving a device cancels the preview, and a drop sends DRAG_DROP and emits transferRequested. A
 * last test checks that the edge hint stays off for good, through a stored preference.
 */
#include "flow_fakes.h"
#include "portal_drag_flow.h"

#include "config/preferences.h"
#include "support/temp_preferences.h"

#include <QSignalSpy>
#include <QTest>

using namespace flurbeam;

namespace {
// The ip and port come back in the recorded CONNECT line. isWifiDirect marks a direct link, which
// gets no preview.
QVariantMap device(const QString& id, const QString& ip, bool wifiDirect = false)
{
    return { { "id", id }, { "name", id }, { "ip", ip }, { "port", 53318 }, { "isWifiDirect", wifiDirect } };
}
// Three passes of the event loop, so that anything the flow has queued is in the portal's record
// before the comparison.
void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}
} // namespace

class TestPortalDragFlow : public QObject {
    Q_OBJECT
private slots:
    // Each test gets a fresh preference store and an empty portal, so the hint state and the
    // recorded lines do not carry over between tests.
    void init()
    {
        _prefs = std::make_unique<test::TempPreferences>();
        _portal = RecordingPortal();
    }

    // Enter, drag through the zone at the dock's edge, leave and drop, in
    // both directions; the zone is 200 px at the right, or at the left when mirrored.
    void dragSequence_data()
    {
        QTest::addColumn<bool>("rtl");
        QTest::addColumn<QList<double>>("xs"); // zone edge, one pixel outside, window edge
        // In a 1000 px window the zone spans x 800 to 1000, so 800 gives p=1 and 799 gives p=0.
        // When mirrored, the zone spans x 0 to 200.
        QTest::newRow("left-to-right") << false << QList<double> { 800, 799, 1000 };
        QTest::newRow("arabic mirror") << true << QList<double> { 200, 201, 0 };
    }
    void dragSequence()
    {
        QFETCH(bool, rtl);
        QFETCH(QList<double>, xs);
        PortalDragFlow flow(&_portal);
        flow.setRightToLeft(rtl);
        flow.setSelectedFiles({ "/tmp/a/report.pdf", "/tmp/a/b.png" });
        QSignalSpy sends(&flow, &PortalDragFlow::transferRequested);
        const QSizeF window(1000, 600);
        const QVariantMap b = device("B", "10.0.0.2");

        flow.hover(b, 1.0, 0.5);
        QCOMPARE(flow.hoveredDeviceId(), QString("B"));
        // y is the pointer's height over the window's height: 300 of 600 gives y=0.5.
        flow.dragUpdate({ xs[0], 300 }, window, "report.pdf");
        flow.dragUpdate({ xs[1], 300 }, window, "report.pdf");
        // A pointer above or below the window is recorded with y at 0 or 1. An empty name is
        // recorded as report.pdf.
        flow.dragUpdate({ xs[2], -40 }, window, "3 files");
        flow.dragUpdate({ xs[2], 900 }, window, "");
        // The first line after the p=0 move is DRAG_CANCEL, and only then does the drag move
        // again.
        QCOMPARE(_portal.take(),
            (QStringList { "CONNECT 10.0.0.2:53318", "DRAG_MOVE report.pdf y=0.5 p=1", "DRAG_MOVE report.pdf y=0.5 p=0",
                "DRAG_CANCEL", "DRAG_MOVE 3 files y=0 p=1", "DRAG_MOVE report.pdf y=1 p=1" }));

        // The dock ends the hover, then drops: one DRAG_DROP, no cancel
        // before it, and the drag's end closes the socket.
        flow.hover(QVariant(), 0, 0);
        flow.drop(b, QStringList { "/tmp/a/report.pdf" });
        settle();
        QCOMPARE(_portal.take(), (QStringList { "DRAG_DROP report.pdf", "DISCONNECT" }));
        QCOMPARE(sends.size(), 1);
        // The request carries the dropped device's record and only the dropped paths, not the
        // whole selection.
        QCOMPARE(sends[0][0].toMap().value("id").toString(), QString("B"));
        QCOMPARE(sends[0][1].toStringList(), QStringList { "/tmp/a/report.pdf" });
        QVERIFY(flow.hoveredDeviceId().isEmpty());
    }

    void leavingWithoutDropCancels()
    {
        PortalDragFlow flow(&_portal);
        flow.setSelectedFiles({ "/x/a.txt" });
        flow.hover(device("B", "10.0.0.2"), 1.0, 0.5);
        flow.hover(QVariant(), 0, 0);
        settle();
        QCOMPARE(_portal.take(),
            (QStringList { "CONNECT 10.0.0.2:53318", "DRAG_MOVE a.txt y=0.5 p=1", "DRAG_CANCEL", "DISCONNECT" }));
    }

    void segmentToSegmentCancelsFirstThenConnectsSecond()
    {
        PortalDragFlow flow(&_portal);
        flow.setSelectedFiles({ "/x/a.txt" });
        flow.hover(device("B", "10.0.0.2"), 1.0, 0.5);
        _portal.take();
        // Either order of the dock's leave and enter.
        flow.hover(device("C", "10.0.0.3"), 1.0, 0.5);
        // Going straight from B to C cancels B, with no DISCONNECT before the new CONNECT.
        QCOMPARE(
            _portal.take(), (QStringList { "DRAG_CANCEL", "CONNECT 10.0.0.3:53318", "DRAG_MOVE a.txt y=0.5 p=1" }));
        flow.hover(QVariant(), 0, 0);
        flow.hover(device("B", "10.0.0.2"), 1.0, 0.5);
        // Leaving first and then entering does disconnect before connecting again.
        QCOMPARE(_portal.take(),
            (QStringList { "DRAG_CANCEL", "DISCONNECT", "CONNECT 10.0.0.2:53318", "DRAG_MOVE a.txt y=0.5 p=1" }));
    }

    // No preview to a device without a LAN address or over a direct link,
    // and none without a selection; the drop still sends.
    void unreachableDevicesGetNoPreview()
    {
        PortalDragFlow flow(&_portal);
        QSignalSpy sends(&flow, &PortalDragFlow::transferRequested);
        flow.setSelectedFiles({ "/x/a.txt" });
        // An unset address, an empty address and a direct link each get no CONNECT or DRAG_MOVE,
        // yet their drops are recorded.
        for (const QVariantMap& d : { device("D", "0.0.0.0"), device("E", ""), device("F", "192.168.49.1", true) }) {
            flow.hover(d, 1.0, 0.5);
            flow.dragUpdate({ 990, 10 }, { 1000, 600 }, "a.txt");
            flow.hover(QVariant(), 0, 0);
            flow.drop(d, QStringList { "/x/a.txt" });
        }
        settle();
        QCOMPARE(_portal.take(),
            (QStringList {
                "DRAG_DROP a.txt", "DISCONNECT", "DRAG_DROP a.txt", "DISCONNECT", "DRAG_DROP a.txt", "DISCONNECT" }));
        QCOMPARE(sends.size(), 3);
        // With no selected files, a hover over a reachable device records nothing.
        flow.setSelectedFiles({});
        flow.hover(device("B", "10.0.0.2"), 1.0, 0.5);
        flow.dragUpdate({ 990, 10 }, { 1000, 600 });
        QVERIFY(_portal.take().isEmpty());
    }

    void hintGoesForGoodAfterADropOrClose()
    {
        {
            PortalDragFlow flow(&_portal);
            QVERIFY(flow.showEdgePortalHint());
            flow.drop(device("B", "10.0.0.2"), QStringList { "/x/a.txt" });
            QVERIFY(!flow.showEdgePortalHint());
        }
        // The drop stored the preference, so a new flow starts with the hint hidden.
        QVERIFY(Preferences::open()->value(PortalDragFlow::kHintPreference).toBool());
        QVERIFY(!PortalDragFlow(&_portal).showEdgePortalHint());

        // A fresh store brings the hint back; dismissHint stores it just as a drop does.
        _prefs = std::make_unique<test::TempPreferences>();
        PortalDragFlow fresh(&_portal);
        QVERIFY(fresh.showEdgePortalHint());
        fresh.dismissHint();
        QVERIFY(!PortalDragFlow(&_portal).showEdgePortalHint());
    }

private:
    std::unique_ptr<test::TempPreferences> _prefs;
    RecordingPortal _portal;
};

QTEST_GUILESS_MAIN(TestPortalDragFlow)
#include "test_portal_drag_flow.moc"
