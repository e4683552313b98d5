/*
 * Tests the camera back end with scripted camera sources and a fake hand detector passed in
 * through its Options, so no webcam or model files are needed. makeBackend wires a CameraSource
 * and a FakeDetector factory; the detector records each frame's size, channels and top-left pixel
 * into a shared Seen, while the callbacks collect frames and errors into Calls. The static helpers
 * for frame variance, frame preparation and landmark normalising are checked with data rows.
 * Start, stop and dispose runs then check camera choice, probing, read-failure counting, logging
 * and the release of every opened camera, using Device and SlowDevice counters that the cameras
 * update from worker threads.
 */
#include "services/hands/windows_air_gesture_backend.h"

#include <QtTest>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <atomic>
#include <future>
#include <map>
#include <mutex>
#include <thread>

using namespace flurbeam;

namespace {

// ScriptedSource stores each device under (index, backend) and looks up an open that passes no
// backend under kAuto, so a device added with kAuto answers only back-end-less opens.
constexpr int kV4l2 = 200;
constexpr int kAuto = -1;

// A camera device whose frames come from a function of the read number
// (counted over every opening of the device). Called on worker threads.
struct Device {
    // Receives the zero-based read number counted across all openings, so a script can treat read
    // 0 as the probe; returning false is a failed read.
    std::function<bool(int read, cv::Mat& frame)> frames;
    // Bumped only by a read made while the camera is open.
    std::atomic<int> reads { 0 };
    // Counted in the ScriptedCamera constructor; opens minus releases is what liveCameras adds up.
    std::atomic<int> opens { 0 };
    std::atomic<int> releases { 0 };
};

// Counts itself as an open of its Device when built and as a release only on its first release(),
// so once that release has happened, read fails without touching the device.
class ScriptedCamera : public CameraCapture {
public:
    explicit ScriptedCamera(std::shared_ptr<Device> d)
        : _device(std::move(d))
    {
        ++_device->opens;
    }
    bool isOpened() const override { return _open; }
    // The && short-circuits, so reads after release neither call frames nor advance the read
    // counter.
    bool read(cv::Mat& frame) override { return _open && _device->frames(_device->reads++, frame); }
    void release() override
    {
        // exchange turns every release after the first into a no-op, so releases can never exceed
        // opens.
        if (_open.exchange(false))
            ++_device->releases;
    }

private:
    std::shared_ptr<Device> _device;
    std::atomic<bool> _open { true };
};

// A camera whose reads take a while (or hang until let go), and which notes
// any call that comes while another one runs.
struct SlowDevice {
    std::atomic<int> calls { 0 };
    std::atomic<int> overlaps { 0 };
    std::atomic<int> reads { 0 };
    std::atomic<int> releases { 0 };
    std::atomic<bool> hang { false };
    std::promise<void> letGo;
    // Built from letGo in declaration order (letGo comes first), so every SlowCamera sharing this
    // device can wait on the same future.
    std::shared_future<void> letGoFuture = letGo.get_future().share();
};

// Each read takes 60 ms, or waits on letGo for up to 20 s when hang is set, and fills a 320x240
// frame that is red on the left and blue on the right; release goes through the same enter/leave,
// so a release that runs during a read shows up as an overlap.
class SlowCamera : public CameraCapture {
public:
    explicit SlowCamera(std::shared_ptr<SlowDevice> d)
        : _d(std::move(d))
    {
    }
    bool isOpened() const override { return _open; }
    bool read(cv::Mat& frame) override
    {
        enter();
        ++_d->reads;
        if (_d->hang)
            _d->letGoFuture.wait_for(std::chrono::seconds(20));
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
        frame = cv::Mat(240, 320, CV_8UC3, cv::Scalar(0, 0, 255));
        frame(cv::Rect(160, 0, 160, 240)).setTo(cv::Scalar(255, 0, 0));
        leave();
        // Reports _open as it stands after the wait, so a release that landed meanwhile makes this
        // read fail even though the frame was filled.
        return _open;
    }
    void release() override
    {
        enter();
        if (_open.exchange(false))
            ++_d->releases;
        leave();
    }

private:
    void enter()
    {
        // Post-increment tests the old count, so any call entering while another is inside sees 1
        // or more and is counted as an overlap.
        if (_d->calls++ > 0)
            ++_d->overlaps;
    }
    void leave() { --_d->calls; }
    std::shared_ptr<SlowDevice> _d;
    std::atomic<bool> _open { true };
};

// Only index 0 yields a SlowCamera, and the single back end is "none", so probing opens index 0
// once per pass and every other index comes back closed.
class SlowSource : public CameraSource {
public:
    explicit SlowSource(std::shared_ptr<SlowDevice> d)
        : _d(std::move(d))
    {
    }
    std::unique_ptr<CameraCapture> open(int index, std::optional<int>) override;
    QList<std::optional<int>> backends() const override { return { std::nullopt }; }

private:
    std::shared_ptr<SlowDevice> _d;
};

// Stands for an index or back end with no device: never open, every read fails, release does
// nothing.
class ClosedCamera : public CameraCapture {
public:
    bool isOpened() const override { return false; }
    bool read(cv::Mat&) override { return false; }
    void release() override { }
};

std::unique_ptr<CameraCapture> SlowSource::open(int index, std::optional<int>)
{
    if (index != 0)
        return std::make_unique<ClosedCamera>();
    return std::make_unique<SlowCamera>(_d);
}

// add registers a scripted Device under (index, backend). open counts every call in openCalls,
// including those that find no device. backends offers kV4l2 before no back end.
class ScriptedSource : public CameraSource {
public:
    std::shared_ptr<Device> add(int index, int backend, std::function<bool(int, cv::Mat&)> frames)
    {
        auto d = std::make_shared<Device>();
        d->frames = std::move(frames);
        // A second add with the same key replaces the earlier device.
        _devices[{ index, backend }] = d;
        return d;
    }
    std::unique_ptr<CameraCapture> open(int index, std::optional<int> backend) override
    {
        ++openCalls;
        auto it = _devices.find({ index, backend.value_or(kAuto) });
        if (it == _devices.end())
            return std::make_unique<ClosedCamera>();
        return std::make_unique<ScriptedCamera>(it->second);
    }
    QList<std::optional<int>> backends() const override { return { kV4l2, std::nullopt }; }
    // Sums opens minus releases over all devices; 0 means every ScriptedCamera made from this
    // source has been released.
    int liveCameras() const
    {
        int n = 0;
        for (const auto& [key, d] : _devices)
            n += d->opens - d->releases;
        return n;
    }

