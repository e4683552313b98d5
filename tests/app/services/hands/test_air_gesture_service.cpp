// AirGestureService with a scripted camera and hand, on the real channel to
// the real air-grab bridge on an X server of the test's own: View & Grab
// turns a fist into a PNG in the private folder and the toast; the spacing,
// suppression, a running capture, bad replies and the prune; camera failures
// and the tray's check mark.
#include "app/services/hands/scripted_camera.h"
#include "host/x_session.h"
#include "support/await_future.h"
#include "support/log_capture.h"

#include "engine/binary_messenger.h"
#include "engine/contracts/air_grab_channel.h"
#include "engine/method_channel.h"
#include "host/platform/qt_grab_toast.h"
#include "host/runner/air_grab_bridge.h"
#include "services/desktop/window/tray_and_window_service.h"
#include "services/hands/air_gesture_service.h"
#include "services/hands/windows_air_gesture_backend.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <opencv2/imgcodecs.hpp>

#include <atomic>
#include <sys/stat.h>

using namespace flurbeam;
using namespace flurbeam::testing;
using namespace flurbeam::test;

namespace {

// Matches the Xvfb screen started in main, so a saved PNG must have exactly this size.
constexpr QSize kScreen(1280, 800);

// Sits on the channel between the service and the bridge: records the calls,
// holds them on demand, or answers them itself as a runner would.
struct Gate {
    // Holds the decoded method names in arrival order, or ? for a message that does not decode.
    QStringList calls;
    // When set, calls that answer does not handle are parked in held instead of reaching the
    // bridge.
    bool hold = false;
    // Returning nullopt lets the call go on to holding or to the bridge.
    std::function<std::optional<MethodResult>(const MethodCall&)> answer;
    // Each parked message, with the reply that must still be sent. release() forwards them.
    QList<std::pair<QByteArray, BinaryReply>> held;
};

} // namespace

class TestAirGestureService : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void fistInBackgroundSavesOnePngAndShowsTheToast();
    void suppressionAndARunningCaptureBlockTheNext();
    void pruneDeletesOnlyItsOwnOldFiles();
    void badRepliesSaveNothing();
    void failedCameraStartTurnsModeAndMarkOff();
    void streamErrorRestartsOnceThenEnds();
    void disposeInBackgroundClearsTheMarkAndCloses();

private:
    // With withCamera false the device is marked absent, so every camera open returns a closed
    // camera.
    void makeService(bool withCamera = true);
    // Open hand until it is the stable posture, then a fist; returns once the
    // classifier has published the grab.
    void grab();
    // Lets `count` more frames through (what a capture would have needed).
    void passFrames(int count);
    // Only regular, non-symlink files named air_grab_<digits>.png, sorted by name.
    QStringList ownFiles() const;
    platform::GrabToastWindow* toastWindow() const
    {
        // Relies on the bridge's toast being a QtGrabToast.
        return static_cast<platform::QtGrabToast*>(_bridge->toast())->window();
    }
    void release();

    // A fresh temporary root for each test, so every test starts with an empty captures folder.
    std::unique_ptr<QTemporaryDir> _root;
    QString _captures;
    std::shared_ptr<Device> _device;
    std::shared_ptr<std::atomic<Hand>> _hand;
    // The monotonic time the service sees. Tests advance it by hand to cross the capture spacing.
    qint64 _now = 100000;
    qint64 _frameClock = 0;

    // Two linked pairs: the service talks on _appEnd to _gateEnd, and the gate forwards on
    // _relayEnd to _hostEnd, where the bridge listens.
    BinaryMessenger _appEnd, _gateEnd, _relayEnd, _hostEnd;
    Gate _gate;
    std::unique_ptr<QWindow> _owner;
    std::unique_ptr<AirGrabBridge> _bridge;
    std::unique_ptr<AirGestureService> _service;

    QList<AirGestureFrame> _frames;
    int _grabs = 0;
    QStringList _errors;
    QStringList _captured;
    QList<bool> _modeChanges;
    bool _finished = false;
};

