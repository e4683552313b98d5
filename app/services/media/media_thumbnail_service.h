#pragma once

#include <QByteArray>
#include <QFuture>
#include <QString>

namespace flurbeam {

class TimerSource;

// JPEG stills of videos for the file lists: a bounded LRU cache, one shared
// extraction per key, at most two extractions at a time (the rest wait in
// arrival order). Frames are read by a short-lived helper program under a
// time and memory limit, so a broken or hostile video can neither crash nor
// hang the app. Static: all state lives on the GUI thread for the process.
class MediaThumbnailService {
public:
    MediaThumbnailService() = delete;

    static constexpr int kCacheCapacity = 180;
    static constexpr int kMaxExtractions = 2;
    static constexpr int kHelperTimeLimitMs = 10000;
    // Address space of the helper: a 4K frame and the decoder fit easily.
    static constexpr qint64 kHelperMemoryLimitBytes = 1536LL * 1024 * 1024;
    // A failed still is asked again after this long (receive-folder names are reused).
    static constexpr int kRetryFailedAfterMs = 30000;
    // Longest side the helper accepts; larger sizes are clamped.
    static constexpr int kMaxSize = 2048;
    // Beyond this the helper's output is not a thumbnail.
    static constexpr qint64 kMaxOutputBytes = 8LL * 1024 * 1024;

    // The JPEG bytes, or a null QByteArray (no still for it).
    static QFuture<QByteArray> getThumbnail(const QString& path, bool isVideo, int size);
    // The cached bytes or null; a hit becomes the most recently used entry.
    static QByteArray getCached(const QString& path, int size);
    // Whether the cache holds the key (a recent failure included); the order
    // is not changed.
    static bool hasCachedEntry(const QString& path, int size);

    // Path, requested size, byte size and modification time: a file replaced
    // under the same name gets a new still.
    static QString _cacheKey(const QString& path, int size);

    // Tests and the benchmark.
    static void setHelperPath(const QString& path);
    static QString helperPath();
    static void setTimeLimitMs(int ms);
    static void setTimerSource(TimerSource* source); // nullptr: the system clock
    static int activeExtractions();
    static int waitingExtractions();
    static int cacheSize();
    static void clearForTesting();
};

} // namespace flurbeam