    std::atomic<int> openCalls { 0 };

private:
    std::map<std::pair<int, int>, std::shared_ptr<Device>> _devices;
};

// Left half red, right half blue: varied, and shows the mirroring.
bool colourFrame(cv::Mat& f, int w = 1920, int h = 1080)
{
    // Fills the frame with BGR red, then paints from column w/2 onward blue; for odd w the blue
    // part is w - w/2 wide, e.g. 1281 gives 640 red and 641 blue columns.
    f = cv::Mat(h, w, CV_8UC3, cv::Scalar(0, 0, 255));
    f(cv::Rect(w / 2, 0, w - w / 2, h)).setTo(cv::Scalar(255, 0, 0));
    return true;
}

bool blackFrame(cv::Mat& f)
{
    // All zero, so the frame has no variance and can only ever serve as a uniform fallback.
    f = cv::Mat(480, 640, CV_8UC3, cv::Scalar::all(0));
    return true;
}

bool greyFrame(cv::Mat& f)
{
    // Single-channel ramp where column x holds x % 256; at 320 columns the rightmost column holds
    // 319 % 256 = 63, which mirroring should move to column 0.
    f = cv::Mat(240, 320, CV_8UC1);
    for (int x = 0; x < f.cols; ++x)
        f.col(x).setTo(x % 256);
    return true;
}

// Written by FakeDetector on back-end threads and read by the test; both sides take mutex.
struct Seen {
    std::mutex mutex;
    QList<QSize> sizes;
    QList<int> channels;
    QList<cv::Vec3b> leftPixels;
};

// alive counts live instances, so a test can see when the back end has dropped its detector.
// detectNow records the frame it is given and always returns one hand with score 0.875, whose
// landmarks all sit at half width and a quarter of the height, which normalises to (0.5, 0.25).
class FakeDetector : public HandLandmarkDetector {
public:
    explicit FakeDetector(std::shared_ptr<Seen> seen)
        : _seen(std::move(seen))
    {
        ++alive;
    }
    ~FakeDetector() override { --alive; }
    void resetTracking() override { ++resets; }
    std::vector<DetectedHand> detectNow(const cv::Mat& bgr) override
    {
        {
            std::lock_guard lock(_seen->mutex);
            _seen->sizes.append(QSize(bgr.cols, bgr.rows));
            _seen->channels.append(bgr.channels());
            // at<Vec3b> reads the first pixel as 3-channel 8-bit, which is the format prepared
            // frames are expected to have.
            _seen->leftPixels.append(bgr.at<cv::Vec3b>(0, 0));
        }
        DetectedHand hand;
        hand.score = 0.875;
        hand.imageWidth = bgr.cols;
        hand.imageHeight = bgr.rows;
        for (int i = 0; i < kHandLandmarkCount; ++i)
            hand.landmarks.push_back({ HandLandmarkType(i), bgr.cols * 0.5, bgr.rows * 0.25 });
        return { hand };
    }
    // These counters are shared by all tests; init resets alive but never resets, so resets only
    // grows over the run.
    static inline std::atomic<int> alive { 0 };
    static inline std::atomic<int> resets { 0 };

private:
    std::shared_ptr<Seen> _seen;
};

// Spins the Qt event loop until the future finishes or ms milliseconds pass, 15 s by default; it
// returns false on timeout, so the caller's QVERIFY fails instead of blocking.
template <typename T> bool waitFor(const QFuture<T>& f, int ms = 15000)
{
    return QTest::qWaitFor([&] { return f.isFinished(); }, ms);
}

// Callback arguments in call order; the three frame lists grow together, one entry per delivered
// frame.
struct Calls {
    QList<qint64> frameTimes;
    QList<bool> detected;
    QList<QList<HandLandmark>> landmarks;
    QStringList errors;
};

QString readAll(const QString& path)
{
    QFile f(path);
    // A missing log reads as an empty string, so contains checks fail instead of erroring.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

} // namespace

class WindowsAirGestureBackendTest : public QObject {
    Q_OBJECT
private slots:
    // Test mode points QStandardPaths at test locations, so the suite leaves nothing in the real
    // user folders.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init();
    void cleanup();