void TestAirGestureService::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    // The links are made once and serve every test.
    BinaryMessenger::link(&_appEnd, &_gateEnd);
    BinaryMessenger::link(&_relayEnd, &_hostEnd);
    _gateEnd.setMessageHandler(
        QString(air_grab::kChannel), [this](const QByteArray& message, const BinaryReply& reply) {
            // A scripted answer wins first, then holding, then forwarding to the real bridge.
            const std::optional<MethodCall> call = StandardMethodCodec::decodeMethodCall(message);
            _gate.calls.append(call ? call->method : QStringLiteral("?"));
            if (_gate.answer && call) {
                if (const std::optional<MethodResult> r = _gate.answer(*call)) {
                    reply.send(StandardMethodCodec::encodeResult(*r));
                    return;
                }
            }
            if (_gate.hold) {
                _gate.held.append({ message, reply });
                return;
            }
            // The reply is captured by value so it can be sent whenever the bridge answers.
            _relayEnd.send(QString(air_grab::kChannel), message, [reply](const QByteArray& r) { reply.send(r); });
        });
    // One native owner window for the bridge, shared by all tests.
    _owner = std::make_unique<QWindow>();
    _owner->setGeometry(100, 100, 400, 300);
    _owner->create();
}

void TestAirGestureService::init()
{
    _root = std::make_unique<QTemporaryDir>();
    QVERIFY(_root->isValid());
    _captures = _root->filePath(QStringLiteral("cache/flurbeam/flurbeam_air_grab_captures"));
    _device = std::make_shared<Device>();
    _hand = std::make_shared<std::atomic<Hand>>(Hand::Open);
    // Drops the answer, the hold flag and the recorded calls of the previous test.
    _gate = Gate {};
    _frames.clear();
    _grabs = 0;
    _errors.clear();
    _captured.clear();
    _modeChanges.clear();
    _finished = false;
    _bridge = std::make_unique<AirGrabBridge>(&_hostEnd, _owner.get());
    // The tray service is a singleton, so its check mark would otherwise carry over between tests.
    TrayAndWindowService::instance().setViewAndGrabActive(false);
}

void TestAirGestureService::cleanup()
{
    // Held calls go first so their replies reach the service before it is destroyed. The service
    // is destroyed before the bridge, and the wait for live 0 makes sure every LoopCamera was
    // released.
    release();
    _service.reset();
    _bridge.reset();
    QTRY_COMPARE(_device->live.load(), 0);
}

void TestAirGestureService::release()
{
    // Takes the whole list at once and leaves held empty.
    for (auto& [message, reply] : std::exchange(_gate.held, {}))
        _relayEnd.send(QString(air_grab::kChannel), message, [reply](const QByteArray& r) { reply.send(r); });
}

void TestAirGestureService::makeService(bool withCamera)
{
    if (!withCamera)
        _device->present = false;
    AirGestureService::Options options;
    options.messenger = &_appEnd;
    WindowsAirGestureBackend::Options backend;
    backend.cameras = std::make_shared<OneCameraSource>(_device);
    backend.createDetector = [hand = _hand] { return std::make_shared<ScriptedHandDetector>(hand); };
    backend.logPath = _root->filePath(QStringLiteral("cache/flurbeam/flurbeam_air_gesture.log"));
    // A second between frames: the classifier's cool-down never holds a grab back.
    backend.clockMs = [this] { return _frameClock += 1000; };
    options.makeTracker = WindowsAirGestureBackend::maker(std::move(backend));
    // Service timing reads _now, which is separate from the frame clock, so only the tests move
    // the capture spacing.
    options.monotonicMs = [this] { return _now; };
    options.capturesDir = _captures;
    options.setTrayMark = [](bool active) { TrayAndWindowService::instance().setViewAndGrabActive(active); };
    // The delay before the single restart that follows a stream error.
    options.restartDelayMs = 300;
    _service = std::make_unique<AirGestureService>(std::move(options));
    connect(_service.get(), &AirGestureService::frameReceived, this, [this](const AirGestureFrame& f) {
        _frames.append(f);
        // Counts grabs the classifier publishes, whether or not a capture follows.
        _grabs += f.action() == AirGestureAction::grab;
    });
    connect(_service.get(), &AirGestureService::frameError, this, [this](const QString& e) { _errors.append(e); });
    connect(_service.get(), &AirGestureService::framesFinished, this, [this] { _finished = true; });
    _service->onExternalAirGrabCaptured = [this](const QString& path) { _captured.append(path); };
    _service->onBackgroundAirGrabChanged = [this](bool running) { _modeChanges.append(running); };
}

