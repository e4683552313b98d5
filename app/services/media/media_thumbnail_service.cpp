/*
 * Serves video stills for the file lists from one process-wide state: an LRU cache of results, a
 * table of extractions in flight, and a slot counter with a wait queue. getThumbnail answers from
 * the cache, or joins an extraction already running for the same key. Otherwise it creates a
 * promise, records it as in flight, and asks for a slot. The slot runs the helper program; its
 * result is cached (failures as null bytes), removed from the in-flight table and delivered, and
 * the slot passes to the next waiter. Failed entries expire after kRetryFailedAfterMs, so the same
 * key is tried again.
 */
#include "services/media/media_thumbnail_service.h"

#include "engine/logger.h"
#include "services/support/timer_source.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QProcess>
#include <QPromise>
#include <QTimer>

#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <sys/resource.h>

namespace flurbeam {

namespace {

const Logger log("MediaThumbnailService");

struct CacheEntry {
    QString key;
    // storedAtMs matters only for these failed entries, which expire by it.
    QByteArray bytes; // null: the extraction failed or gave nothing
    qint64 storedAtMs = 0;
};

struct ServiceState {
    // Iterators into a std::list stay valid across splice and the erasure of other entries, which
    // is why index can hold them.
    std::list<CacheEntry> order; // front: least recently used
    QHash<QString, std::list<CacheEntry>::iterator> index;
    // Lets a second request for the same key share the running extraction's future instead of
    // starting the helper again.
    QHash<QString, QFuture<QByteArray>> inFlight;
    std::deque<std::function<void()>> waitQueue;
    // Counts slots in use, including one handed to a waiter whose start has not run yet.
    int activeExtractions = 0;
    QString helperPath;
    int timeLimitMs = MediaThumbnailService::kHelperTimeLimitMs;
    // nullptr means the system clock; tests install their own clock to move time past the retry
    // delay.
    TimerSource* clock = nullptr;
};

ServiceState& state()
{
    // Built on first use and shared by every static member of the service.
    static ServiceState s;
    return s;
}

qint64 nowMs()
{
    TimerSource* clock = state().clock ? state().clock : TimerSource::system();
    return clock->now().toMSecsSinceEpoch();
}

bool isStaleFailure(const CacheEntry& e)
{
    // Only null entries expire: with kRetryFailedAfterMs at 30000, a failure stored at 1000 ms is
    // stale from 31000 ms on. Stills stay until they are evicted.
    return e.bytes.isNull() && nowMs() - e.storedAtMs >= MediaThumbnailService::kRetryFailedAfterMs;
}

// The entry under key unless it is a failure old enough to be tried again.
std::list<CacheEntry>::iterator findUsable(const QString& key)
{
    ServiceState& s = state();
    const auto it = s.index.constFind(key);
    if (it == s.index.cend())
        return s.order.end();
    // A stale failure is erased during the lookup, so the caller sees a miss and extracts again.
    if (isStaleFailure(*it.value())) {
        s.order.erase(it.value());
        s.index.erase(it);
        return s.order.end();
    }
    return it.value();
}

void touch(std::list<CacheEntry>::iterator it)
{
    ServiceState& s = state();
    // Moves the entry to the back, the most recently used end, in constant time without copying
    // it.
    s.order.splice(s.order.end(), s.order, it);
}

void putCache(const QString& key, const QByteArray& bytes)
{
    ServiceState& s = state();
    // A key already present is replaced, not duplicated, and the list does not grow. Only a new
    // key at kCacheCapacity (180) evicts, dropping the front, least recently used entry.
    if (const auto it = s.index.constFind(key); it != s.index.cend()) {
        s.order.erase(it.value());
        s.index.erase(it);
    } else if (s.order.size() >= size_t(MediaThumbnailService::kCacheCapacity)) {
        s.index.remove(s.order.front().key);
        s.order.pop_front();
    }
    s.order.push_back(CacheEntry { key, bytes, nowMs() });
    // index points at the entry just pushed to the back.
    s.index.insert(key, std::prev(s.order.end()));
}

void acquireSlot(std::function<void()> start)
{
    ServiceState& s = state();
    // With kMaxExtractions at 2, a third call while two are running is queued; releaseSlot starts
    // it later, in arrival order.
    if (s.activeExtractions >= MediaThumbnailService::kMaxExtractions) {
        s.waitQueue.push_back(std::move(start));
        return;
    }
    ++s.activeExtractions;
    start();
}

void releaseSlot()
{
    ServiceState& s = state();
    if (s.waitQueue.empty()) {
        // std::max keeps the count at zero or above if a slot is released one time too many.
        s.activeExtractions = std::max(0, s.activeExtractions - 1);
        return;
    }
    // Hands the slot over without changing the count.
    auto next = std::move(s.waitQueue.front());
    s.waitQueue.pop_front();
    // The next start runs on a later turn of the event loop rather than inside the finishing
    // extraction's callback, so completions do not nest.
    QTimer::singleShot(0, qApp, std::move(next));
}

QString defaultHelperPath()
{
    // The helper is looked for next to the application's executable unless setHelperPath chose
    // another path.
    return QCoreApplication::applicationDirPath() + QStringLiteral("/flurbeam-video-thumb");
}

constexpr char kDecoderErrorPrefix[] = "Desktop video thumb error: ";

// The error in the helper's "[MediaThumbnailService] Desktop video thumb error: ..." line, if any.
QString decoderError(const QByteArray& stderrText)
{
    // The first stderr line that starts with the tag and prefix gives the error; the line
    // "[MediaThumbnailService] Desktop video thumb error: bad file" yields "bad file".
    const QByteArray marker = QByteArray("[MediaThumbnailService] ") + kDecoderErrorPrefix;
    for (const QByteArray& line : stderrText.split('\n')) {
        if (line.startsWith(marker))
            return QString::fromUtf8(line.mid(marker.size())).trimmed();
    }
    return {};
}

// Runs the helper for one video; done(bytes or null, error text).
void runHelper(const QString& path, int size, std::function<void(QByteArray, QString)> done)
{
    // A parentless process that finish() schedules for deletion; every connection uses process as
    // its context, so all of them end with it.
    auto* process = new QProcess;
    process->setProgram(MediaThumbnailService::helperPath());
    // "--" comes before the path, so a path that starts with a dash is still read as the path.
    process->setArguments({ QStringLiteral("--"), path, QString::number(size) });
    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setChildProcessModifier([] {
        // In the child between fork and exec: only async-signal-safe calls.
        const rlimit as { rlim_t(MediaThumbnailService::kHelperMemoryLimitBytes),
            rlim_t(MediaThumbnailService::kHelperMemoryLimitBytes) };
        // Soft and hard limits are both kHelperMemoryLimitBytes (1536 MiB), so the helper cannot
        // raise its own limit.
        setrlimit(RLIMIT_AS, &as);
        const rlimit core { 0, 0 };
        // A crashing helper writes no core file.
        setrlimit(RLIMIT_CORE, &core);
    });
    // Shared by the handlers: output collects stdout across reads, and finished lets only the
    // first outcome through.
    auto output = std::make_shared<QByteArray>();
    auto finished = std::make_shared<bool>(false);
    // Whichever of the timeout, the output bound, a failed start or the exit comes first calls
    // done; later calls return at once. It then disconnects every handler from the process.
    auto finish = [process, output, finished, done](QByteArray bytes, QString error) {
        if (*finished)
            return;
        *finished = true;
        done(std::move(bytes), std::move(error));
        process->disconnect();
        // Reached on the timeout or the output bound, while the helper still runs.
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            // Reap the child without blocking the loop.
            QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
            QObject::connect(process, &QProcess::errorOccurred, process, &QObject::deleteLater);
        } else {
            process->deleteLater();
        }
    };
    // Parented to the process, so it is deleted with it.
    auto* timer = new QTimer(process);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, process, [finish] { finish({}, QStringLiteral("time limit exceeded")); });
    QObject::connect(process, &QProcess::readyReadStandardOutput, process, [process, output, finish] {
        *output += process->readAllStandardOutput();
        // Over kMaxOutputBytes (8 MiB), the run ends at once as a failure, without waiting for the
        // helper to exit.
        if (output->size() > MediaThumbnailService::kMaxOutputBytes)
            finish({}, QStringLiteral("output too large"));
    });
    auto errors = std::make_shared<QByteArray>();
    QObject::connect(process, &QProcess::readyReadStandardError, process, [process, errors] {
        // Bounded: only the helper's own error line is wanted.
        const QByteArray chunk = process->readAllStandardError();
        // Keeps at most the first 4096 bytes of stderr; with 4000 bytes already held, a 500-byte
        // chunk adds only 96.
        if (errors->size() < 4096)
            *errors += chunk.left(4096 - errors->size());
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [finish, process](QProcess::ProcessError e) {
        // Only a failed start ends the run here; any other error is left to finished or to the
        // timer.
        if (e == QProcess::FailedToStart)
            finish({}, QStringLiteral("helper did not start: ") + process->errorString());
    });
    QObject::connect(process, &QProcess::finished, process,
        [process, output, errors, finish](int code, QProcess::ExitStatus status) {
            *output += process->readAllStandardOutput();
            // An abnormal exit is a failure, even when output has already arrived.
            if (status != QProcess::NormalExit)
                return finish({}, QStringLiteral("helper crashed"));
            // The decoder's own error, reported by the helper in our log's words.
            if (const QString error = decoderError(*errors + process->readAllStandardError()); !error.isEmpty()) {
                log(QLatin1String(kDecoderErrorPrefix) + error);
                return finish({}, error);
            }
            // Exit 1: no readable frame, an answer, not a failure of ours.
            if (code != 0)
                return finish({}, {});
            // Only a JPEG counts.
            if (output->size() < 4 || uchar(output->at(0)) != 0xFF || uchar(output->at(1)) != 0xD8)
                return finish({}, QStringLiteral("helper gave no JPEG"));
            // Only here do bytes reach done; every other path delivers null bytes.
            finish(*output, {});
        });
    // The timer starts before the process, so a helper that hangs from its first moment is still
    // cut off after timeLimitMs (10000 by default).
    timer->start(state().timeLimitMs);
    process->start();
}

} // namespace