    void frameVariance_data();
    void frameVariance();
    void prepareFrame_data();
    void prepareFrame();
    void normalizedLandmarks();

    void takesTheVariedCameraOverABlackOne();
    void videoFileCameraRunsUntilItEnds();
    void greyCameraIsTheFallback();
    void noCameraFails();
    void failedReadsCountOnlyInARow();
    void stopDuringProbeReleasesTheCamera();
    void secondStartLeavesOneLoop();
    void detectorFailureFailsTheStart();
    void disposeEndsEverything();
    void destroyedWithoutDisposeLetsGoOfEverything();
    void endWaitsForTheRunningRead_data();
    void endWaitsForTheRunningRead();

private:
    std::unique_ptr<WindowsAirGestureBackend> makeBackend(std::shared_ptr<CameraSource> source);
    // The callback captures this and appends to _calls, so the backend must not call it after the
    // test object is gone.
    WindowsAirGestureBackend::ErrorCallback onError()
    {
        return [this](const QString& e) { _calls.errors.append(e); };
    }
    // Given a Calls pointer, frames go there instead of _calls, which lets
    // secondStartLeavesOneLoop tell which start's loop delivered.
    WindowsAirGestureBackend::FrameCallback onFrame(Calls* calls = nullptr)
    {
        Calls* c = calls ? calls : &_calls;
        return [c](bool detected, const QList<HandLandmark>& l, qint64 ts) {
            c->detected.append(detected);
            c->landmarks.append(l);
            c->frameTimes.append(ts);
        };
    }

    std::unique_ptr<QTemporaryDir> _dir;
    QString _logPath;
    std::shared_ptr<Seen> _seen;
    Calls _calls;
};

// Runs before each test: a fresh temp folder and log path, a fresh Seen and Calls, and alive set
// back to 0 so detector counts do not carry over from the previous test.
void WindowsAirGestureBackendTest::init()
{
    _dir = std::make_unique<QTemporaryDir>();
    // The log sits in a private subfolder that does not exist yet; the permission check in
    // takesTheVariedCameraOverABlackOne looks at that folder.
    _logPath = _dir->filePath(QStringLiteral("private/flurbeam_air_gesture.log"));
    _seen = std::make_shared<Seen>();
    _calls = {};
    FakeDetector::alive = 0;
}

void WindowsAirGestureBackendTest::cleanup() { }

std::unique_ptr<WindowsAirGestureBackend> WindowsAirGestureBackendTest::makeBackend(
    std::shared_ptr<CameraSource> source)
{
    WindowsAirGestureBackend::Options o;
    o.cameras = std::move(source);
    o.logPath = _logPath;
    auto seen = _seen;
    // The factory captures the Seen shared_ptr by value rather than this, so a detector built late
    // still writes into this test's Seen.
    o.createDetector = [seen] { return std::make_shared<FakeDetector>(seen); };
    return std::make_unique<WindowsAirGestureBackend>(o);
}

// Pins _hasFrameVariance's sampling: a 64x64x3 frame has 12288 bytes, the stride is 12288 / 64 =
// 192, so sample 5 is byte 960, and a sampled byte must differ from byte 0 by more than 3 to
// count.
void WindowsAirGestureBackendTest::frameVariance_data()
{
    QTest::addColumn<cv::Mat>("frame");
    QTest::addColumn<bool>("varied");
    cv::Mat flat(64, 64, CV_8UC3, cv::Scalar::all(10));
    QTest::newRow("empty") << cv::Mat() << false;
    QTest::newRow("uniform") << flat.clone() << false;
    cv::Mat within = flat.clone();
    // reshape(1, 1) views the frame as one row of 12288 bytes; bytes 100 to 12287 become 13 while
    // byte 0 stays 10, a gap of 3 that is not enough.
    within.reshape(1, 1).colRange(100, 12288).setTo(13); // every sample at +3
    QTest::newRow("within 3 of byte 0") << within << false;
    cv::Mat sampled = flat.clone();
    // Byte 192 * 5 = 960 is sampled, and 14 - 10 = 4 is past the tolerance.
    sampled.data[(64 * 64 * 3 / 64) * 5] = 14;
    QTest::newRow("one sampled byte 4 off") << sampled << true;
    cv::Mat unsampled = flat.clone();
    // Byte 961 lies between samples 960 and 1152, so even a value of 200 is never seen.
    unsampled.data[(64 * 64 * 3 / 64) * 5 + 1] = 200;
    QTest::newRow("only an unsampled byte differs") << unsampled << false;
    // Three bytes is under 64, so every byte is compared, and byte 2 at 9 is more than 3 away from
    // byte 0.
    cv::Mat tiny(1, 3, CV_8UC1, cv::Scalar(0));
    tiny.data[2] = 9;
    QTest::newRow("fewer than 64 bytes: every byte") << tiny << true;
}

void WindowsAirGestureBackendTest::frameVariance()
{
    QFETCH(cv::Mat, frame);
    QFETCH(bool, varied);
    QCOMPARE(WindowsAirGestureBackend::_hasFrameVariance(frame), varied);
}

// Frames wider than 640 are scaled to width 640 with rounded height (1920x1080 gives 640x360);
// 1000x5000 would scale to 640x3200 but is expected as 640x2048, so height is capped. Frames 640
// wide or narrower keep their size, e.g. the 320x240 grey ramp.
void WindowsAirGestureBackendTest::prepareFrame_data()
{
    QTest::addColumn<cv::Mat>("frame");
    QTest::addColumn<QSize>("size");
    cv::Mat hd;
    colourFrame(hd);
    QTest::newRow("1920x1080") << hd << QSize(640, 360);
    cv::Mat tall;
    colourFrame(tall, 1000, 5000);
    QTest::newRow("1000x5000") << tall << QSize(640, 2048);
    cv::Mat vga;
    colourFrame(vga, 640, 480);
    QTest::newRow("640 stays") << vga << QSize(640, 480);
    cv::Mat odd;
    colourFrame(odd, 1281, 721); // 721 * 640 / 1281 = 360.2
    QTest::newRow("rounded height") << odd << QSize(640, 360);
    cv::Mat bgra;
    cv::cvtColor(vga, bgra, cv::COLOR_BGR2BGRA);
    QTest::newRow("BGRA") << bgra << QSize(640, 480);
    cv::Mat grey;
    greyFrame(grey);
    QTest::newRow("grey") << grey << QSize(320, 240);
}

void WindowsAirGestureBackendTest::prepareFrame()
{
    QFETCH(cv::Mat, frame);
    QFETCH(QSize, size);
    const cv::Mat out = WindowsAirGestureBackend::_prepareFrame(frame);
    QCOMPARE(QSize(out.cols, out.rows), size);
    QCOMPARE(out.type(), CV_8UC3);
    if (frame.channels() == 1) {
        // Mirrored: the brightest column of the ramp ends up on the left.
        QCOMPARE(int(out.at<cv::Vec3b>(0, 0)[0]), int(frame.at<uchar>(0, frame.cols - 1)));
    } else {
        // The input is red left and blue right, so after mirroring, blue (255, 0, 0 in BGR) sits
        // at column 0 and red at the last column; the BGRA row also loses its alpha to become
        // CV_8UC3.
        QCOMPARE(out.at<cv::Vec3b>(0, 0), cv::Vec3b(255, 0, 0));
        QCOMPARE(out.at<cv::Vec3b>(0, out.cols - 1), cv::Vec3b(0, 0, 255));
    }
    // Two channels is neither grey, BGR nor BGRA, and must throw instead of being converted.
    cv::Mat twoChannels(4, 4, CV_8UC2);
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, WindowsAirGestureBackend::_prepareFrame(twoChannels));
}

