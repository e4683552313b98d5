/*
 * Drives AirGestureFlow with hand frames, selection changes, claims and a fake clock, and checks
 * what it asks of the recording portal, camera and device fakes. init builds fresh fakes and a new
 * flow before each test, so nothing carries over, and sendMode puts the flow in send mode by
 * marking discovery and selecting files. FakeTimerSource::drain runs between a step and its checks
 * wherever the outcome depends on work left pending. Waits move only by advance on the flow's own
 * clock, so hold times, the camera retry and the 30 s screenshot wait are tested to the
 * millisecond.
 */
#include "air_gesture_flow.h"
#include "flow_fakes.h"
#include "incoming_portal_flow.h"

#include "support/fake_timer_source.h"
#include "text/bidi_helper.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

using namespace flurbeam;
using namespace flurbeam::test;

namespace {
// The palm defaults to the centre (0.5, 0.5) and the action to none.
AirGestureFrame frame(HandPosture posture, double openness, QPointF palm = { 0.5, 0.5 },
    std::optional<AirGestureAction> action = std::nullopt)
{
    return AirGestureFrame(true, posture, openness, palm, action);
}
AirGestureFrame grab()
{
    // A closed fist at 0.1 openness with the grab action: the frame that stages the selection.
    return frame(HandPosture::fist, 0.1, { 0.5, 0.5 }, AirGestureAction::grab);
}
// The default 0.72 is the lowest openness that withdraws in releaseWithdrawsAfterHoldTime.
AirGestureFrame release(double openness = 0.72, QPointF palm = { 0.5, 0.5 })
{
    return frame(HandPosture::open, openness, palm, AirGestureAction::release);
}
} // namespace