QString MediaThumbnailService::_cacheKey(const QString& path, int size)
{
    const QFileInfo info(path);
    const bool exists = !path.startsWith(QLatin1String("content://")) && info.exists();
    return path + QLatin1Char('|') + QString::number(size) + QLatin1Char('|')
        + QString::number(exists ? info.size() : -1) + QLatin1Char('|')
        + QString::number(exists ? info.lastModified().toMSecsSinceEpoch() : -1);
}

QByteArray MediaThumbnailService::getCached(const QString& path, int size)
{
    // A stale failure reads as a miss here too; a live failure and a miss both return null bytes.
    const auto it = findUsable(_cacheKey(path, size));
    if (it == state().order.end())
        return {};
    touch(it);
    return it->bytes;
}

bool MediaThumbnailService::hasCachedEntry(const QString& path, int size)
{
    // Unlike getCached, this leaves the LRU order alone, so checking does not keep an entry alive,
    // though it does erase a stale failure.
    return findUsable(_cacheKey(path, size)) != state().order.end();
}

QFuture<QByteArray> MediaThumbnailService::getThumbnail(const QString& path, bool isVideo, int size)
{
    // An empty path is answered with null bytes at once and is never cached.
    if (path.isEmpty())
        return QtFuture::makeReadyFuture(QByteArray());
    ServiceState& s = state();
    const QString key = _cacheKey(path, size);
    if (const auto it = findUsable(key); it != s.order.end()) {
        touch(it);
        return QtFuture::makeReadyFuture(it->bytes);
    }
    // A second caller for the same key gets the same future, which the first extraction resolves
    // once.
    if (const auto it = s.inFlight.constFind(key); it != s.inFlight.cend())
        return it.value();

    auto promise = std::make_shared<QPromise<QByteArray>>();
    promise->start();
    QFuture<QByteArray> future = promise->future();
    // Recorded before the slot is asked for, so a request that arrives while this one waits in the
    // queue joins it.
    s.inFlight.insert(key, future);
    // Size 0 becomes 1 and 5000 becomes kMaxSize (2048); the key keeps the size as it was asked.
    const int clamped = std::clamp(size, 1, kMaxSize);
    acquireSlot([key, path, isVideo, clamped, promise] {
        // Ends every extraction, run or skipped: it logs any error, caches the result (null on
        // error), removes the in-flight entry, resolves the future, then frees the slot.
        const auto complete = [key, path, promise](QByteArray bytes, const QString& error) {
            if (!error.isEmpty()) {
                log(QStringLiteral("Failed for ") + path + QStringLiteral(": ") + error);
                bytes = {};
            }
            putCache(key, bytes);
            state().inFlight.remove(key);
            promise->addResult(bytes);
            promise->finish();
            releaseSlot();
        };
        // Only videos are extracted here; the view decodes pictures itself.
        if (!isVideo || path.startsWith(QLatin1String("content://")) || !QFileInfo(path).isFile())
            return complete({}, {});
        runHelper(path, clamped, complete);
    });
    return future;
}

void MediaThumbnailService::setHelperPath(const QString& path)
{
    state().helperPath = path;
}

QString MediaThumbnailService::helperPath()
{
    return state().helperPath.isEmpty() ? defaultHelperPath() : state().helperPath;
}

void MediaThumbnailService::setTimeLimitMs(int ms)
{
    // Zero or a negative value restores kHelperTimeLimitMs; the limit applies to helpers started
    // afterwards.
    state().timeLimitMs = ms > 0 ? ms : kHelperTimeLimitMs;
}

void MediaThumbnailService::setTimerSource(TimerSource* source)
{
    state().clock = source;
}

int MediaThumbnailService::activeExtractions()
{
    return state().activeExtractions;
}

int MediaThumbnailService::waitingExtractions()
{
    return int(state().waitQueue.size());
}

int MediaThumbnailService::cacheSize()
{
    return int(state().order.size());
}

void MediaThumbnailService::clearForTesting()
{
    ServiceState& s = state();
    // Only the cache is emptied; in-flight extractions, queued starts and the slot count are left
    // as they are.
    s.order.clear();
    s.index.clear();
}

} // namespace flurbeam