// Landmarks are pushed in reverse type order with x = 10i and y = 5i on a 200x100 image, so type i
// normalises to (10i / 200, 5i / 100) = (i / 20, i / 20): type 4 gives 0.2, type 20 gives 1.0.
void WindowsAirGestureBackendTest::normalizedLandmarks()
{
    DetectedHand hand;
    hand.imageWidth = 200;
    hand.imageHeight = 100;
    for (int i = kHandLandmarkCount - 1; i >= 0; --i)
        hand.landmarks.push_back({ HandLandmarkType(i), 10.0 * i, 5.0 * i });
    // 999 x 999 is the fallback size, unused here because the hand carries its own image size.
    auto l = WindowsAirGestureBackend::_extractNormalizedLandmarks(&hand, 999, 999);
    QCOMPARE(l.size(), 21);
    QCOMPARE(l[4], (HandLandmark { 0.2, 0.2 })); // put back into model order
    QCOMPARE(l[20], (HandLandmark { 1.0, 1.0 })); // 200/200, 100/100

    // A later landmark of a type replaces an earlier one; values are clamped.
    hand.landmarks.push_back({ HandLandmarkType::wrist, -50, 150 });
    // The wrist at (-50, 150) on 200x100 is (-0.25, 1.5) before clamping and (0, 1) after.
    l = WindowsAirGestureBackend::_extractNormalizedLandmarks(&hand, 999, 999);
    QCOMPARE(l[0], (HandLandmark { 0.0, 1.0 }));

    // No image size on the hand: the given one.
    hand.imageWidth = 0;
    hand.imageHeight = 0;
    // Type 2 sits at (20, 10), and the expected (0.2, 10/400) is 20/100 and 10/400, so x is
    // divided by the second size argument and y by the first.
    l = WindowsAirGestureBackend::_extractNormalizedLandmarks(&hand, 400, 100);
    QCOMPARE(l[2], (HandLandmark { 0.2, 10.0 / 400 }));
    QVERIFY(WindowsAirGestureBackend::_extractNormalizedLandmarks(&hand, 0, 100).isEmpty());

    // A missing type, too few landmarks, no hand.
    DetectedHand gap = hand;
    // Index 3 holds type 17, since the list was pushed in reverse; renaming it wrist leaves type
    // 17 with no landmark, so the whole set is refused.
    gap.landmarks[3].type = HandLandmarkType::wrist;
    QVERIFY(WindowsAirGestureBackend::_extractNormalizedLandmarks(&gap, 100, 100).isEmpty());
    DetectedHand few = hand;
    // Twenty landmarks are one short of the 21 types, and that is refused.
    few.landmarks.resize(20);
    QVERIFY(WindowsAirGestureBackend::_extractNormalizedLandmarks(&few, 100, 100).isEmpty());
    QVERIFY(WindowsAirGestureBackend::_extractNormalizedLandmarks(nullptr, 100, 100).isEmpty());
}

