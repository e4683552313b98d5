/*
 * Runs the webcam tracker as coroutine tasks on the event loop, and each public call hands back
 * the QFuture of a private Task. _start first awaits _stop and builds the backend once. Unless
 * makeTracker is given, it loads the camera module on the single-thread image pool, and it then
 * feeds every frame through the classifier into _emitClassifiedFrame. In background mode, a grab
 * that passes the veto, in-progress and spacing checks runs _captureWindowsScreenAndEmit: the
 * runner is asked over the method channel for the active screen, the PNG is saved and old captures
 * are pruned off the loop, and the runner is asked for the toast. Stream errors in background mode
 * arm the single-shot restart timer, and a failed restart ends background mode. _disposed and
 * _framesClosed make dispose final: later starts return false, and no frame signal follows
 * framesFinished.
 */
#include "services/hands/air_gesture_service.h"

#include "engine/method_channel.h"
#include "services/support/log_line.h"
#include "services/support/private_folder.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPointer>
#include <QRegularExpression>
#include <QThreadPool>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace flurbeam {

using airtask::awaitFuture;
using airtask::runOn;
using airtask::Task;

namespace {

const QString kPrefix = QStringLiteral("[AirGestureService] ");
const QString kCapturesFolder = QStringLiteral("flurbeam_air_grab_captures");

// Loading the camera module, PNG encoding and the file write, off the event
// loop, one at a time.
QThreadPool* imagePool()
{
    // Created on first use and never deleted; with one thread, module loads and PNG saves queue
    // behind each other instead of running together.
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(1);
        return p;
    }();
    return pool;
}

// Waits for the answer to one channel call; the frame is destroyed instead
// when the service goes first.
struct channelCall {
    QObject* context;
    MethodChannel* channel;
    QString method;
    QVariant arguments;
    // Shared with the reply callback, so the answer has somewhere to land even when the awaiting
    // frame is already gone.
    std::shared_ptr<MethodResult> result = std::make_shared<MethodResult>();

    // Never completes at once: the call itself is only issued in await_suspend.
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h)
    {
        // The resumption is tied to context; if it is gone when the reply arrives, the reply is
        // still stored but nothing is resumed.
        QPointer<airtask::CallbackResumption> resumption = new airtask::CallbackResumption(context, h);
        channel->invokeMethod(method, arguments, [resumption, out = result](const MethodResult& r) {
            *out = r;
            if (resumption)
                resumption->resume();
        });
    }
    MethodResult await_resume() const { return *result; }
};

// An error reply reads as its code, plus ": message" when a message is present; any other
// unsuccessful reply is reported as an unhandled method.
QString failureText(const QString& method, const MethodResult& r)
{
    if (r.isError())
        return r.errorCode + (r.errorMessage.isEmpty() ? QString() : QStringLiteral(": ") + r.errorMessage);
    return QStringLiteral("no handler for %1 on channel %2").arg(method, QString(air_grab::kChannel));
}

// A number of the reply cut to an integer; 0 when absent or not a number.
qint64 integerOf(const QVariant& v)
{
    // Only integer and double types count, so a numeric string such as "12" gives 0.
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return v.toLongLong();
    case QMetaType::Double: {
        const double d = v.toDouble();
        // Non-finite doubles and doubles with magnitude of 1e15 or more give 0 instead of
        // overflowing the cast; 1920.7 becomes 1920 and -3.9 becomes -3.
        return std::isfinite(d) && std::abs(d) < 1e15 ? qint64(std::trunc(d)) : 0;
    }
    default:
        return 0;
    }
}

// Outcome of a save: the path is set on success and the error on failure, never both.
struct Saved {
    QString path;
    QString error;
};