void TestAirGestureService::grab()
{
    // Counting starts from now, so earlier grabs and frames cannot satisfy the waits.
    const int grabs = _grabs;
    *_hand = Hand::Open;
    const qsizetype from = _frames.size();
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            int open = 0;
            for (qsizetype i = from; i < _frames.size(); ++i)
                open += _frames[i].posture() == HandPosture::open;
            // Three reported open frames mean open has become stable, so the fist that follows can
            // make a grab.
            return open >= 3;
        }(),
        10000);
    *_hand = Hand::Fist;
    // Two fist frames complete the grab.
    QTRY_COMPARE_WITH_TIMEOUT(_grabs, grabs + 1, 10000);
}

void TestAirGestureService::passFrames(int count)
{
    const qsizetype target = _frames.size() + count;
    QTRY_VERIFY_WITH_TIMEOUT(_frames.size() >= target, 10000);
}

QStringList TestAirGestureService::ownFiles() const
{
    static const QRegularExpression own(QStringLiteral("^air_grab_[0-9]+\\.png$"));
    QStringList names;
    for (const QString& name : QDir(_captures).entryList(QDir::Files | QDir::NoSymLinks, QDir::Name))
        if (own.match(name).hasMatch())
            names.append(name);
    return names;
}

void TestAirGestureService::fistInBackgroundSavesOnePngAndShowsTheToast()
{
    makeService();
    // Starting background mode must resolve true and report one mode change to true.
    QVERIFY(awaitFuture(_service->startBackgroundAirGrab(), 20000));
    QCOMPARE(_modeChanges, QList<bool> { true });
    QVERIFY(TrayAndWindowService::instance().viewAndGrabChecked());
    QVERIFY(_service->isBackgroundAirGrabRunning());

    grab();
    QTRY_COMPARE_WITH_TIMEOUT(_captured.size(), 1, 10000);
    const QFileInfo png(_captured.first());
    QCOMPARE(png.absolutePath(), QFileInfo(_captures).absoluteFilePath());
    QVERIFY(QRegularExpression(QStringLiteral("^air_grab_[0-9]+\\.png$")).match(png.fileName()).hasMatch());
    struct stat st { };
    QCOMPARE(::stat(QFile::encodeName(png.absoluteFilePath()).constData(), &st), 0);
    // The private permissions expected: 0600 for the PNG and 0700 for the folder.
    QCOMPARE(st.st_mode & 0777, 0600u);
    QCOMPARE(::stat(QFile::encodeName(_captures).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, 0700u);
    const cv::Mat image = cv::imread(png.absoluteFilePath().toStdString(), cv::IMREAD_UNCHANGED);
    // Three channels at the full Xvfb screen size.
    QCOMPARE(QSize(image.cols, image.rows), kScreen);
    QCOMPARE(image.channels(), 3);
    // Exactly one capture call, then the toast call.
    QCOMPARE(_gate.calls, (QStringList { QStringLiteral("captureActiveScreen"), QStringLiteral("showGrabFeedback") }));
    QVERIFY(toastWindow());
    QCOMPARE(toastWindow()->text(), AirGestureService::kGrabToastText);
    QTRY_VERIFY(toastWindow()->isVisible());

    // 1000 ms later by the monotonic clock: a grab, but no screenshot.
    _now += 1000;
    grab();
    passFrames(4);
    // Still only the two calls of the first grab, because 1000 ms is inside the spacing.
    QCOMPARE(_gate.calls.size(), 2);
    QCOMPARE(ownFiles().size(), 1);

    // 1600 ms after the first: the next one.
    _now += 600;
    grab();
    QTRY_COMPARE_WITH_TIMEOUT(_captured.size(), 2, 10000);
    QCOMPARE(ownFiles().size(), 2);
}

void TestAirGestureService::suppressionAndARunningCaptureBlockTheNext()
{
    makeService();
    QVERIFY(awaitFuture(_service->startBackgroundAirGrab(), 20000));
    // Captured by reference, so flipping it later changes what the service sees.
    bool suppress = true;
    _service->shouldSuppressCapture = [&suppress] { return suppress; };
    grab();
    passFrames(4);
    // The grab happened but no capture was requested, and the hand is still reported.
    QVERIFY(_gate.calls.isEmpty());
    QCOMPARE(_frames.last().handDetected(), true);

    suppress = false;
    _gate.hold = true;
    grab();
    // The capture call is parked, so the capture stays in progress.
    QTRY_COMPARE(_gate.held.size(), 1);
    QVERIFY(_service->captureInProgress());
    // Far past the spacing, so only the running capture can hold back the next grab.
    _now += 5000;
    grab();
    passFrames(4);
    QCOMPARE(_gate.calls.size(), 1);

    _gate.hold = false;
    // Forwarding the parked call lets the first capture finish.
    release();
    QTRY_COMPARE_WITH_TIMEOUT(_captured.size(), 1, 10000);
    QVERIFY(!_service->captureInProgress());
    QCOMPARE(ownFiles().size(), 1);
}

void TestAirGestureService::pruneDeletesOnlyItsOwnOldFiles()
{
    QVERIFY(QDir().mkpath(_captures));
    QDir dir(_captures);
    auto touch = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write("x") == 1;
    };
    QStringList old;
    for (int i = 1; i <= 12; ++i) {
        // Twelve 13-digit names, 1000000000001 to 1000000000012, so name order is the same as age
        // order.
        old.append(QStringLiteral("air_grab_%1.png").arg(1000000000000LL + i));
        QVERIFY(touch(dir.filePath(old.last())));
    }
    // Each fails the own-file pattern: a different extension, a trailing suffix, non-digits, or a
    // capital A.
    const QStringList foreign { QStringLiteral("notes.txt"), QStringLiteral("air_grab_12.png.bak"),
        QStringLiteral("air_grab_x1.png"), QStringLiteral("Air_grab_1.png") };
    for (const QString& name : foreign)
        QVERIFY(touch(dir.filePath(name)));
    // Own-looking names that are a directory and a symlink to a file outside the folder. Neither
    // is a regular own file.
    QVERIFY(dir.mkdir(QStringLiteral("air_grab_5.png")));
    const QString outside = _root->filePath(QStringLiteral("outside.png"));
    QVERIFY(touch(outside));
    QVERIFY(QFile::link(outside, dir.filePath(QStringLiteral("air_grab_6.png"))));

    makeService();
    QVERIFY(awaitFuture(_service->startBackgroundAirGrab(), 20000));
    grab();
    QTRY_COMPARE_WITH_TIMEOUT(_captured.size(), 1, 10000);

    // The new one and the nine newest of the old; nothing else was touched.
    QStringList kept = old.mid(3);
    kept.append(QFileInfo(_captured.first()).fileName());
    kept.sort();
    QCOMPARE(ownFiles(), kept);
    for (const QString& name : foreign)
        QVERIFY2(dir.exists(name), qPrintable(name));
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral("air_grab_5.png"))).isDir());
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral("air_grab_6.png"))).isSymLink());
    QVERIFY(QFile::exists(outside));
}