// Camera 0 gives only black frames on both back ends and camera 1 gives colour on kV4l2. The back
// end should pick index 1, record the black index 0 on backend 200 as a uniform fallback, and
// release it after probing.
void WindowsAirGestureBackendTest::takesTheVariedCameraOverABlackOne()
{
    auto source = std::make_shared<ScriptedSource>();
    auto black200 = source->add(0, kV4l2, [](int, cv::Mat& f) { return blackFrame(f); });
    source->add(0, kAuto, [](int, cv::Mat& f) { return blackFrame(f); });
    source->add(1, kV4l2, [](int, cv::Mat& f) { return colourFrame(f); });
    auto backend = makeBackend(source);

    auto started = backend->start(onError(), onFrame());
    QVERIFY(waitFor(started));
    QVERIFY(started.result());
    QVERIFY(backend->running());
    QCOMPARE(backend->cameraDescription(), QStringLiteral("index=1 backend=200"));
    QVERIFY(!backend->lastError());
    QCOMPARE(black200->releases.load(), black200->opens.load());
    QVERIFY(black200->reads.load() >= 2 && black200->reads.load() <= 10); // probed to its end

    QTRY_VERIFY_WITH_TIMEOUT(_calls.frameTimes.size() >= 5, 10000);
    QVERIFY(_calls.detected.first());
    QCOMPARE(_calls.landmarks.first().size(), 21);
    QCOMPARE(_calls.landmarks.first()[0], (HandLandmark { 0.5, 0.25 }));
    const QList<qint64>& t = _calls.frameTimes;
    // Paced, not a busy loop; a loaded machine may deliver a cycle early after a late one.
    QVERIFY2((t.last() - t.first()) / (t.size() - 1) >= 40, "cycles are paced (80 ms)");
    {
        std::lock_guard lock(_seen->mutex);
        // 640x360 is the 1920x1080 frame after preparation; blue in the top-left pixel shows the
        // frame was mirrored.
        QCOMPARE(_seen->sizes.first(), QSize(640, 360));
        QCOMPARE(_seen->leftPixels.first(), cv::Vec3b(255, 0, 0)); // mirrored: blue on the left
    }
    QCOMPARE(FakeDetector::resets.load() > 0, true);

    QVERIFY(waitFor(backend->stop()));
    QVERIFY(!backend->running());
    QCOMPARE(source->liveCameras(), 0);
    // The count taken when stop completes must still hold 300 ms later, so no callback arrives
    // after stop.
    const int framesAtStop = _calls.frameTimes.size();
    QTest::qWait(300);
    QCOMPARE(_calls.frameTimes.size(), framesAtStop);

    const QString log = readAll(_logPath);
    const QStringList lines = log.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY(lines.first().endsWith(QStringLiteral(" Starting desktop Air Gesture session")));
    // The first space-separated field of each log line is an ISO timestamp with milliseconds.
    QVERIFY(QDateTime::fromString(lines.first().section(QLatin1Char(' '), 0, 0), Qt::ISODateWithMs).isValid());
    for (const char* text : { " Hand landmark detector ready", " Recorded uniform 3ch fallback index=0 backend=200",
             " Selected camera index=1 backend=200 ch=3", " Webcam capture started (index=1 backend=200)",
             " First frame received: 1920x1080 ch=3", " Hand landmarks detected! score=0.875" })
        QVERIFY2(log.contains(QLatin1String(text)), text);
    QCOMPARE(log.count(QStringLiteral("Recorded uniform")), 1); // one fallback is enough
    QCOMPARE(log.count(QStringLiteral("Hand landmarks detected!")), 1);
    // Masks the group and other bits of the log folder's permissions; none may be set.
    QCOMPARE(QFileInfo(QFileInfo(_logPath).absolutePath()).permissions() & 0x0077, QFileDevice::Permissions());

    // A new start begins a new log file.
    auto again = backend->start(onError(), onFrame());
    QVERIFY(waitFor(again));
    QVERIFY(again.result());
    // A single session header after the restart shows the file was started afresh, not appended
    // to.
    QCOMPARE(readAll(_logPath).count(QStringLiteral("Starting desktop Air Gesture session")), 1);
    QCOMPARE(readAll(_logPath).count(QStringLiteral("Hand landmark detector ready")), 0); // kept across runs
    QVERIFY(waitFor(backend->dispose()));
}