// Writes bytes under a new name in dir, opened exclusively, readable by the
// user only; a partial file is removed.
Saved writeNewFile(const QString& dir, qint64 epochMs, const std::vector<uchar>& png)
{
#ifdef Q_OS_UNIX
    // Tries up to 100 names, epochMs, epochMs+1 and so on (1700 gives air_grab_1700.png, then
    // air_grab_1701.png). Only an existing file moves on to the next name; any other open failure
    // stops at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString path
            = dir + QStringLiteral("/air_grab_") + QString::number(epochMs + attempt) + QStringLiteral(".png");
        const QByteArray native = QFile::encodeName(path);
        // O_EXCL fails on any existing entry, links included, so no file is ever reused; mode 0600
        // gives access to the owner only.
        const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
            return { {},
                QStringLiteral("cannot create %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))) };
        size_t done = 0;
        // Loops over short writes; EINTR retries, and a zero or negative count stops with done
        // short of the size.
        while (done < png.size()) {
            const ssize_t n = ::write(fd, png.data() + done, png.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += size_t(n);
        }
        // errno is kept before close can overwrite it; the message uses the write's errno when
        // bytes are missing and close's errno otherwise.
        const int writeErrno = errno;
        const bool closed = ::close(fd) == 0;
        if (done != png.size() || !closed) {
            ::unlink(native.constData());
            return { {},
                QStringLiteral("cannot write %1: %2")
                    .arg(path, QString::fromLocal8Bit(std::strerror(done != png.size() ? writeErrno : errno))) };
        }
        return { path, {} };
    }
    return { {}, QStringLiteral("no free screenshot name in ") + dir };
#else
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString path
            = dir + QStringLiteral("/air_grab_") + QString::number(epochMs + attempt) + QStringLiteral(".png");
        QFile f(path);
        // NewOnly fails on an existing file; exists() separates that case (try the next name) from
        // a real error.
        if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (f.exists())
                continue;
            return { {}, QStringLiteral("cannot create %1: %2").arg(path, f.errorString()) };
        }
        // A short write or a failed flush removes the file, so no partial capture stays behind.
        if (f.write(reinterpret_cast<const char*>(png.data()), qint64(png.size())) != qint64(png.size())
            || !f.flush()) {
            f.remove();
            return { {}, QStringLiteral("cannot write %1: %2").arg(path, f.errorString()) };
        }
        return { path, {} };
    }
    return { {}, QStringLiteral("no free screenshot name in ") + dir };
#endif
}

// Runs on the image pool: encoding, folder creation, the write and pruning all stay off the event
// loop. bytes must hold exactly width*height*4, which the caller checks.
Saved savePng(int width, int height, const QByteArray& bytes, const QString& dir)
{
    // BGRA bytes are QImage's 32-bit RGB on little-endian machines; alpha is dropped.
    const QImage bgra(
        reinterpret_cast<const uchar*>(bytes.constData()), width, height, width * 4, QImage::Format_RGB32);
    QByteArray encoded;
    QBuffer buffer(&encoded);
    // A null image, a failed save and empty output all give the same error.
    if (bgra.isNull() || !bgra.convertToFormat(QImage::Format_RGB888).save(&buffer, "PNG") || encoded.isEmpty())
        return { {}, QStringLiteral("PNG encoding failed") };
    const std::vector<uchar> png(encoded.begin(), encoded.end());
    QString error;
    // Makes sure the parent exists and then the folder itself; the first failure's text is
    // returned.
    if (!PrivateFolder::ensure(QFileInfo(dir).absolutePath(), &error) || !PrivateFolder::ensure(dir, &error))
        return { {}, error };
    Saved saved = writeNewFile(dir, QDateTime::currentMSecsSinceEpoch(), png);
    // Prunes only after a successful write, so the newest kKeptCaptures files, the new one
    // included, remain.
    if (saved.error.isEmpty())
        AirGestureService::pruneCaptures(dir);
    return saved;
}

} // namespace

AirGestureService::AirGestureService(QObject* parent)
    : AirGestureService(Options(), parent)
{
}

AirGestureService::AirGestureService(Options options, QObject* parent)
    : QObject(parent)
    , _options(std::move(options))
{
    // An empty capturesDir in the options falls back to the cache-root default.
    _capturesDir = _options.capturesDir.isEmpty() ? defaultCapturesDir() : _options.capturesDir;
    // Without a messenger there is no channel, and every capture stops at its first step with a
    // log line.
    if (_options.messenger)
        _channel = std::make_unique<MethodChannel>(_options.messenger, air_grab::kChannel);
    // Single-shot: each stream error restarts the countdown, and one timeout runs one _restart.
    _restartTimer.setSingleShot(true);
    _restartTimer.setInterval(_options.restartDelayMs);
    connect(&_restartTimer, &QTimer::timeout, this, [this] { _restart(); });
}