class TestAirGestureFlow : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        _clock = std::make_unique<FakeTimerSource>();
        // The fakes are reassigned in place, not rebuilt, so the addresses the flow keeps stay
        // valid; the flow is made last, after every fake is reset.
        _camera = FakeCamera();
        _devices = FakeDevices();
        _portal = RecordingPortal();
        _flow = std::make_unique<AirGestureFlow>(&_camera, &_devices, &_portal, _clock.get());
    }

    // A fist stages the selection: the first name, " +" and the rest's count,
    // the total size (a file that cannot be read counts 0), and the preview
    // to the air target.
    void fistStagesTheSelection()
    {
        QTemporaryDir dir;
        QFile a(dir.filePath("a.bin")), b(dir.filePath("b.bin"));
        QVERIFY(a.open(QIODevice::WriteOnly) && a.write(QByteArray(100, 'x')) == 100);
        QVERIFY(b.open(QIODevice::WriteOnly) && b.write(QByteArray(23, 'x')) == 23);
        a.close();
        b.close();
        _devices.target = PortalTarget { "10.0.0.9", 53318 };
        // The third path does not exist and counts 0 bytes: total 100 + 23 + 0 = 123, label "a.bin
        // +2" for three files.
        sendMode({ a.fileName(), b.fileName(), dir.filePath("gone.bin") });
        QCOMPARE(_camera.starts, 1);

        _flow->handleFrame(grab());
        FakeTimerSource::drain();
        QCOMPARE(_devices.calls, QStringList { "stage 3 a.bin +2 123" });
        // The preview goes to the air target under the staged label, at palm y 0.5 with
        // penetration 0.65.
        QCOMPARE(_portal.take(), (QStringList { "CONNECT 10.0.0.9:53318", "DRAG_MOVE a.bin +2 y=0.5 p=0.65" }));
        QCOMPARE(_flow->pillText(), "Grabbed \"" + BidiHelper::isolate("a.bin") + "\" • Open hand at paired device");
        QVERIFY(_flow->auraActive());

        // A second fist while staged does not stage again, so calls keeps its one entry.
        _flow->handleFrame(grab()); // already staged
        QCOMPARE(_devices.calls.size(), 1);
    }

    // A grab that was not staged sends no preview to anybody.
    void refusedGrabShowsNothingOnAPeer()
    {
        _devices.target = PortalTarget { "10.0.0.9", 53318 };
        // The refused stage stands in for a missing paired device; sync after the drain gives the
        // flow one more chance to send, and nothing may go out.
        _devices.refuseStage = true;
        sendMode({ "/x/a.txt" });
        _flow->handleFrame(grab());
        FakeTimerSource::drain();
        _flow->sync();
        // The lone path cannot be read, so its total is 0.
        QCOMPARE(_devices.calls, QStringList { "stage 1 a.txt 0" });
        QCOMPARE(_portal.take(), QStringList {});
    }

    // However a grab ends, the peer's preview is closed, once.
    void everyEndOfAGrabClosesThePreview_data()
    {
        QTest::addColumn<QString>("end");
        QTest::addColumn<bool>("beforeThePreview");
        QTest::addColumn<QStringList>("frames"); // after the preview
        QTest::newRow("withdrawn") << "withdraw" << false << QStringList { "DRAG_CANCEL", "DISCONNECT" };
        QTest::newRow("expired") << "expire" << false << QStringList { "DRAG_CANCEL", "DISCONNECT" };
        QTest::newRow("claimed") << "claim" << false << QStringList { "DRAG_DROP a.txt", "DISCONNECT" };
        QTest::newRow("last file removed") << "unselect" << false << QStringList { "DRAG_CANCEL", "DISCONNECT" };
        QTest::newRow("expired while the socket opened") << "expire" << true << QStringList {};
    }
    void everyEndOfAGrabClosesThePreview()
    {
        QFETCH(QString, end);
        QFETCH(bool, beforeThePreview);
        QFETCH(QStringList, frames);
        _devices.target = PortalTarget { "10.0.0.9", 53318 };
        // Holding the connect lets the last row end the grab before the preview frame could be
        // sent.
        _portal.holdConnect = beforeThePreview;
        sendMode({ "/x/a.txt" });
        _flow->handleFrame(grab());
        FakeTimerSource::drain();
        if (beforeThePreview)
            QCOMPARE(_portal.take(), QStringList { "CONNECT 10.0.0.9:53318" });
        else
            QCOMPARE(_portal.take(), (QStringList { "CONNECT 10.0.0.9:53318", "DRAG_MOVE a.txt y=0.5 p=0.65" }));
        if (end == "withdraw") {
            _flow->withdrawGrab();
        } else if (end == "expire") {
            _devices.staged = false; // the device state withdrew it and says so
            _flow->sync();
        } else if (end == "claim") {
            // A claim drops the file on the peer instead of cancelling; the device then clears its
            // staged flag.
            _flow->handleClaim({ { "id", "B" } });
            _devices.staged = false;
            _flow->sync();
        } else {
            _flow->setSelectedFiles({});
        }
        // The held connect is answered only after the grab has ended; that row expects no frames,
        // so nothing may be sent on the late-opened socket.
        if (beforeThePreview)
            _portal.openHeld();
        FakeTimerSource::drain();
        _flow->sync();
        QCOMPARE(_portal.take(), frames);
    }

    // An open palm withdraws only after 1.5 s, open enough and in the middle.
    void releaseWithdrawsAfterHoldTime_data()
    {
        QTest::addColumn<qint64>("afterMs");
        QTest::addColumn<double>("openness");
        QTest::addColumn<QPointF>("palm");
        QTest::addColumn<bool>("withdrawn");
        QTest::newRow("1.4 s keeps it") << qint64(1400) << 0.72 << QPointF(0.5, 0.5) << false;
        QTest::newRow("1.5 s withdraws") << qint64(1500) << 0.72 << QPointF(0.5, 0.5) << true;
        // Against the rows above, 0.71 misses the 0.72 openness and x 0.9 lies outside the middle,
        // while x 0.15, y 0.85 still counts as the middle.
        QTest::newRow("not open enough") << qint64(2000) << 0.71 << QPointF(0.5, 0.5) << false;
        QTest::newRow("palm at the side") << qint64(2000) << 0.9 << QPointF(0.9, 0.5) << false;
        QTest::newRow("palm on the bound") << qint64(2000) << 0.9 << QPointF(0.15, 0.85) << true;
    }
    void releaseWithdrawsAfterHoldTime()
    {
        QFETCH(qint64, afterMs);
        QFETCH(double, openness);
        QFETCH(QPointF, palm);
        QFETCH(bool, withdrawn);
        sendMode({ "/x/a.txt" });
        _flow->handleFrame(grab());
        _clock->advance(afterMs);
        // Clears the grab's connect and preview frames, so only what the release sends is
        // compared.
        _portal.take();
        _flow->handleFrame(release(openness, palm));
        // A withdrawal clears both the device's staging and the flow's own staged list and closes
        // the preview.
        QCOMPARE(_devices.staged, !withdrawn);
        QCOMPARE(_flow->airStagedFiles().isEmpty(), withdrawn);
        QCOMPARE(_portal.take(), (withdrawn ? QStringList { "DRAG_CANCEL", "DISCONNECT" } : QStringList {}));
    }

    // Receive mode: an open hand catches a live offer from 0.68 openness; a
    // release catches at any openness, and one shown before the offer
    // catches it late, within 2.5 s.
    void catchingAnOffer_data()
    {
        QTest::addColumn<double>("openness");
        QTest::addColumn<bool>("caught");
        QTest::newRow("0.67 does not catch") << 0.67 << false;
        QTest::newRow("0.68 catches") << 0.68 << true;
    }
    void catchingAnOffer()
    {
        QFETCH(double, openness);
        QFETCH(bool, caught);
        IncomingPortalFlow ghost(_clock.get());
        // The catch signal feeds the incoming portal's pulse, whose penetration is checked below.
        connect(_flow.get(), &AirGestureFlow::offerCaught, &ghost, &IncomingPortalFlow::catchPulse);
        _devices.advertising = true;
        _devices.liveOffer = true;
        _flow->handleFrame(frame(HandPosture::open, openness));
        QCOMPARE(_devices.calls.contains("claim"), caught);
        if (caught) {
            QCOMPARE(ghost.inputs()->penetration(), 1.0);
            // The pulse holds penetration at 1.0 for 900 ms: still 1.0 at 899 ms, 0.0 at 900 ms.
            _clock->advance(899);
            QCOMPARE(ghost.inputs()->penetration(), 1.0);
            _clock->advance(1);
            QCOMPARE(ghost.inputs()->penetration(), 0.0);
        }
    }

    void releaseCatchesAtOnceOrLate()
    {
        _devices.advertising = true;
        _devices.liveOffer = true;
        // Even a barely open release at 0.3 claims a live offer at once.
        _flow->handleFrame(release(0.3));
        QCOMPARE(_devices.calls, QStringList { "claim" });

        _devices.calls.clear();
        _flow->handleFrame(release(0.9)); // no offer: remembered
        // At exactly 2500 ms the remembered release still catches an offer that appears; at 2501
        // ms below it has lapsed.
        _clock->advance(2500);
        _devices.liveOffer = true;
        _flow->sync();
        QCOMPARE(_devices.calls, QStringList { "claim" });

        _devices.calls.clear();
        _flow->handleFrame(release(0.9));
        _clock->advance(2501);
        _devices.liveOffer = true;
        _flow->sync();
        QVERIFY(_devices.calls.isEmpty());
    }

    // The camera runs only while it should; a failed start shows the error
    // and is retried after 5 s.
    void cameraRunConditionAndRetry()
    {
        _camera.startSucceeds = false;
        _camera.error = QString("no webcam");
        _devices.advertising = true;
        // Advertising with nothing to stop it means the camera should run, so sync starts it.
        _flow->sync();
        FakeTimerSource::drain();
        QCOMPARE(_camera.starts, 1);
        QCOMPARE(_flow->bannerKey(), QString("error"));
        QCOMPARE(_flow->bannerText(), QString("no webcam"));
        // Before 5 s a sync starts nothing more; the retry comes from the clock, not from sync.
        _flow->sync(); // not due yet
        QCOMPARE(_camera.starts, 1);
        _camera.startSucceeds = true;
        _clock->advance(5000);
        // Advancing the clock alone fires the retry, with no sync.
        QCOMPARE(_camera.starts, 2);
        QVERIFY(_camera.running);
        QCOMPARE(_flow->bannerKey(), QString("receiveReady"));

        // A QR sheet, the transfer screen, a hidden window or View & Grab stop it.
        for (auto set : std::initializer_list<std::function<void(bool)>> { [this](bool v) { _flow->setQrSheetOpen(v); },
                 [this](bool v) { _flow->setTransferScreenVisible(v); },
                 [this](bool v) { _flow->setAppVisible(!v); } }) {
            set(true);
            FakeTimerSource::drain();
            QVERIFY(!_camera.running);
            set(false);
            FakeTimerSource::drain();
            QVERIFY(_camera.running);
        }
        // Unlike the three conditions above, View & Grab leaves the camera running.
        _flow->setViewAndGrabActive(true);
        FakeTimerSource::drain();
        QVERIFY(_camera.running); // the background mode owns it now
    }

    // Removing a file from the selection takes it out of the staged grab;
    // removing the last one withdraws the grab.
    void removingFilesUpdatesTheStagedGrab()
    {
        sendMode({ "/x/a.txt", "/x/b.txt", "/x/c.txt" });
        _flow->handleFrame(grab());
        // new.txt was never staged, so it stays out; the restage logs 2 files as "a.txt +1" with 0
        // bytes, since none of these paths exist.
        _flow->setSelectedFiles({ "/x/a.txt", "/x/c.txt", "/x/new.txt" });
        QCOMPARE(_flow->airStagedFiles(), (QStringList { "/x/a.txt", "/x/c.txt" }));
        QCOMPARE(_devices.calls.last(), QString("stage 2 a.txt +1 0"));
        // No staged file is left in the selection, so the grab is cancelled.
        _flow->setSelectedFiles({ "/x/new.txt" });
        QVERIFY(_flow->airStagedFiles().isEmpty());
        QVERIFY(!_devices.staged);
        QCOMPARE(_devices.calls.last(), QString("cancel"));
    }

    void claimSendsTheStagedCopy()
    {
        QSignalSpy sends(_flow.get(), &AirGestureFlow::transferRequested);
        _flow->handleClaim({ { "id", "B" } });
        QVERIFY(sends.isEmpty()); // nothing staged, nothing selected
        sendMode({ "/x/a.txt", "/x/b.txt" });
        _flow->handleFrame(grab());
        _portal.take();
        // The claim drops the first name on the peer, closes the portal and emits one
        // transferRequested whose second argument is the staged paths.
        _flow->handleClaim({ { "id", "B" } });
        QCOMPARE(_portal.take(), (QStringList { "DRAG_DROP a.txt", "DISCONNECT" }));
        QCOMPARE(sends.size(), 1);
        QCOMPARE(sends[0][1].toStringList(), (QStringList { "/x/a.txt", "/x/b.txt" }));
        QVERIFY(_flow->airStagedFiles().isEmpty());
    }

    // A View & Grab screenshot becomes the staged selection and is deleted
    // when it leaves the selection; one that comes while a batch arrives
    // waits for the batch's end, at most 30 s.
    void screenshotGrabs()
    {
        QTemporaryDir dir;
        // Each shot holds 3 bytes, which gives the 3 in the stage call.
        const auto shot = [&](const QString& name) {
            QFile f(dir.filePath(name));
            f.open(QIODevice::WriteOnly);
            f.write("png");
            return f.fileName();
        };
        QSignalSpy replace(_flow.get(), &AirGestureFlow::selectionReplaceRequested);
        QSignalSpy ended(_flow.get(), &AirGestureFlow::screenshotGrabEnded);
        const QString first = shot("air_grab_1.png");
        _flow->handleExternalCapture(first);
        QCOMPARE(replace.size(), 1);
        // An external capture starts discovery before staging and asks for the selection to be
        // replaced by the shot.
        QCOMPARE(_devices.calls, (QStringList { "discover", "stage 1 air_grab_1.png 3" }));
        _flow->withdrawGrab();
        // Withdrawing a screenshot grab deletes its file and emits screenshotGrabEnded.
        QVERIFY(!QFile::exists(first));
        QCOMPARE(ended.size(), 1);

        const QString second = shot("air_grab_2.png");
        _flow->handleExternalCapture(second);
        _flow->setSelectedFiles({ "/x/other.txt" }); // replaced
        QVERIFY(!QFile::exists(second));
        QCOMPARE(ended.size(), 2);

        _flow->setIncomingBatchActive(true);
        const QString held = shot("air_grab_3.png");
        // While a batch arrives the capture waits: replace rises from 2 to 3 only when the batch
        // ends.
        _flow->handleExternalCapture(held);
        QCOMPARE(replace.size(), 2);
        _flow->setIncomingBatchActive(false);
        QCOMPARE(replace.size(), 3);
        QCOMPARE(_flow->airStagedFiles(), QStringList { held });

        // Claimed: the file lives until its send ends.
        _flow->handleClaim({ { "id", "B" } });
        // After a claim, leaving the selection does not delete the shot; only claimedSendFinished
        // does.
        _flow->setSelectedFiles({});
        QVERIFY(QFile::exists(held));
        _flow->claimedSendFinished();
        QVERIFY(!QFile::exists(held));

        _flow->setIncomingBatchActive(true);
        const QString dropped = shot("air_grab_4.png");
        _flow->handleExternalCapture(dropped);
        // 30 s into the batch the waiting shot is dropped and deleted, so the batch's end replaces
        // nothing.
        _clock->advance(30'000);
        QVERIFY(!QFile::exists(dropped));
        _flow->setIncomingBatchActive(false);
        QCOMPARE(replace.size(), 3);
    }

private:
    void sendMode(const QStringList& files)
    {
        // Marking discovery first means the selection lands in send mode; the drain settles the
        // flow's reaction, such as the camera start counted in fistStagesTheSelection.
        _devices.discovering = true;
        _flow->setSelectedFiles(files);
        FakeTimerSource::drain();
    }

    // The clock is held on the heap and rebuilt per test, while the fakes are plain members the
    // flow points at.
    std::unique_ptr<FakeTimerSource> _clock;
    FakeCamera _camera;
    FakeDevices _devices;
    RecordingPortal _portal;
    std::unique_ptr<AirGestureFlow> _flow;
};

QTEST_GUILESS_MAIN(TestAirGestureFlow)
#include "test_air_gesture_flow.moc"