void WindowsAirGestureBackendTest::videoFileCameraRunsUntilItEnds()
{
    // A real capture: an MJPEG file as camera 0, which stops delivering at its end.
    const QString path = _dir->filePath(QStringLiteral("camera.avi"));
    {
        // Eight 800x600 MJPEG frames at 25 fps; the writer closes at the end of this block, so the
        // file is complete before anything opens it.
        cv::VideoWriter w(path.toStdString(), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 25, cv::Size(800, 600));
        QVERIFY(w.isOpened());
        for (int i = 0; i < 8; ++i) {
            cv::Mat f;
            colourFrame(f, 800, 600);
            w.write(f);
        }
    }
    // Only camera 0 with no back end opens the file, and each open makes a fresh VideoCapture on
    // it; kV4l2 and the other indices come back closed.
    class VideoFileSource : public CameraSource {
    public:
        explicit VideoFileSource(QString p)
            : _path(std::move(p))
        {
        }
        std::unique_ptr<CameraCapture> open(int index, std::optional<int> backend) override
        {
            class FileCapture : public CameraCapture {
            public:
                explicit FileCapture(const QString& p)
                    : _c(p.toStdString())
                {
                }
                bool isOpened() const override { return _c.isOpened(); }
                bool read(cv::Mat& f) override { return _c.read(f); }
                void release() override { _c.release(); }
                cv::VideoCapture _c;
            };
            if (index != 0 || backend)
                return std::make_unique<ClosedCamera>();
            return std::make_unique<FileCapture>(_path);
        }
        QList<std::optional<int>> backends() const override { return { kV4l2, std::nullopt }; }
        QString _path;
    };
    auto backend = makeBackend(std::make_shared<VideoFileSource>(path));
    auto started = backend->start(onError(), onFrame());
    QVERIFY(waitFor(started));
    QVERIFY(started.result());
    QCOMPARE(backend->cameraDescription(), QStringLiteral("index=0 backend=null"));
    // 7 frames left after the probe, then 30 failed cycles of 80 ms.
    QTRY_VERIFY_WITH_TIMEOUT(!_calls.errors.isEmpty(), 30000);
    QCOMPARE(_calls.errors, QStringList { QStringLiteral("Webcam stopped delivering frames.") });
    QCOMPARE(_calls.frameTimes.size(), 7);
    QVERIFY(!backend->running());
    QCOMPARE(backend->lastError(), std::optional<QString>(QStringLiteral("Webcam stopped delivering frames.")));
    QVERIFY(readAll(_logPath).contains(QStringLiteral(" Capture stopped: Webcam stopped delivering frames.")));
    {
        std::lock_guard lock(_seen->mutex);
        // 800x600 scaled to width 640 gives 640x480.
        QCOMPARE(_seen->sizes.first(), QSize(640, 480));
    }
    QVERIFY(waitFor(backend->dispose()));
}

void WindowsAirGestureBackendTest::greyCameraIsTheFallback()
{
    auto source = std::make_shared<ScriptedSource>();
    // The only camera is single-channel with no back end, so it can only be taken as a fallback,
    // and its frames must reach the detector as 3-channel.
    auto grey = source->add(2, kAuto, [](int, cv::Mat& f) { return greyFrame(f); });
    auto backend = makeBackend(source);
    auto started = backend->start(onError(), onFrame());
    QVERIFY(waitFor(started));
    QVERIFY(started.result());
    QCOMPARE(backend->cameraDescription(), QStringLiteral("index=2 backend=null (fallback)"));
    QCOMPARE(grey->opens.load(), 2); // probed, released, reopened
    QTRY_VERIFY_WITH_TIMEOUT(!_calls.frameTimes.isEmpty(), 10000);
    {
        std::lock_guard lock(_seen->mutex);
        QCOMPARE(_seen->channels.first(), 3);
    }
    const QString log = readAll(_logPath);
    QVERIFY(log.contains(QStringLiteral(" Recorded 1ch fallback index=2 backend=null")));
    QVERIFY(log.contains(QStringLiteral(" Opened fallback camera index=2 backend=null (fallback)")));
    QVERIFY(waitFor(backend->dispose()));
    QCOMPARE(source->liveCameras(), 0);
}

void WindowsAirGestureBackendTest::noCameraFails()
{
    auto source = std::make_shared<ScriptedSource>();
    // The device opens but never delivers a frame. Every other (index, back end) pair is closed,
    // so the search finds nothing in either of its two passes.
    auto silent = source->add(0, kV4l2, [](int, cv::Mat&) { return false; });
    auto backend = makeBackend(source);
    auto started = backend->start(onError(), onFrame());
    QVERIFY(waitFor(started));
    QVERIFY(!started.result());
    QVERIFY(!backend->running());
    const QString expected
        = QStringLiteral("No working webcam found (check Windows Camera privacy or close other camera apps)");
    QCOMPARE(backend->lastError(), std::optional<QString>(expected));
    QCOMPARE(source->openCalls.load(), 20); // 5 indices x 2 back ends, twice
    // Only the silent device ever opens, so each of the two passes opens it and releases it once.
    QCOMPARE(silent->releases.load(), 2);
    const QString log = readAll(_logPath);
    QCOMPARE(log.count(QStringLiteral(" Device 0 (backend 200) opened but delivered no frames.")), 2);
    QVERIFY(log.contains(QStringLiteral(" Failed to open any webcam: ") + expected));
    // The failure shows up in the start result and in lastError, not through the error callback.
    QVERIFY(_calls.errors.isEmpty());
    QVERIFY(waitFor(backend->dispose()));
}

