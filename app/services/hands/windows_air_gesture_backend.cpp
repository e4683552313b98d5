/*
 * Runs desktop webcam hand tracking. start() scans for a usable camera, builds the hand landmark
 * detector once, and launches a coroutine loop that reads a frame, turns it into mirrored BGR,
 * runs the detector and reports normalized landmarks through onFrame at a fixed pace. Blocking
 * camera calls run on a small private thread pool and detection runs on the detector's worker;
 * each is awaited back on this object through runOn. Every start, stop and destruction bumps
 * _runNumber, and each await is followed by a staleness check, so work from a superseded session
 * quits and releases what it opened. Once disposed, start() always returns false.
 */
#include "services/hands/windows_air_gesture_backend.h"
#include "services/support/log_line.h"

#include "services/support/private_folder.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThreadPool>

#include <opencv2/imgproc.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <stdexcept>

namespace flurbeam {

using airtask::runOn;
using airtask::sleepFor;
using airtask::Task;

namespace {

const QString kLogPrefix = QStringLiteral("[WindowsAirGestureBackend] ");
const QString kStoppedDelivering = QStringLiteral("Webcam stopped delivering frames.");
// Device indices 0 to 4 are tried, and each one is tried against every backend the source lists.
constexpr int kCameraIndices = 5;
constexpr int kProbeReads = 10;
// The probe stops at 10 reads or 1.5 s, whichever comes first. With a 45 ms pause after each read,
// 10 reads take at least 450 ms plus the time of the reads.
constexpr qint64 kProbeBudgetMs = 1500;
constexpr int kProbeIntervalMs = 45;
// Used once: if the whole scan finds nothing, it is repeated a single time after this pause.
constexpr int kReopenDelayMs = 300;

// Camera opening, reads and image work; a stale run may still hold a read
// while the next run probes, hence more than one thread.
QThreadPool* cameraPool()
{
    // Built once on first use. The pool is never deleted here, so it stays usable while the
    // process shuts down.
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(4);
        return p;
    }();
    return pool;
}

void printLine(const QString& line)
{
    logLine(line);
}

QString backendText(std::optional<int> backend)
{
    return backend ? QString::number(*backend) : QStringLiteral("null");
}

// A read can report success yet return an empty Mat, and both cases count as a failed read.
bool goodFrame(bool ok, const cv::Mat& frame)
{
    return ok && !frame.empty() && frame.cols > 0 && frame.rows > 0;
}

// Turns a captured exception into text. Anything not derived from std::exception becomes "unknown
// error".
QString errorText(std::exception_ptr e)
{
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return QString::fromLocal8Bit(ex.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

struct Read {
    bool ok = false;
    cv::Mat frame;
};

// How long the backend's end waits for a read still running before it lets the camera go.
constexpr std::chrono::milliseconds kReleaseWait { 1500 };

// A camera takes one call at a time; reads run on the pool while the event
// loop may want the camera released.
class SerialCapture : public CameraCapture {
    // A flag under a plain mutex, not a lock held across the call: the wait
    // for it can be bounded.
    struct Turn {
        const SerialCapture* self;
        // Clearing the flag in a destructor means a wrapped call that throws still frees the
        // camera and wakes the waiters.
        ~Turn()
        {
            std::lock_guard lock(self->_mutex);
            self->_busy = false;
            self->_idle.notify_all();
        }
    };
    // The mutex is held only to claim the turn, not during the call itself. This is what lets
    // releaseWithin give up after a timeout instead of blocking behind a read that hangs.
    template <typename F> auto _serially(F&& call) const
    {
        {
            std::unique_lock lock(_mutex);
            // notify_all wakes every waiter, but the predicate lets only one of them claim the
            // turn.
            _idle.wait(lock, [this] { return !_busy; });
            _busy = true;
        }
        const Turn turn { this };
        return call();
    }

public:
    explicit SerialCapture(std::unique_ptr<CameraCapture> capture)
        : _capture(std::move(capture))
    {
    }
    bool isOpened() const override
    {
        return _serially([this] { return _capture->isOpened(); });
    }
    bool read(cv::Mat& frame) override
    {
        return _serially([&] { return _capture->read(frame); });
    }
    void release() override
    {
        _serially([this] { _releaseNow(); });
    }
    // False when a call still runs after the wait: the camera is left as it is.
    bool releaseWithin(std::chrono::milliseconds wait)
    {
        {
            std::unique_lock lock(_mutex);
            // Returns false only if the camera is still busy when the wait ends. The other call's
            // flag is then left as it is.
            if (!_idle.wait_for(lock, wait, [this] { return !_busy; }))
                return false;
            _busy = true;
        }
        const Turn turn { this };
        _releaseNow();
        return true;
    }

private:
    void _releaseNow()
    {
        // Guarded so that a second release, for example after releaseWithin, does nothing.
        if (_capture->isOpened())
            _capture->release();
    }

    mutable std::mutex _mutex;
    mutable std::condition_variable _idle;
    mutable bool _busy = false;
    std::unique_ptr<CameraCapture> _capture;
};

std::shared_ptr<CameraCapture> serialCamera(std::unique_ptr<CameraCapture> capture)
{
    // A null from the source stays null, so callers test a single pointer.
    if (!capture)
        return nullptr;
    return std::make_shared<SerialCapture>(std::move(capture));
}

} // namespace

WindowsAirGestureBackend::WindowsAirGestureBackend(Options options, QObject* parent)
    : QObject(parent)
    , _options(std::move(options))
{
    if (!_options.cameras)
        _options.cameras = std::make_shared<OpenCvCameraSource>();
    _logPath = _options.logPath.isEmpty() ? defaultLogPath() : _options.logPath;
}

WindowsAirGestureBackend::~WindowsAirGestureBackend()
{
    // Owners call dispose() first; this only makes sure the camera is let go.
    _disposed = true;
    _running = false;
    // Any coroutine still suspended sees the bumped run number as stale.
    ++_runNumber;
    if (Camera camera = std::exchange(_capture, nullptr)) {
        // The loop's last read may still run on the pool: wait for it, briefly,
        // and release here. A camera that hangs in its read is left to the
        // system rather than holding up the exit.
        try {
            // Cameras from _openCapture are SerialCapture and get the bounded wait. Any other
            // camera is released directly.
            auto* serial = dynamic_cast<SerialCapture*>(camera.get());
            if (serial && !serial->releaseWithin(kReleaseWait))
                printLine(kLogPrefix + QStringLiteral("Camera release skipped: a read still runs after ")
                    + QString::number(kReleaseWait.count()) + QStringLiteral(" ms"));
            else if (!serial)
                camera->release();
        } catch (...) {
            printLine(kLogPrefix + QStringLiteral("Camera release error: ") + errorText(std::current_exception()));
        }
    }
}

QString WindowsAirGestureBackend::defaultLogPath()
{
    return PrivateFolder::cacheRoot() + QStringLiteral("/flurbeam_air_gesture.log");
}

QString WindowsAirGestureBackend::defaultModelDir()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/data/models");
}

std::function<std::unique_ptr<AirTracker>()> WindowsAirGestureBackend::maker(Options options)
{
    // The options are copied into the factory, so each call builds a fresh backend with the same
    // options.
    return [options = std::move(options)] { return std::make_unique<WindowsAirGestureBackend>(options); };
}

QFuture<bool> WindowsAirGestureBackend::start(ErrorCallback onError, FrameCallback onFrame)
{
    return _start(std::move(onError), std::move(onFrame)).toFuture();
}

QFuture<void> WindowsAirGestureBackend::stop()
{
    return _stop().toFuture();
}

QFuture<void> WindowsAirGestureBackend::dispose()
{
    return _dispose().toFuture();
}

qint64 WindowsAirGestureBackend::_nowMs() const
{
    // A supplied clock takes precedence. The steady clock's values are only comparable with each
    // other, not with wall time.
    if (_options.clockMs)
        return _options.clockMs();
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void WindowsAirGestureBackend::_log(const QString& message, bool reset)
{
    printLine(kLogPrefix + message);
    // The log may tell which cameras a user has: keep it in a folder only they can read.
    if (!PrivateFolder::ensure(QFileInfo(_logPath).absolutePath()))
        return;
    QFile file(_logPath);
    const QIODevice::OpenMode mode
        = QIODevice::WriteOnly | QIODevice::Text | (reset ? QIODevice::Truncate : QIODevice::Append);
    if (!file.open(mode))
        return;
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    const QString line
        = QDateTime::currentDateTime().toString(Qt::ISODateWithMs) + QLatin1Char(' ') + message + QLatin1Char('\n');
    file.write(line.toUtf8());
    file.flush();
}

std::shared_ptr<HandLandmarkDetector> WindowsAirGestureBackend::_createDetector(const Options& options)
{
    // A supplied factory bypasses the model files entirely.
    if (options.createDetector)
        return options.createDetector();
    const QString dir = options.modelDir.isEmpty() ? defaultModelDir() : options.modelDir;
    auto readModel = [&](const QString& name) {
        QFile f(dir + QLatin1Char('/') + name);
        if (!f.open(QIODevice::ReadOnly))
            throw std::runtime_error(("cannot read model " + f.fileName() + ": " + f.errorString()).toStdString());
        return f.readAll();
    };
    const QByteArray landmark = readModel(QStringLiteral("hand_landmark_full.tflite"));
    const QByteArray palm = readModel(QStringLiteral("palm_detection_full.tflite"));
    QString error;
    // One thread keeps a frame well inside the 80 ms pace, and threads that
    // spin for work slow down badly on a busy machine.
    auto detector = HandLandmarkDetector::create(landmark, palm, 1, &error);
    if (!detector)
        throw std::runtime_error(error.toStdString());
    return detector;
}

Task<bool> WindowsAirGestureBackend::_start(ErrorCallback onError, FrameCallback onFrame)
{
    if (_disposed)
        co_return false;
    // Awaiting the previous session's stop first means two loops never share a camera.
    auto stopping = _stop();
    co_await stopping;
    if (_disposed)
        co_return false;

    // Any later start, stop or destruction increments the counter and makes this run stale.
    const int run = ++_runNumber;
    _lastError.reset();
    _cameraDescription.clear();
    _firstFrameLogged = false;
    _handLogged = false;
    _log(QStringLiteral("Starting desktop Air Gesture session"), true);

    Camera camera;
    std::exception_ptr failure;
    try {
        if (!_detector) {
            auto making = runOn(
                this, HandLandmarkDetector::worker(), [options = _options] { return _createDetector(options); });
            auto detector = co_await making;
            // If dispose ran during the build, the new detector is dropped and never stored.
            if (_disposed) {
                detector.reset();
                co_return false;
            }
            _detector = detector;
            _log(QStringLiteral("Hand landmark detector ready"));
        }
        if (_stale(run))
            co_return false;
        // Called on every start, including when the detector was kept from an earlier session.
        _detector->resetTracking();
        if (_stale(run))
            co_return false;

        auto opening = _openCapture(run);
        camera = co_await opening;
        if (!camera) {
            sleepFor pause { this, kReopenDelayMs };
            co_await pause;
            if (_stale(run))
                co_return false;
            auto reopening = _openCapture(run);
            camera = co_await reopening;
        }

        // A camera opened for a stale run falls through and is released below.
        if (camera && !_stale(run)) {
            _capture = camera;
            _running = true;
            _lastError.reset();
            _log(QStringLiteral("Webcam capture started (") + _cameraDescription + QLatin1Char(')'));
            // The loop task is stored so _stop can await it. start() reports true without waiting
            // for a first detection.
            _loop = _captureLoop(camera, _detector, onError, onFrame, run);
            co_return true;
        }
    } catch (...) {
        failure = std::current_exception();
    }

    if (failure) {
        const QString error = errorText(failure);
        // _lastError gets the prefixed text, while onError receives the bare message.
        _lastError = QStringLiteral("Air Gesture failed: ") + error;
        _log(QStringLiteral("start error: ") + error);
        if (camera) {
            if (_capture == camera)
                _capture.reset();
            _disposeCapture(camera);
        }
        _running = false;
        if (onError)
            onError(error);
        co_return false;
    }
    if (camera) {
        // Opened for a run that is no longer current.
        auto releasing = _disposeCapture(camera);
        co_await releasing;
        co_return false;
    }
    // If no more specific error is set, kNoWebcamText is reported.
    if (!_lastError)
        _lastError = kNoWebcamText;
    _log(QStringLiteral("Failed to open any webcam: ") + *_lastError);
    co_return false;
}

Task<WindowsAirGestureBackend::Camera> WindowsAirGestureBackend::_openCapture(int run)
{
    struct Choice {
        int index;
        std::optional<int> backend;
    };
    std::optional<Choice> uniformFallback;
    std::optional<Choice> greyFallback;
    const auto source = _options.cameras;
    const QList<std::optional<int>> backends = source->backends();

    // The index is the outer loop, so index 0 is tried with every backend before index 1 is tried
    // at all.
    for (int index = 0; index < kCameraIndices; ++index) {
        for (const std::optional<int>& backend : backends) {
            if (_stale(run))
                co_return nullptr;
            const QString where
                = QString::number(index) + QStringLiteral(" (backend ") + backendText(backend) + QLatin1Char(')');
            Camera camera;
            std::exception_ptr failure;
            try {
                auto opening = runOn(this, cameraPool(),
                    [source, index, backend] { return serialCamera(source->open(index, backend)); });
                camera = co_await opening;
                if (camera && camera->isOpened()) {
                    auto probing = _probeFirstFrame(camera, run);
                    const std::optional<Probe> probe = co_await probing;
                    if (_stale(run)) {
                        _disposeCapture(camera);
                        co_return nullptr;
                    }
                    const QString choice = QStringLiteral("index=") + QString::number(index)
                        + QStringLiteral(" backend=") + backendText(backend);
                    if (!probe) {
                        _log(QStringLiteral("Device ") + where + QStringLiteral(" opened but delivered no frames."));
                    } else if (probe->channels > 2 && probe->hasVariance) {
                        _cameraDescription = choice;
                        _log(QStringLiteral("Selected camera ") + choice + QStringLiteral(" ch=")
                            + QString::number(probe->channels));
                        co_return camera;
                    } else if (probe->channels > 2 && !uniformFallback) {
                        uniformFallback = Choice { index, backend };
                        _log(QStringLiteral("Recorded uniform 3ch fallback ") + choice);
                    } else if (probe->channels == 1 && !greyFallback) {
                        greyFallback = Choice { index, backend };
                        _log(QStringLiteral("Recorded 1ch fallback ") + choice);
                    }
                }
            } catch (...) {
                failure = std::current_exception();
            }
            if (failure)
                _log(QStringLiteral("Open device ") + where + QStringLiteral(" failed: ") + errorText(failure));
            // Every camera probed in the scan is handed to _disposeCapture, including one recorded
            // as a fallback. The fallback is opened again after the scan.
            if (camera)
                _disposeCapture(camera);
        }
    }

    // A uniform colour camera is preferred over a grey one.
    const std::optional<Choice> fallback = uniformFallback ? uniformFallback : greyFallback;
    if (!fallback)
        co_return nullptr;
    Camera camera;
    std::exception_ptr failure;
    try {
        auto reopening = runOn(
            this, cameraPool(), [source, c = *fallback] { return serialCamera(source->open(c.index, c.backend)); });
        camera = co_await reopening;
        // The reopened fallback is not probed again. Success here only requires that it reports
        // itself open.
        if (camera && camera->isOpened()) {
            _cameraDescription = QStringLiteral("index=") + QString::number(fallback->index)
                + QStringLiteral(" backend=") + backendText(fallback->backend) + QStringLiteral(" (fallback)");
            _log(QStringLiteral("Opened fallback camera ") + _cameraDescription);
            co_return camera;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        _log(QStringLiteral("Reopen fallback camera failed: ") + errorText(failure));
    if (camera)
        _disposeCapture(camera);
    co_return nullptr;
}

Task<std::optional<WindowsAirGestureBackend::Probe>> WindowsAirGestureBackend::_probeFirstFrame(Camera camera, int run)
{
    QElapsedTimer stopwatch;
    stopwatch.start();
    std::optional<Probe> remembered;
    for (int reads = 0;; ++reads) {
        if (reads >= kProbeReads || stopwatch.elapsed() >= kProbeBudgetMs)
            co_return remembered;
        if (_stale(run))
            co_return std::nullopt;
        Read read;
        try {
            auto reading = runOn(this, cameraPool(), [camera] {
                Read r;
                r.ok = camera->read(r.frame);
                return r;
            });
            read = co_await reading;
        } catch (...) {
            printLine(kLogPrefix + QStringLiteral("Camera read error: ") + errorText(std::current_exception()));
            // A read that throws ends the probe with whatever has been remembered so far.
            co_return remembered;
        }
        if (goodFrame(read.ok, read.frame)) {
            if (_hasFrameVariance(read.frame))
                co_return Probe { read.frame.channels(), true };
            // Only the first good but uniform frame is kept, together with its channel count.
            if (!remembered)
                remembered = Probe { read.frame.channels(), false };
        }
        // The frame is freed before the pause so its buffer is not held during the wait.
        read.frame.release();
        sleepFor pause { this, kProbeIntervalMs };
        co_await pause;
    }
}

bool WindowsAirGestureBackend::_hasFrameVariance(const cv::Mat& frame)
{
    if (frame.empty())
        return false;
    // A non-continuous Mat is cloned so that flat byte indexing below covers only image bytes.
    const cv::Mat bytes = frame.isContinuous() ? frame : frame.clone();
    const size_t n = bytes.total() * bytes.elemSize();
    if (n == 0)
        return false;
    const uchar* data = bytes.ptr<uchar>(0);
    // Samples about 64 bytes spaced evenly. For a 640x480x3 frame, n is 921600 and step is 14400.
    // Below 64 bytes, step is 1 and every byte is checked. A frame whose samples all lie within 3
    // of the first byte counts as uniform.
    const size_t step = std::clamp<size_t>(n / 64, 1, n);
    const int first = data[0];
    for (size_t i = step; i < n; i += step) {
        if (std::abs(int(data[i]) - first) > 3)
            return true;
    }
    return false;
}

cv::Mat WindowsAirGestureBackend::_prepareFrame(const cv::Mat& frame)
{
    cv::Mat bgr;
    switch (frame.channels()) {
    case 4:
        cv::cvtColor(frame, bgr, cv::COLOR_BGRA2BGR);
        break;
    case 1:
        cv::cvtColor(frame, bgr, cv::COLOR_GRAY2BGR);
        break;
    case 3:
        bgr = frame;
        break;
    default:
        // Any other channel count throws, and the capture loop counts that as a failed cycle.
        throw std::runtime_error("unsupported frame with " + std::to_string(frame.channels()) + " channels");
    }
    cv::Mat sized = bgr;
    if (bgr.cols > kMaxDetectorWidth) {
        // The frame is shrunk to kMaxDetectorWidth while keeping its aspect ratio. A 1920x1080
        // frame becomes kMaxDetectorWidth wide and round(1080 * kMaxDetectorWidth / 1920) high,
        // with the height clamped to 1..2048.
        const int height = std::clamp(int(std::lround(double(bgr.rows) * kMaxDetectorWidth / bgr.cols)), 1, 2048);
        cv::resize(bgr, sized, cv::Size(kMaxDetectorWidth, height), 0, 0, cv::INTER_LINEAR);
    }
    cv::Mat mirrored;
    // flipCode 1 mirrors the frame around the vertical axis, so landmark x values are in mirrored
    // coordinates.
    cv::flip(sized, mirrored, 1);
    return mirrored;
}

QList<HandLandmark> WindowsAirGestureBackend::_extractNormalizedLandmarks(
    const DetectedHand* hand, int height, int width)
{
    if (!hand || hand->landmarks.size() < size_t(kHandLandmarkCount))
        return {};
    // The detector's own image size is used when it has one; otherwise the prepared frame's size
    // is used.
    const double w = hand->imageWidth >= 1 ? hand->imageWidth : width;
    const double h = hand->imageHeight > 0 ? hand->imageHeight : height;
    // Written as !(w > 0) so that NaN is rejected as well as zero and negative values.
    if (!(w > 0) || !(h > 0))
        return {};
    // Landmarks are slotted by type, and for a repeated type the later one wins. Any type left
    // missing yields an empty list. Output is in type order, clamped to 0..1: x = 320 on a width
    // of 640 gives 0.5, and x = -5 gives 0.
    std::optional<DetectedLandmark> byType[kHandLandmarkCount];
    for (const DetectedLandmark& l : hand->landmarks) {
        const int t = int(l.type);
        if (t >= 0 && t < kHandLandmarkCount)
            byType[t] = l;
    }
    QList<HandLandmark> out;
    for (int t = 0; t < kHandLandmarkCount; ++t) {
        if (!byType[t])
            return {};
        out.append(HandLandmark { std::clamp(byType[t]->x / w, 0.0, 1.0), std::clamp(byType[t]->y / h, 0.0, 1.0) });
    }
    return out;
}

Task<void> WindowsAirGestureBackend::_captureLoop(Camera camera, std::shared_ptr<HandLandmarkDetector> detector,
    ErrorCallback onError, FrameCallback onFrame, int run)
{
    int failures = 0;
    // Checked after every await, so a stop, a new start or destruction ends the loop at its next
    // resume.
    auto current = [this, run] { return _running && !_stale(run); };
    while (current()) {
        QElapsedTimer cycle;
        cycle.start();
        std::exception_ptr failure;
        try {
            auto reading = runOn(this, cameraPool(), [camera] {
                Read r;
                r.ok = camera->read(r.frame);
                return r;
            });
            Read read = co_await reading;
            if (!current())
                co_return;
            if (!goodFrame(read.ok, read.frame)) {
                // Bad reads in a row are counted. When they reach kMaxFailedCycles, the loop stops
                // with kStoppedDelivering and reports it through onError.
                if (++failures >= kMaxFailedCycles) {
                    _running = false;
                    _lastError = kStoppedDelivering;
                    _log(QStringLiteral("Capture stopped: ") + kStoppedDelivering);
                    if (onError)
                        onError(kStoppedDelivering);
                    co_return;
                }
                sleepFor pause { this, kCaptureIntervalMs };
                co_await pause;
                continue;
            }
            // Errors after a good frame never add up to a stop.
            failures = 0;
            if (!_firstFrameLogged) {
                _firstFrameLogged = true;
                _log(QStringLiteral("First frame received: %1x%2 ch=%3")
                         .arg(read.frame.cols)
                         .arg(read.frame.rows)
                         .arg(read.frame.channels()));
            }
            // The lambda captures a copy of the Mat header, which shares the pixel buffer, so
            // read.frame can be released afterwards.
            auto preparing = runOn(this, cameraPool(), [frame = read.frame] { return _prepareFrame(frame); });
            cv::Mat mirrored = co_await preparing;
            read.frame.release();
            if (!current())
                co_return;
            auto detecting = runOn(
                this, HandLandmarkDetector::worker(), [detector, mirrored] { return detector->detectNow(mirrored); });
            const std::vector<DetectedHand> hands = co_await detecting;
            if (!current())
                co_return;
            // Only the first hand the detector returns is reported.
            const DetectedHand* first = hands.empty() ? nullptr : &hands.front();
            const QList<HandLandmark> landmarks = _extractNormalizedLandmarks(first, mirrored.rows, mirrored.cols);
            const bool detected = landmarks.size() == kHandLandmarkCount;
            if (detected && !_handLogged) {
                _handLogged = true;
                _log(QStringLiteral("Hand landmarks detected! score=") + QString::number(first->score));
            }
            // When no full hand is found, onFrame still fires, with detected false and an empty
            // list.
            if (onFrame)
                onFrame(detected, landmarks, _nowMs());
            failures = 0;
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            if (!current())
                co_return;
            printLine(kLogPrefix + QStringLiteral("Capture loop error: ") + errorText(failure));
            // Thrown errors share the same counter as bad reads. A successful cycle resets it.
            if (++failures >= kMaxFailedCycles) {
                _running = false;
                if (onError)
                    onError(errorText(failure));
                co_return;
            }
        }
        if (current()) {
            // Subtracts the cycle's own time to hold a steady pace. With an 80 ms interval, a 50
            // ms cycle waits 30 ms, and a cycle over 80 ms starts the next one at once.
            const qint64 wait = kCaptureIntervalMs - cycle.elapsed();
            if (wait > 0) {
                sleepFor pause { this, int(wait) };
                co_await pause;
            }
        }
    }
}

Task<void> WindowsAirGestureBackend::_disposeCapture(Camera camera)
{
    if (!camera)
        co_return;
    try {
        // Release errors are logged, never rethrown, so callers can always await this.
        auto releasing = runOn(this, cameraPool(), [camera] {
            try {
                if (camera->isOpened())
                    camera->release();
            } catch (...) {
                printLine(kLogPrefix + QStringLiteral("Camera release error: ") + errorText(std::current_exception()));
            }
        });
        co_await releasing;
    } catch (...) {
        printLine(kLogPrefix + QStringLiteral("Camera release error: ") + errorText(std::current_exception()));
    }
}

Task<void> WindowsAirGestureBackend::_stop()
{
    // The counter is bumped before awaiting the loop, so the loop sees itself as stale at its next
    // check.
    ++_runNumber;
    _running = false;
    // exchange clears the slot first, so a second stop arriving during the await finds no loop to
    // await again.
    if (std::optional<Task<void>> loop = std::exchange(_loop, std::nullopt)) {
        try {
            co_await *loop;
        } catch (...) {
            printLine(kLogPrefix + QStringLiteral("Capture loop error: ") + errorText(std::current_exception()));
        }
    }
    // The camera is taken only after the loop has ended, so the release does not compete with the
    // loop's reads.
    if (Camera camera = std::exchange(_capture, nullptr)) {
        auto releasing = _disposeCapture(camera);
        co_await releasing;
    }
}

Task<void> WindowsAirGestureBackend::_dispose()
{
    _disposed = true;
    auto stopping = _stop();
    co_await stopping;
    // The detector is dropped only after the loop has finished. The loop held its own shared copy
    // until then.
    std::shared_ptr<HandLandmarkDetector> detector = std::exchange(_detector, nullptr);
    detector.reset();
}

} // namespace flurbeam
