// The QR scanner sheet fed by scripted pictures made with the project's QR
// writer and by scripted detections: the first non-empty code comes back
// once, closing gives null, and the sheet says while it is open.
#include "qml/sheets/scripted_frame_source.h"
#include "qml/sheets/sheets_fixture.h"
#include "services/qr/camera_frame_source.h"
#include "services/qr/qr_decoder.h"
#include "services/qr/qr_image_writer.h"
#include "widgets/sheets/qr_scan_controller.h"
#include "widgets/sheets/sheets_opener.h"

#include <QCameraDevice>
#include <QGuiApplication>
#include <QMediaDevices>
#include <QPainter>
#include <QSignalSpy>

using namespace flurbeam;
using flurbeam::test::ScriptedFrameSource;
using flurbeam::test::SheetsHost;

namespace {
// A camera-sized picture with the given codes side by side.
QImage frameWith(const QStringList& texts)
{
    // Codes are placed left to right from x = 80, each centred vertically, with a 120 px gap. An
    // empty list gives a plain frame with no code.
    QImage frame(1280, 720, QImage::Format_RGB32);
    frame.fill(QColor(70, 80, 90));
    QPainter p(&frame);
    int x = 80;
    for (const QString& t : texts) {
        const QImage code = QrImageWriter::render(t, 7);
        p.drawImage(QPoint(x, (720 - code.height()) / 2), code);
        x += code.width() + 120;
    }
    return frame;
}
} // namespace

// Each test opens the scanner through SheetsOpener. Its result reports finished and value, and the
// sheet's controller takes detections.
class TestQrScannerSheet : public QObject {
    Q_OBJECT
private slots:
    void init() { QVERIFY(_host.load()); }
    void cleanup() { _host.view.reset(); }

    void frameWithACodeGivesItsText()
    {
        ScriptedFrameSource source;
        open(&source);
        // Opening the sheet starts the given source.
        QVERIFY(source.running);
        QVERIFY(SheetsOpener::instance()->qrSheetOpen());
        // An empty frame does not finish the result.
        source.push(frameWith({})); // nothing to read: scanning goes on
        source.push(frameWith({ QStringLiteral("flurbeam://10.0.0.7:53318") }));
        QTRY_VERIFY(_result->property("finished").toBool());
        QCOMPARE(_result->property("value").toString(), QStringLiteral("flurbeam://10.0.0.7:53318"));
        // Delivering a code stops the source, and the sheet's open flag clears afterwards.
        QVERIFY(!source.running);
        QTRY_VERIFY(!SheetsOpener::instance()->qrSheetOpen());
    }

    void twoCodesGiveTheDecodersFirst()
    {
        const QImage frame = frameWith({ QStringLiteral("first-code"), QStringLiteral("second-code") });
        // The expected value is taken from the decoder's own order, not from the codes' positions
        // in the picture.
        const QStringList order = QrDecoder::decode(frame);
        QCOMPARE(order.size(), 2);
        ScriptedFrameSource source;
        open(&source);
        source.push(frame);
        QTRY_VERIFY(_result->property("finished").toBool());
        QCOMPARE(_result->property("value").toString(), order.first());
    }

    void scriptedDetections_data()
    {
        // first is one detection list with empty strings and null entries. An empty expected means
        // the list delivers nothing and "later" must be the value.
        QTest::addColumn<QVariantList>("first");
        QTest::addColumn<QString>("expected"); // empty: nothing delivered by the first
        QTest::newRow("empty code skipped") << QVariantList { QString(), QVariant(), QStringLiteral("abc") } << "abc";
        QTest::newRow("only empty codes") << QVariantList { QString(), QVariant() } << "";
    }
    void scriptedDetections()
    {
        QFETCH(QVariantList, first);
        QFETCH(QString, expected);
        ScriptedFrameSource source;
        QrScanController* scan = open(&source);
        QSignalSpy scanned(scan, &QrScanController::scanned);
        scan->onDetect(first);
        QCOMPARE(scanned.count(), expected.isEmpty() ? 0 : 1);
        if (expected.isEmpty()) {
            // After only empty codes the controller is not yet handled, so the next detection is
            // still accepted.
            QVERIFY(!scan->handled());
            scan->onDetect({ QStringLiteral("later") });
            expected = QStringLiteral("later");
        }
        // A detection while the sheet is closing is not delivered again.
        scan->onDetect({ QStringLiteral("late") });
        QCOMPARE(scanned.count(), 1);
        QTRY_VERIFY(_result->property("finished").toBool());
        QCOMPARE(_result->property("value").toString(), expected);
    }