void WindowsAirGestureBackendTest::failedReadsCountOnlyInARow()
{
    // Read 0 is the probe; then 1 good, 29 bad, 1 good, 30 bad.
    auto source = std::make_shared<ScriptedSource>();
    auto device = source->add(0, kV4l2, [](int read, cv::Mat& f) {
        // Reads 0 and 1 are good (the probe and the first cycle), read 31 is the good read between
        // the two bad runs, and every read from 32 on fails.
        const bool good = read <= 1 || read == 31;
        return good ? colourFrame(f, 320, 240) : false;
    });
    auto backend = makeBackend(source);
    auto started = backend->start(onError(), onFrame());
    QVERIFY(waitFor(started));
    QVERIFY(started.result());
    QTRY_VERIFY_WITH_TIMEOUT(!_calls.errors.isEmpty(), 30000);
    // 62 = 1 probe + 1 good + 29 bad + 1 good + 30 bad: read 31 cleared the run of 29 before it
    // reached the limit, and the final run of 30 ended the capture.
    QCOMPARE(device->reads.load(), 62);
    // Only reads 1 and 31 produced frames; the probe read delivers no frame to the callback.
    QCOMPARE(_calls.frameTimes.size(), 2);
    QVERIFY(!backend->running());
    QVERIFY(waitFor(backend->dispose()));
    QCOMPARE(source->liveCameras(), 0);
}

void WindowsAirGestureBackendTest::stopDuringProbeReleasesTheCamera()
{
    auto source = std::make_shared<ScriptedSource>();
    auto gate = std::make_shared<std::atomic<bool>>(false);
    // Each read blocks until gate opens, so stop is called while the probe is inside its first
    // read.
    auto device = source->add(0, kV4l2, [gate](int, cv::Mat& f) {
        while (!*gate)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return blackFrame(f);
    });
    auto backend = makeBackend(source);
    auto started = backend->start(onError(), onFrame());
    QTRY_VERIFY_WITH_TIMEOUT(device->reads.load() == 1, 5000); // the probe is reading
    auto stopped = backend->stop();
    *gate = true;
    QVERIFY(waitFor(started));
    QVERIFY(!started.result());
    QVERIFY(waitFor(stopped));
    QTRY_COMPARE(source->liveCameras(), 0);
    QCOMPARE(device->reads.load(), 1); // the probe quit at its next check
    // A single open call: after stop, the search tried no other index or back end.
    QCOMPARE(source->openCalls.load(), 1);
    QVERIFY(!backend->running());
    QVERIFY(_calls.frameTimes.isEmpty());
    QVERIFY(waitFor(backend->dispose()));
}

void WindowsAirGestureBackendTest::secondStartLeavesOneLoop()
{
    auto source = std::make_shared<ScriptedSource>();
    source->add(0, kV4l2, [](int, cv::Mat& f) { return colourFrame(f, 320, 240); });
    auto backend = makeBackend(source);
    Calls firstCalls, secondCalls;
    // Two starts back to back: the first should resolve false and the second should own the only
    // loop, with one live camera.
    auto first = backend->start(onError(), onFrame(&firstCalls));
    auto second = backend->start(onError(), onFrame(&secondCalls));
    QVERIFY(waitFor(first));
    QVERIFY(waitFor(second));
    QVERIFY(!first.result());
    QVERIFY(second.result());
    QVERIFY(backend->running());
    QTRY_VERIFY_WITH_TIMEOUT(secondCalls.frameTimes.size() >= 3, 10000);
    QCOMPARE(firstCalls.frameTimes.size(), 0);
    QCOMPARE(source->liveCameras(), 1);

    // And once more after it has run for a while.
    Calls thirdCalls;
    // A third start on a running backend replaces the loop; the second start's callback goes quiet
    // and one camera is still open.
    auto third = backend->start(onError(), onFrame(&thirdCalls));
    QVERIFY(waitFor(third));
    QVERIFY(third.result());
    const int secondFrames = secondCalls.frameTimes.size();
    QTRY_VERIFY_WITH_TIMEOUT(thirdCalls.frameTimes.size() >= 3, 10000);
    // Matching the count taken before the third start shows the old loop delivered nothing more.
    QCOMPARE(secondCalls.frameTimes.size(), secondFrames);
    QCOMPARE(source->liveCameras(), 1);
    QVERIFY(waitFor(backend->dispose()));
    QCOMPARE(source->liveCameras(), 0);
}

void WindowsAirGestureBackendTest::detectorFailureFailsTheStart()
{
    auto source = std::make_shared<ScriptedSource>();
    source->add(0, kV4l2, [](int, cv::Mat& f) { return colourFrame(f, 320, 240); });
    WindowsAirGestureBackend::Options o;
    o.cameras = source;
    o.logPath = _logPath;
    // A factory that throws fails the start before any camera is opened; the callback gets the
    // bare message and lastError gets it with a prefix.
    o.createDetector = []() -> std::shared_ptr<HandLandmarkDetector> { throw std::runtime_error("boom"); };
    WindowsAirGestureBackend backend(o);
    auto started = backend.start(onError(), onFrame());
    QVERIFY(waitFor(started));
    QVERIFY(!started.result());
    QCOMPARE(backend.lastError(), std::optional<QString>(QStringLiteral("Air Gesture failed: boom")));
    QCOMPARE(_calls.errors, QStringList { QStringLiteral("boom") });
    QVERIFY(readAll(_logPath).contains(QStringLiteral(" start error: boom")));
    QCOMPARE(source->openCalls.load(), 0);

    // Without the models in place the real detector cannot be made either.
    WindowsAirGestureBackend::Options real;
    real.cameras = source;
    real.logPath = _logPath;
    real.modelDir = _dir->filePath(QStringLiteral("no-models"));
    WindowsAirGestureBackend backend2(real);
    auto started2 = backend2.start(onError(), onFrame());
    QVERIFY(waitFor(started2));
    QVERIFY(!started2.result());
    QVERIFY(backend2.lastError()->startsWith(QStringLiteral("Air Gesture failed: cannot read model ")));
    QVERIFY(waitFor(backend.dispose()));
    QVERIFY(waitFor(backend2.dispose()));
}

