// View & Grab figures on an X server of its own with a 1920 x 1080 screen:
//   air_grab_bench [assets folder] [grabs] [seconds]
// 1. From the grab frame to the PNG on disk and the toast on screen, through
//    the real channel and the real air-grab bridge (median of `grabs`, 20 by
//    default; target under 150 ms).
// 2. The service's CPU with the camera running on a 30 fps test video and the
//    real hand detector (`seconds`, 10 by default).
#include "app/services/hands/detector/drawn_hand.h"
#include "app/services/hands/scripted_camera.h"
#include "host/x_session.h"

#include "engine/binary_messenger.h"
#include "host/platform/qt_grab_toast.h"
#include "host/runner/air_grab_bridge.h"
#include "services/hands/air_gesture_service.h"
#include "services/hands/windows_air_gesture_backend.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <opencv2/videoio.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sys/resource.h>
#include <thread>

using namespace flurbeam;
using namespace flurbeam::testing;

namespace {

// User plus system CPU time of this whole process in seconds; callers use the difference of two
// readings.
double cpuSeconds()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// A camera that plays a video file at its own pace (30 fps), from the start
// again at its end, as a webcam delivers frames.
class VideoCamera : public CameraCapture {
public:
    explicit VideoCamera(const std::string& path)
        : _capture(path)
    {
    }
    bool isOpened() const override { return _capture.isOpened(); }
    bool read(cv::Mat& frame) override
    {
        using namespace std::chrono;
        // The first call (a zero time point) fixes the schedule at now, and each later call moves
        // it 33 ms on. Frames therefore follow a fixed schedule of about 30 fps rather than coming
        // 33 ms after each read returns, and a slow read is caught up without sleeping.
        _next = _next.time_since_epoch().count() ? _next + milliseconds(33) : steady_clock::now();
        std::this_thread::sleep_until(_next);
        if (_capture.read(frame))
            return true;
        // At the end of the file it rewinds to frame 0 and reads again, so the video loops; false
        // comes back only if that read fails too.
        _capture.set(cv::CAP_PROP_POS_FRAMES, 0);
        return _capture.read(frame);
    }
    void release() override { _capture.release(); }

private:
    cv::VideoCapture _capture;
    std::chrono::steady_clock::time_point _next;
};

class VideoSource : public CameraSource {
public:
    explicit VideoSource(std::string path)
        : _path(std::move(path))
    {
    }
    std::unique_ptr<CameraCapture> open(int index, std::optional<int>) override
    {
        // Every index but 0 gets a camera on an empty path, so only the first camera plays the
        // video.
        if (index != 0)
            return std::make_unique<VideoCamera>(std::string());
        return std::make_unique<VideoCamera>(_path);
    }
    QList<std::optional<int>> backends() const override { return { std::nullopt }; }

private:
    std::string _path;
};

// Ten seconds of an open hand drifting across a 640 x 480 picture.
bool writeTestVideo(const std::string& path)
{
    // MJPG at 30 fps, 640 x 480; 300 frames make 10 s. The hand's x repeats over 260..319 every 60
    // frames and its angle steps by 0.5 over 20 frames: frame 45 draws it at x 305, angle -5 + 5 *
    // 0.5 = -2.5.
    cv::VideoWriter writer(path, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 30, cv::Size(640, 480));
    if (!writer.isOpened())
        return false;
    for (int i = 0; i < 300; ++i)
        writer.write(drawOpenHand(640, 480, cv::Point2d(260 + (i % 60), 420), 150, -5 + (i % 20) * 0.5));
    return true;
}

// Runs the loop until done() or the time is up; false then.
template <typename F> bool waitUntil(F done, int ms)
{
    return QTest::qWaitFor(done, ms);
}

template <typename T> T median(std::vector<T> v)
{
    std::sort(v.begin(), v.end());
    // Needs at least one sample; with an even count it takes the upper middle value, for example
    // v[2] of 4.
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    const QString assets = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(FLURBEAM_BENCH_ASSETS);
    // atoi reads a non-number as 0, and max turns it and any count below 1 into 1.
    const int grabs = argc > 2 ? std::max(1, atoi(argv[2])) : 20;
    const int seconds = argc > 3 ? std::max(1, atoi(argv[3])) : 10;
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()) {
        std::fprintf(stderr, "Xvfb is not installed (scripts/setup.sh)\n");
        return 1;
    }
    flurbeam::test::XSession x;
    // A private display with a 1920 x 1080, 24-bit screen and no TCP listener, so the capture size
    // matches the figure printed below.
    const QString display = x.startServer({ QStringLiteral("Xvfb"), QStringLiteral("-screen"), QStringLiteral("0"),
        QStringLiteral("1920x1080x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp") });
    if (display.isEmpty())
        return 1;
    // Both variables must be set before QApplication is built, because it connects to the display
    // in its constructor.
    setenv("DISPLAY", qPrintable(display), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    QApplication app(argc, argv);
    QTemporaryDir dir;

    BinaryMessenger appEnd, hostEnd;
    // The two ends are linked in this process: the service talks on appEnd, and the bridge answers
    // on hostEnd.
    BinaryMessenger::link(&appEnd, &hostEnd);
    QWindow owner;
    owner.setGeometry(100, 100, 400, 300);
    // create() gives the owner a native window without showing it; the bridge gets it as its owner
    // window.
    owner.create();
    AirGrabBridge bridge(&hostEnd, &owner);

    // 1. Grab to PNG and toast, with a scripted hand.
    {
        auto device = std::make_shared<Device>();
        // Shared with the scripted detector: writing Open or Fist here changes what the following
        // frames report.
        auto hand = std::make_shared<std::atomic<Hand>>(Hand::Open);
        qint64 now = 0;
        qint64 frameClock = 0;
        AirGestureService::Options options;
        options.messenger = &appEnd;
        WindowsAirGestureBackend::Options backend;
        backend.cameras = std::make_shared<OneCameraSource>(device);
        backend.createDetector = [hand] { return std::make_shared<ScriptedHandDetector>(hand); };
        backend.logPath = dir.filePath(QStringLiteral("log/flurbeam_air_gesture.log"));
        // Each call advances the frame clock by 1000 ms, so frame timestamps grow by 1 s per call
        // whatever the real time.
        backend.clockMs = [&frameClock] { return frameClock += 1000; };
        options.makeTracker = WindowsAirGestureBackend::maker(std::move(backend));
        // The service's clock moves only when the loop adds 2000 ms before each grab.
        options.monotonicMs = [&now] { return now; };
        options.capturesDir = dir.filePath(QStringLiteral("cache/flurbeam_air_grab_captures"));
        AirGestureService service(std::move(options));

        QElapsedTimer clock;
        clock.start();
        qint64 grabbedAt = -1;
        std::vector<double> ms;
        int stableOpen = 0;
        QObject::connect(&service, &AirGestureService::frameReceived, [&](const AirGestureFrame& f) {
            if (f.action() == AirGestureAction::grab)
                grabbedAt = clock.nsecsElapsed();
            // Counts consecutive open-hand frames; any other posture resets it to 0.
            stableOpen = f.posture() == HandPosture::open ? stableOpen + 1 : 0;
        });
        // Starts true and is ANDed with each capture's check, so one missing toast or empty PNG
        // marks the whole run.
        bool toastShown = true;
        service.onExternalAirGrabCaptured = [&](const QString& path) {
            // The toast window must be visible and the saved file non-empty at the moment the
            // capture callback runs.
            const auto* toast = static_cast<platform::QtGrabToast*>(bridge.toast())->window();
            toastShown = toastShown && toast && toast->isVisible() && QFileInfo(path).size() > 0;
            ms.push_back(double(clock.nsecsElapsed() - grabbedAt) / 1e6);
        };
        auto started = service.startBackgroundAirGrab();
        if (!QTest::qWaitFor([&] { return started.isFinished(); }, 20000) || !started.result()) {
            std::fprintf(stderr, "the scripted camera did not start\n");
            return 1;
        }
        for (int i = 0; i < grabs; ++i) {
            // Each grab: move the service clock on 2 s, hold an open hand until three open frames
            // in a row, then close it to a fist.
            now += 2000;
            *hand = Hand::Open;
            stableOpen = 0;
            (void)waitUntil([&] { return stableOpen >= 3; }, 10000);
            const size_t before = ms.size();
            *hand = Hand::Fist;
            // A grab counts once the capture callback has appended a latency sample.
            if (!QTest::qWaitFor([&] { return ms.size() > before; }, 10000)) {
                std::fprintf(stderr, "grab %d saved nothing\n", i + 1);
                return 1;
            }
        }
        std::printf("grab -> PNG on disk + toast shown, 1920 x 1080: median %.1f ms, min %.1f, max %.1f "
                    "(%d grabs; target < 150 ms)%s\n",
            median(ms), *std::min_element(ms.begin(), ms.end()), *std::max_element(ms.begin(), ms.end()), grabs,
            toastShown ? "" : " TOAST MISSING");
        // The service is disposed before the channel is timed alone below.
        auto disposing = service.dispose();
        (void)waitUntil([&] { return disposing.isFinished(); }, 10000);

        // The capture step alone, for comparison.
        MethodChannel channel(&appEnd, air_grab::kChannel);
        std::vector<double> capture;
        for (int i = 0; i < grabs; ++i) {
            bool done = false;
            QElapsedTimer t;
            t.start();
            // The reply's content is ignored; only its arrival stops the timer.
            channel.invokeMethod(air_grab::method::kCaptureActiveScreen, {}, [&](const MethodResult&) { done = true; });
            (void)waitUntil([&] { return done; }, 10000);
            capture.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        std::printf("  of which captureActiveScreen over the channel: median %.1f ms\n", median(capture));
    }

    // 2. CPU with the camera on a 30 fps video and the real detector.
    {
        const std::string video = dir.filePath(QStringLiteral("hand.avi")).toStdString();
        if (!writeTestVideo(video)) {
            std::fprintf(stderr, "cannot write the test video\n");
            return 1;
        }
        AirGestureService::Options options;
        options.messenger = &appEnd;
        WindowsAirGestureBackend::Options backend;
        backend.cameras = std::make_shared<VideoSource>(video);
        // The real detector loads its models from the assets folder given on the command line or
        // the built-in default.
        backend.modelDir = assets + QStringLiteral("/models");
        backend.logPath = dir.filePath(QStringLiteral("log/flurbeam_air_gesture.log"));
        options.makeTracker = WindowsAirGestureBackend::maker(std::move(backend));
        options.capturesDir = dir.filePath(QStringLiteral("cache/flurbeam_air_grab_captures"));
        AirGestureService service(std::move(options));
        int frames = 0;
        int hands = 0;
        QObject::connect(&service, &AirGestureService::frameReceived, [&](const AirGestureFrame& f) {
            ++frames;
            hands += f.handDetected();
        });
        auto started = service.startBackgroundAirGrab();
        // Allows 30 s here against 20 s for the scripted camera, since this start opens the video
        // and the real detector.
        if (!QTest::qWaitFor([&] { return started.isFinished(); }, 30000) || !started.result()) {
            std::fprintf(stderr, "the video camera did not start: %s\n",
                qPrintable(service.lastDesktopError().value_or(QString())));
            return 1;
        }
        (void)waitUntil([&] { return frames > 5; }, 10000);
        frames = hands = 0;
        const double cpu0 = cpuSeconds();
        QElapsedTimer wall;
        wall.start();
        // qWait runs the event loop, so frameReceived keeps counting during the window.
        QTest::qWait(seconds * 1000);
        const double cpu = cpuSeconds() - cpu0;
        const double elapsed = double(wall.nsecsElapsed()) / 1e9;
        // CPU over wall time as a share of one core: 2.5 s CPU in 10 s prints 25 %. The figure
        // covers the whole process, the benchmark included.
        std::printf("camera on a 30 fps video, real detector: %.0f %% of one core (%.2f s CPU in %.1f s), "
                    "%.1f classified frames/s, hand in %d of %d\n",
            100.0 * cpu / elapsed, cpu, elapsed, frames / elapsed, hands, frames);
        auto disposing = service.dispose();
        (void)waitUntil([&] { return disposing.isFinished(); }, 10000);
    }
    return 0;
}