    void closeGivesNullAndIgnoresLateDetections()
    {
        ScriptedFrameSource source;
        // A QPointer is used because the controller is destroyed with the sheet.
        QPointer<QrScanController> scan = open(&source);
        QSignalSpy scanned(scan.data(), &QrScanController::scanned);
        _host.click(_host.find("qrClose"));
        // A code read while the sheet slides away.
        scan->onDetect({ QStringLiteral("too late") });
        source.push(frameWith({ QStringLiteral("also too late") }));
        QTRY_VERIFY(_result->property("finished").toBool());
        // Closing gives a null value, not an empty string, and neither late code is emitted.
        QVERIFY(_result->property("value").isNull());
        QCOMPARE(scanned.count(), 0);
        QVERIFY(!source.running);
        QTRY_VERIFY(!scan); // the controller went with the sheet
        QVERIFY(!SheetsOpener::instance()->qrSheetOpen());
    }

    void cameraThatFailsStaysClosable()
    {
        ScriptedFrameSource source;
        source.torch = true;
        open(&source);
        // The torch toggle counts once while the source runs with a torch.
        _host.click(_host.find("qrToggleFlash"));
        QCOMPARE(source.torchToggles, 1);
        // fail stops the source and sets its text, which the sheet must show while staying
        // closable.
        source.fail(QStringLiteral("The camera could not be opened: busy"));
        QQuickItem* error = _host.find("qrCameraError");
        QTRY_VERIFY(error->isVisible());
        QCOMPARE(error->property("text").toString(), QStringLiteral("The camera could not be opened: busy"));
        _host.click(_host.find("qrToggleFlash")); // no camera running: nothing happens
        QCOMPARE(source.torchToggles, 1);
        _host.click(_host.find("qrClose"));
        QTRY_VERIFY(_result->property("finished").toBool());
        QVERIFY(_result->property("value").isNull());
    }

    void computersOwnCamera()
    {
        // No source given: the sheet opens the computer's default camera.
        open(nullptr);
        QQuickItem* error = _host.find("qrCameraError");
        // The outcome depends on the machine. With no video input the sheet shows noCameraText;
        // otherwise the test waits up to 10 s for the camera to run or to fail.
        if (QMediaDevices::videoInputs().isEmpty()) {
            QTRY_VERIFY(error->isVisible());
            QCOMPARE(error->property("text").toString(), CameraFrameSource::noCameraText);
        } else {
            QObject* sheet = qvariant_cast<QObject*>(_result->property("overlay"));
            auto* scan = qobject_cast<QrScanController*>(qvariant_cast<QObject*>(sheet->property("controller")));
            QTRY_VERIFY_WITH_TIMEOUT(scan->isActive() || error->isVisible(), 10000);
        }
        _host.click(_host.find("qrToggleFlash")); // without a torch: nothing, and no error
        _host.click(_host.find("qrClose"));
        QTRY_VERIFY(_result->property("finished").toBool());
        QVERIFY(_result->property("value").isNull());
    }

private:
    // Returns null if the sheet never finishes opening within qWaitFor's default timeout.
    // Otherwise it reads the controller from the overlay's controller property.
    QrScanController* open(QrFrameSource* source)
    {
        _result = SheetsOpener::instance()->showQrScanner(_host.root(), source);
        if (!QTest::qWaitFor([&] { return flurbeam::test::fullyOpened(_result); }))
            return nullptr;
        QObject* sheet = qvariant_cast<QObject*>(_result->property("overlay"));
        return qobject_cast<QrScanController*>(qvariant_cast<QObject*>(sheet->property("controller")));
    }
    SheetsHost _host;
    QPointer<QObject> _result;
};

QTEST_MAIN(TestQrScannerSheet)
#include "test_qr_scanner_sheet.moc"
