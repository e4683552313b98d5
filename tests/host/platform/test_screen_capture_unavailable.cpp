// Where no X server hands out the screen (a Wayland session; here the
// offscreen platform): the capture fails with its message, the toast call
// still answers, nothing hangs. And the choice of monitor for a window.
#include "host/platform/x11_screen_capture.h"
#include "host/runner/air_grab_bridge.h"

#include "engine/binary_messenger.h"
#include "engine/contracts/air_grab_channel.h"
#include "engine/method_channel.h"

#include <QApplication>
#include <QTest>

using namespace flurbeam;

// Each slot runs under QTest, and nearestMonitor runs once per row that nearestMonitor_data adds;
// captureFailsWithItsMessage needs the offscreen platform and fails at once under any other.
class TestScreenCaptureUnavailable : public QObject {
    Q_OBJECT
private slots:
    void captureFailsWithItsMessage();
    void nearestMonitor_data();
    void nearestMonitor();

private:
    MethodResult call(MethodChannel& channel, const QString& method, const QVariant& arguments = {});
};

// Sends one call from the app end and spins the event loop until the reply arrives, for up to 5000
// ms. A missing reply comes back as a "test"/"no reply" error result, so the comparisons fail
// instead of the test hanging.
MethodResult TestScreenCaptureUnavailable::call(
    MethodChannel& channel, const QString& method, const QVariant& arguments)
{
    // The callback holds its own copy of this shared pointer, so a reply that comes after the
    // timeout still writes into live memory.
    auto result = std::make_shared<std::optional<MethodResult>>();
    channel.invokeMethod(method, arguments, [result](const MethodResult& r) { *result = r; });
    if (!QTest::qWaitFor([&] { return result->has_value(); }, 5000))
        return MethodResult::error(QStringLiteral("test"), QStringLiteral("no reply"));
    return **result;
}

void TestScreenCaptureUnavailable::captureFailsWithItsMessage()
{
    // Under any other platform an X server might be present, and then the capture's result would
    // differ.
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("offscreen"));
    BinaryMessenger app, host;
    // Once the two ends are linked, a call made through the channel on app reaches the handlers
    // set up on host, which is where the bridge listens.
    BinaryMessenger::link(&app, &host);
    QWindow owner;
    AirGrabBridge bridge(&host, &owner);
    MethodChannel channel(&app, QString(air_grab::kChannel));

    const MethodResult capture = call(channel, air_grab::method::kCaptureActiveScreen);
    QVERIFY(capture.isError());
    QCOMPARE(capture.errorCode, QStringLiteral("CAPTURE_FAILED"));
    QCOMPARE(capture.errorMessage, QStringLiteral("Screen capture is not available on this desktop"));
    // A failed capture does not disable the feedback call: it still answers with true.
    QCOMPARE(call(channel, air_grab::method::kShowGrabFeedback).value, QVariant(true));
}

// With monitors 0–1280 and 1280–2304 wide: 1100–1400 overlaps 180 px of the first and 120 of the
// second, so it picks 0. 1200–1500 overlaps 80 of the first and 220 of the second, so it picks 1.
// 1500,900 is below both monitors, and the second is the closer.
void TestScreenCaptureUnavailable::nearestMonitor_data()
{
    QTest::addColumn<QRect>("window");
    QTest::addColumn<int>("monitor");
    QTest::newRow("inside the second") << QRect(1400, 100, 300, 200) << 1;
    QTest::newRow("mostly on the first") << QRect(1100, 100, 300, 200) << 0;
    QTest::newRow("mostly on the second") << QRect(1200, 100, 300, 200) << 1;
    QTest::newRow("below the second, off screen") << QRect(1500, 900, 100, 100) << 1;
    QTest::newRow("left of everything") << QRect(-500, 100, 100, 100) << 0;
}

void TestScreenCaptureUnavailable::nearestMonitor()
{
    QFETCH(QRect, window);
    QFETCH(int, monitor);
    const QList<QRect> monitors { QRect(0, 0, 1280, 800), QRect(1280, 0, 1024, 768) };
    QCOMPARE(platform::X11ScreenCapture::nearestMonitor(monitors, window), monitors[monitor]);
}

QTEST_MAIN(TestScreenCaptureUnavailable)
#include "test_screen_capture_unavailable.moc"