AirGestureService::~AirGestureService()
{
    // Stopped first, so no restart can fire while the service is being torn down.
    _restartTimer.stop();
    // The backend is ours from its first start to here: disposing it marks
    // every run stale, and deleting it ends the waits of its runs.
    if (_backend) {
        _backend->dispose();
        _backend.reset();
    }
}

QString AirGestureService::defaultCapturesDir()
{
    return PrivateFolder::cacheRoot() + QLatin1Char('/') + kCapturesFolder;
}

void AirGestureService::pruneCaptures(const QString& dir, int keep)
{
    // Only names of the form air_grab_<digits>.png count, and NoSymLinks leaves links out.
    static const QRegularExpression ownName(QStringLiteral("^air_grab_[0-9]+\\.png$"));
    const QFileInfoList entries = QDir(dir).entryInfoList(QDir::Files | QDir::NoSymLinks | QDir::Hidden, QDir::NoSort);
    QStringList own;
    for (const QFileInfo& entry : entries)
        if (ownName.match(entry.fileName()).hasMatch())
            own.append(entry.absoluteFilePath());
    // Descending string order puts larger numbers first when they have the same digit count, e.g.
    // air_grab_1701.png before air_grab_1700.png. Entries from index keep onward are deleted, so
    // keep 0 removes them all.
    std::sort(own.begin(), own.end(), std::greater<QString>());
    for (qsizetype i = keep; i < own.size(); ++i)
        QFile::remove(own[i]);
}