void WindowsAirGestureBackendTest::disposeEndsEverything()
{
    auto source = std::make_shared<ScriptedSource>();
    source->add(0, kV4l2, [](int, cv::Mat& f) { return colourFrame(f, 320, 240); });
    auto backend = makeBackend(source);
    auto started = backend->start(onError(), onFrame());
    QVERIFY(waitFor(started));
    QVERIFY(started.result());
    QCOMPARE(FakeDetector::alive.load(), 1);
    QVERIFY(waitFor(backend->dispose()));
    QVERIFY(backend->disposed());
    QVERIFY(!backend->running());
    QCOMPARE(source->liveCameras(), 0);
    QTRY_COMPARE(FakeDetector::alive.load(), 0);
    // After dispose, a start resolves false and opens no camera.
    auto again = backend->start(onError(), onFrame());
    QVERIFY(waitFor(again));
    QVERIFY(!again.result());
    QCOMPARE(source->liveCameras(), 0);

    // Dispose while the detector is still being made: it is dropped.
    auto slowSource = std::make_shared<ScriptedSource>();
    WindowsAirGestureBackend::Options o;
    o.cameras = slowSource;
    o.logPath = _logPath;
    auto seen = _seen;
    o.createDetector = [seen] {
        // The 200 ms delay lets dispose arrive while the detector is being built; the finished
        // detector must then be destroyed and no camera opened.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return std::make_shared<FakeDetector>(seen);
    };
    WindowsAirGestureBackend slow(o);
    auto slowStart = slow.start(onError(), onFrame());
    auto disposed = slow.dispose();
    QVERIFY(waitFor(slowStart));
    QVERIFY(!slowStart.result());
    QVERIFY(waitFor(disposed));
    QTRY_COMPARE(FakeDetector::alive.load(), 0);
    QCOMPARE(slowSource->openCalls.load(), 0);
}

void WindowsAirGestureBackendTest::destroyedWithoutDisposeLetsGoOfEverything()
{
    auto source = std::make_shared<ScriptedSource>();
    source->add(0, kV4l2, [](int, cv::Mat& f) { return colourFrame(f, 320, 240); });
    auto backend = makeBackend(source);
    // What the running loop holds besides the detector: its callbacks.
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> held = token;
    std::atomic<int> frames { 0 };
    // Both callbacks hold a copy of token, so once the test drops its own copy, only the back
    // end's copies keep it alive.
    auto started = backend->start(
        [token](const QString&) {}, [token, &frames](bool, const QList<HandLandmark>&, qint64) { ++frames; });
    // From here on, held expires only when the back end frees its callbacks.
    token.reset();
    QVERIFY(waitFor(started));
    QVERIFY(started.result());
    QTRY_VERIFY(frames > 2);
    QCOMPARE(FakeDetector::alive.load(), 1);

    // Deleting without dispose must still free the detector, the callbacks and the camera, which
    // the next lines wait for.
    backend.reset();
    QTRY_COMPARE(FakeDetector::alive.load(), 0);
    QVERIFY(held.expired());
    QTRY_COMPARE(source->liveCameras(), 0);
}

// As the service ends at quit: dispose without waiting, then delete.
void WindowsAirGestureBackendTest::endWaitsForTheRunningRead_data()
{
    QTest::addColumn<bool>("hangs");
    QTest::newRow("slow read") << false;
    QTest::newRow("read that hangs") << true;
}

void WindowsAirGestureBackendTest::endWaitsForTheRunningRead()
{
    QFETCH(bool, hangs);
    auto device = std::make_shared<SlowDevice>();
    auto backend = makeBackend(std::make_shared<SlowSource>(device));
    auto started = backend->start(onError(), onFrame());
    QVERIFY(waitFor(started));
    QVERIFY(started.result());
    // Reads made by the probe; waiting for two more shows the capture loop itself is reading.
    const int probeReads = device->reads;
    QTRY_VERIFY(device->reads > probeReads + 2);
    device->hang = hangs;
    const int before = device->reads;
    // Wait for the loop to be inside a read.
    QTRY_VERIFY(device->reads > before && device->calls == 1);
    backend->dispose();
    backend.reset();
    if (hangs) {
        // Left alone, not released behind the read's back.
        QCOMPARE(device->releases.load(), 0);
        // Once letGo is set the hung read returns, and calls dropping to 0 shows nothing is left
        // inside the camera.
        device->letGo.set_value();
        QTRY_COMPARE(device->calls.load(), 0);
    } else {
        // With 60 ms reads, the release comes after the running read finishes, and it happens
        // exactly once.
        QTRY_COMPARE(device->releases.load(), 1);
    }
    // In both rows, no read and release ever ran at the same time.
    QCOMPARE(device->overlaps.load(), 0);
}

QTEST_GUILESS_MAIN(WindowsAirGestureBackendTest)
#include "test_windows_air_gesture_backend.moc"