void TestAirGestureService::badRepliesSaveNothing()
{
    const QString logged = QStringLiteral("[AirGestureService] Desktop screen capture error: ");
    // Each case answers captureActiveScreen with its own result.
    const struct {
        const char* name;
        std::optional<MethodResult> reply; // nullopt: no handler, as a runner without the channel
        // Whether exactly one capture error line is expected. For example, 63 bytes for a 4x4
        // image, one short of 4 x 4 x 4 = 64, is logged.
        bool logs;
    } cases[] = {
        { "width 0",
            MethodResult::success(QVariantMap { { QStringLiteral("width"), 0 }, { QStringLiteral("height"), 2 },
                { QStringLiteral("bytes"), QByteArray(8, '\0') } }),
            false },
        { "bytes short of width x height x 4",
            MethodResult::success(QVariantMap { { QStringLiteral("width"), 4 }, { QStringLiteral("height"), 4 },
                { QStringLiteral("bytes"), QByteArray(63, '\0') } }),
            true },
        { "no bytes",
            MethodResult::success(QVariantMap { { QStringLiteral("width"), 4 }, { QStringLiteral("height"), 4 } }),
            false },
        { "not a map", MethodResult::success(true), false },
        { "capture failed", MethodResult::error(QStringLiteral("CAPTURE_FAILED"), QStringLiteral("GetImage failed")),
            true },
        { "no air-grab channel", MethodResult::notImplemented(), true },
    };
    makeService();
    QVERIFY(awaitFuture(_service->startBackgroundAirGrab(), 20000));
    LogCapture log;
    for (const auto& c : cases) {
        // c refers to an array element that lives until the test ends. Every other method gets
        // success.
        _gate.answer = [&c](const MethodCall& call) -> std::optional<MethodResult> {
            if (call.method == QLatin1String("captureActiveScreen"))
                return c.reply;
            return MethodResult::success(true);
        };
        log.clear();
        _gate.calls.clear();
        // Moves past the spacing so each case gets a fresh capture.
        _now += 2000;
        grab();
        QTRY_COMPARE(_gate.calls.size(), 1);
        QTRY_VERIFY(!_service->captureInProgress());
        QVERIFY2(ownFiles().isEmpty(), c.name);
        QVERIFY2(_captured.isEmpty(), c.name);
        // No toast call follows a failed capture.
        QCOMPARE(_gate.calls, QStringList { QStringLiteral("captureActiveScreen") });
        QVERIFY2(log.matching(logged).size() == (c.logs ? 1 : 0), c.name);
    }
}