qint64 AirGestureService::_nowMs() const
{
    // A supplied clock wins; otherwise steady_clock, which wall-clock changes do not move.
    if (_options.monotonicMs)
        return _options.monotonicMs();
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool AirGestureService::isRunning() const
{
    return _backend && _backend->running();
}

std::optional<QString> AirGestureService::lastDesktopError() const
{
    // Once a backend exists its own error is reported; before that, the last module load failure.
    return _backend ? _backend->lastError() : _loadError;
}

bool AirGestureService::isBackgroundAirGrabRunning() const
{
    return _backgroundAirGrab && isRunning();
}

QFuture<bool> AirGestureService::start()
{
    return _start().toFuture();
}

QFuture<void> AirGestureService::stop()
{
    return _stop().toFuture();
}

QFuture<bool> AirGestureService::startBackgroundAirGrab()
{
    return _startBackgroundAirGrab().toFuture();
}

QFuture<bool> AirGestureService::stopBackgroundAirGrab()
{
    return _stopBackgroundAirGrab().toFuture();
}

QFuture<void> AirGestureService::dispose()
{
    return _dispose().toFuture();
}

Task<bool> AirGestureService::_start()
{
    // Every start stops first. The classifier is reset again after the wait, so a new run begins
    // with no posture history.
    auto stopping = _stop();
    co_await stopping;
    _classifier.reset();
    // A dispose during the stop wins: nothing is built or started.
    if (_disposed)
        co_return false;
    if (!_backend) {
        std::unique_ptr<AirTracker> made;
        QString error;
        // If makeTracker returns null, the "no tracker" text becomes the error.
        if (_options.makeTracker) {
            made = _options.makeTracker();
            error = QStringLiteral("Air Gesture failed: no tracker");
        } else {
            // Without a video node there is nothing to open: the module and the
            // libraries it maps wait for one, and a retry costs one look at
            // the folder.
            auto loading = runOn(this, imagePool(), [dev = _options.devFolder] {
                QString why;
                if (!hasVideoDevice(dev))
                    return std::pair<AirTrackerEntry, QString> { nullptr, kNoWebcamText };
                const AirTrackerEntry entry = loadAirTrackerEntry(&why);
                return std::pair { entry, QStringLiteral("Air Gesture failed: ") + why };
            });
            const std::pair<AirTrackerEntry, QString> loaded = co_await loading;
            if (_disposed)
                co_return false;
            if (loaded.first)
                made.reset(loaded.first());
            // The error depends on the failed step: no entry gives the loader's text or
            // kNoWebcamText, and an entry that returned null gives its own text.
            error = loaded.first ? QStringLiteral("Air Gesture failed: camera module made no tracker") : loaded.second;
        }
        if (!_backend) // a start that overlapped this one may have made it
            _backend = std::move(made);
        if (!_backend) {
            // The same error is logged only once; retries that fail the same way just update
            // _loadError.
            if (_loadError != error)
                logLine(kPrefix + QStringLiteral("Desktop start error: ") + error);
            _loadError = error;
            co_return false;
        }
    }
    try {
        // Errors and frames from the backend reach the service only through these two callbacks.
        QFuture<bool> starting = _backend->start([this](const QString& error) { _emitStreamError(error); },
            [this](bool detected, const QList<HandLandmark>& landmarks, qint64 timestampMs) {
                _emitClassifiedFrame(detected, landmarks, timestampMs);
            });
        awaitFuture<bool> waiting { this, starting };
        const std::optional<bool> started = co_await waiting;
        // A future that ends without a value counts as not started.
        co_return started.value_or(false);
    } catch (...) {
        // A start that throws is logged and reported as false.
        logLine(kPrefix + QStringLiteral("Desktop start error: ") + exceptionText(std::current_exception()));
        co_return false;
    }
}

Task<void> AirGestureService::_stop()
{
    if (_backend) {
        try {
            // Failures while stopping are swallowed so the classifier reset below still runs.
            awaitFuture<void> waiting { this, _backend->stop() };
            co_await waiting;
        } catch (...) {
        }
    }
    _classifier.reset();
}

void AirGestureService::_emitClassifiedFrame(bool detected, const QList<HandLandmark>& landmarks, qint64 timestampMs)
{
    // Every frame is classified, even after frames are closed, so the debounce keeps following the
    // camera.
    const AirGestureFrame frame = _classifier.classify(detected, landmarks, timestampMs);
    if (!_framesClosed)
        emit frameReceived(frame);
    // Only a grab in background mode can lead to a capture. The checks run in order: owner veto, a
    // capture already running, then spacing.
    if (!_backgroundAirGrab || frame.action() != AirGestureAction::grab)
        return;
    if (shouldSuppressCapture && shouldSuppressCapture())
        return;
    if (_captureInProgress)
        return;
    const qint64 now = _nowMs();
    // Spacing is measured on the monotonic clock. With kCaptureSpacingMs 1600, a grab at 1000
    // captures, one at 2500 is dropped, and one at 2600 captures.
    if (_lastCaptureAt && now - *_lastCaptureAt < kCaptureSpacingMs)
        return;
    // Stamped before the capture starts, so a failed capture still counts toward the spacing.
    _lastCaptureAt = now;
    _captureWindowsScreenAndEmit();
}

Task<void> AirGestureService::_captureWindowsScreenAndEmit()
{
    // Guards direct calls as well as the check in _emitClassifiedFrame.
    if (_captureInProgress)
        co_return;
    _captureInProgress = true;
    // Cleared on every way out; a frame destroyed with the service leaves it be.
    const InProgressFlag inProgress(this);

    const QString failed = kPrefix + QStringLiteral("Desktop screen capture error: ");
    Q_UNUSED(inProgress);
    if (!_channel) {
        logLine(failed + QStringLiteral("no channel to the runner"));
        co_return;
    }
    const QString captureMethod = air_grab::method::kCaptureActiveScreen;
    // Suspends until the runner answers; if the service is destroyed meanwhile, nothing below
    // runs.
    channelCall capturing { this, _channel.get(), captureMethod, {} };
    const MethodResult reply = co_await capturing;
    if (!reply.isSuccess()) {
        logLine(failed + failureText(captureMethod, reply));
        co_return;
    }
    // A successful reply that is not a map is dropped without a log line.
    if (reply.value.typeId() != QMetaType::QVariantMap)
        co_return;
    const QVariantMap map = reply.value.toMap();
    const qint64 width = integerOf(map.value(air_grab::key::kWidth));
    const qint64 height = integerOf(map.value(air_grab::key::kHeight));
    const QVariant bytesValue = map.value(air_grab::key::kBytes);
    const QByteArray bytes = bytesValue.typeId() == QMetaType::QByteArray ? bytesValue.toByteArray() : QByteArray();
    // Missing, zero or negative sizes and missing bytes also drop the reply silently.
    if (width < 1 || height < 1 || bytes.isEmpty())
        co_return;
    // Sides are capped at 65535, so width*height*4 cannot overflow and both sides fit the int
    // casts below; e.g. 1920 x 1080 must carry 8294400 bytes.
    if (width > 65535 || height > 65535 || width * height * 4 != bytes.size()) {
        logLine(failed
            + QStringLiteral("reply of %1 x %2 pixels carries %3 bytes, not %4")
                  .arg(width)
                  .arg(height)
                  .arg(bytes.size())
                  .arg(width * height * 4));
        co_return;
    }

    Saved saved;
    try {
        // The bytes and folder are captured by value for the worker, and the result comes back on
        // this object's loop.
        auto saving = runOn(this, imagePool(),
            [w = int(width), h = int(height), bytes, dir = _capturesDir] { return savePng(w, h, bytes, dir); });
        saved = co_await saving;
    } catch (...) {
        // An exception from the save becomes the error text.
        saved.error = exceptionText(std::current_exception());
    }
    if (!saved.error.isEmpty()) {
        logLine(failed + saved.error);
        co_return;
    }

    const QString feedbackMethod = air_grab::method::kShowGrabFeedback;
    QVariantMap feedback;
    feedback.insert(air_grab::key::kMessage, kGrabToastText);
    channelCall showing { this, _channel.get(), feedbackMethod, feedback };
    // The toast reply is awaited but not checked; the path is handed on either way.
    co_await showing;
    if (onExternalAirGrabCaptured)
        onExternalAirGrabCaptured(saved.path);
}

void AirGestureService::_emitStreamError(const QString& error)
{
    logLine(kPrefix + QStringLiteral("Stream error: ") + error);
    // Only when background mode is on and the tracker has stopped. Stopping and restarting the
    // single-shot timer means a burst of errors gives one restart, restartDelayMs after the last
    // error.
    if (_backgroundAirGrab && !isRunning()) {
        _restartTimer.stop();
        _restartTimer.start();
    }
    if (!_framesClosed)
        emit frameError(error);
}

Task<void> AirGestureService::_restart()
{
    // If background mode was turned off while the timer ran, nothing restarts.
    if (!_backgroundAirGrab)
        co_return;
    auto starting = _start();
    const bool started = co_await starting;
    // A failed restart ends background mode, unless it was already turned off during the start.
    if (!started && _backgroundAirGrab)
        _backgroundEnded();
}

// Clears the flag and tells the owner and the tray; called when background mode ends by failure.
void AirGestureService::_backgroundEnded()
{
    _backgroundAirGrab = false;
    if (onBackgroundAirGrabChanged)
        onBackgroundAirGrabChanged(false);
    _setTrayMark(false);
}

void AirGestureService::_setTrayMark(bool active)
{
    if (_options.setTrayMark)
        _options.setTrayMark(active);
}

Task<bool> AirGestureService::_startBackgroundAirGrab()
{
    // Cancels any pending restart; a tracker that is already running is kept, not restarted.
    _restartTimer.stop();
    _backgroundAirGrab = true;
    if (!isRunning()) {
        auto starting = _start();
        const bool started = co_await starting;
        if (!started) {
            _backgroundEnded();
            co_return false;
        }
    }
    if (onBackgroundAirGrabChanged)
        onBackgroundAirGrabChanged(true);
    _setTrayMark(true);
    co_return true;
}

Task<bool> AirGestureService::_stopBackgroundAirGrab()
{
    _restartTimer.stop();
    // The flag drops before the stop, so frames that arrive during it no longer capture.
    _backgroundAirGrab = false;
    auto stopping = _stop();
    co_await stopping;
    if (onBackgroundAirGrabChanged)
        onBackgroundAirGrabChanged(false);
    _setTrayMark(false);
    co_return true;
}

Task<void> AirGestureService::_dispose()
{
    _restartTimer.stop();
    _backgroundAirGrab = false;
    // Set before any awaiting, so a _start in flight gives up at its next _disposed check.
    _disposed = true;
    _setTrayMark(false);
    auto stopping = _stop();
    co_await stopping;
    if (_backend) {
        try {
            awaitFuture<void> waiting { this, _backend->dispose() };
            co_await waiting;
        } catch (...) {
        }
        _backend.reset();
    }
    // framesFinished is emitted at most once; after it, frameReceived and frameError stay silent.
    if (!_framesClosed) {
        _framesClosed = true;
        emit framesFinished();
    }
}

} // namespace flurbeam