void TestAirGestureService::failedCameraStartTurnsModeAndMarkOff()
{
    makeService(false);
    // The mark is set first, so the test can see the failed start clear it.
    TrayAndWindowService::instance().setViewAndGrabActive(true);
    QVERIFY(!awaitFuture(_service->startBackgroundAirGrab(), 20000));
    QCOMPARE(_modeChanges, QList<bool> { false });
    QVERIFY(!TrayAndWindowService::instance().viewAndGrabChecked());
    QVERIFY(!_service->backgroundAirGrab());
    QVERIFY(_service->lastDesktopError().has_value());
}

void TestAirGestureService::streamErrorRestartsOnceThenEnds()
{
    makeService();
    QVERIFY(awaitFuture(_service->startBackgroundAirGrab(), 20000));
    LogCapture log;
    // Unplugged: reads fail, and the camera is gone for the restart too.
    _device->dead = true;
    // Exactly one frame error is reported.
    QTRY_COMPARE_WITH_TIMEOUT(_errors.size(), 1, 10000);
    QCOMPARE(_errors.first(), QStringLiteral("Webcam stopped delivering frames."));
    QVERIFY(_service->restartPending());
    QCOMPARE(
        log.matching(QStringLiteral("[AirGestureService] Stream error: Webcam stopped delivering frames.")).size(), 1);
    // After restartDelayMs the restart finds no camera, and the mode turns off.
    QTRY_COMPARE_WITH_TIMEOUT(_modeChanges, (QList<bool> { true, false }), 20000);
    QVERIFY(!TrayAndWindowService::instance().viewAndGrabChecked());
    QVERIFY(!_service->backgroundAirGrab());
}

void TestAirGestureService::disposeInBackgroundClearsTheMarkAndCloses()
{
    makeService();
    QVERIFY(awaitFuture(_service->startBackgroundAirGrab(), 20000));
    QVERIFY(TrayAndWindowService::instance().viewAndGrabChecked());
    // Exactly one camera is open while running.
    QCOMPARE(_device->live.load(), 1);
    awaitFuture(_service->dispose(), 20000);
    QVERIFY(!TrayAndWindowService::instance().viewAndGrabChecked());
    QCOMPARE(_modeChanges, QList<bool> { true });
    QVERIFY(_finished);
    QVERIFY(_service->framesClosed());
    QVERIFY(!_service->backend());
    QTRY_COMPARE(_device->live.load(), 0);
    // A disposed service cannot start again.
    QVERIFY(!awaitFuture(_service->start(), 20000));
}

int main(int argc, char** argv)
{
    // Exit status 77 keeps the skip apart from the failure exit 1 below.
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()) {
        std::printf("SKIP: Xvfb is not installed (scripts/setup.sh)\n");
        return 77;
    }
    flurbeam::test::XSession x;
    // A kScreen-sized screen at 24-bit depth that does not listen on TCP.
    const QString display = x.startServer({ QStringLiteral("Xvfb"), QStringLiteral("-screen"), QStringLiteral("0"),
        QStringLiteral("%1x%2x24").arg(kScreen.width()).arg(kScreen.height()), QStringLiteral("-nolisten"),
        QStringLiteral("tcp") });
    if (display.isEmpty()) {
        std::printf("FAIL: no X server started\n");
        return 1;
    }
    // Both must be set before QApplication is constructed, because that is when the platform
    // plugin and display are chosen.
    setenv("DISPLAY", qPrintable(display), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    QApplication app(argc, argv);
    TestAirGestureService tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "test_air_gesture_service.moc"
