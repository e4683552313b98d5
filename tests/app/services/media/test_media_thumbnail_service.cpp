// The thumbnail service with real videos, a real helper program and fake
// helpers that hang, crash or report their limits.
#include "services/media/media_thumbnail_service.h"
#include "services/media/video_frame_extractor.h"

#include "app/services/media/test_video_fixtures.h"
#include "support/await_future.h"
#include "support/fake_timer_source.h"
#include "support/log_capture.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>

using flurbeam::MediaThumbnailService;
using namespace flurbeam::test;

class TestMediaThumbnailService : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void scaledSizes_data();
    void scaledSizes();
    void stillIsTheFrameAtHalfASecondScaledToTheSize();
    void shortVideoFallsBackToTheFirstFrame();
    void brokenVideosGiveNoThumbnail_data();
    void brokenVideosGiveNoThumbnail();
    void leastRecentlyUsedEntryIsEvicted();
    void requestsShareOneExtraction();
    void hungExtractionsDoNotBlockTheQueue();
    void failedStillIsAskedAgainAfterThirtySeconds();
    void replacedFileGetsANewStill();
    void helperRunsUnderAMemoryLimit();
    void decoderErrorsOfTheHelperAreLogged();

private:
    // The folder comes from the FLURBEAM_BIN_DIR environment variable.
    QString realHelper() const { return qEnvironmentVariable("FLURBEAM_BIN_DIR") + "/flurbeam-video-thumb"; }
    QString video(const QString& name, int w, int h, int frames);
    QImage decode(const QByteArray& jpeg) const { return QImage::fromData(jpeg, "JPEG"); }
    // Lives for the whole test case and holds the videos, the fake helper, and the pid and limits
    // files the helper writes.
    QTemporaryDir _dir;
    QString _fakeHelper;
    // Installed in init, so cache ages move only when a test advances it.
    FakeTimerSource _clock;
};

void TestMediaThumbnailService::initTestCase()
{
    // Stops the case early when the real helper is not there.
    QVERIFY(QFile::exists(realHelper()));
    // Names decide what the stand-in does: hang, crash or report its limits;
    // anything else goes to the real helper.
    _fakeHelper = _dir.filePath("fake-helper.sh");
    QFile f(_fakeHelper);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The case tests $2, which these tests' file names feed, so it assumes the service passes the
    // video path as the second argument. "hang" records its pid and then execs sleep, so the
    // recorded pid is the sleeping process. "crash" raises SIGSEGV on itself. "limits" records
    // ulimit -v and exits 1. "decodefault" prints one line on stderr and exits 1.
    f.write("#!/bin/sh\n"
            "case \"$2\" in\n"
            "  *hang*) echo $$ > \"$2.pid\"; exec sleep 120 ;;\n"
            "  *crash*) kill -SEGV $$ ;;\n"
            "  *limits*) ulimit -v > \"$2.limits\"; exit 1 ;;\n"
            "  *decodefault*) echo '[MediaThumbnailService] Desktop video thumb error: codec said no' >&2; exit 1 ;;\n"
            "esac\n"
            "exec \""
        + realHelper().toUtf8() + "\" \"$@\"\n");
    f.close();
    f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
}

void TestMediaThumbnailService::init()
{
    // Runs before every test: empties the cache, installs the fake clock and helper, and restores
    // the default time limit that hungExtractionsDoNotBlockTheQueue lowers.
    MediaThumbnailService::clearForTesting();
    MediaThumbnailService::setTimerSource(&_clock);
    MediaThumbnailService::setHelperPath(_fakeHelper);
    MediaThumbnailService::setTimeLimitMs(MediaThumbnailService::kHelperTimeLimitMs);
}

void TestMediaThumbnailService::cleanup()
{
    // Waits up to 15 s for every extraction to end, so helpers from one test do not count in the
    // next test's activeExtractions.
    QTRY_COMPARE_WITH_TIMEOUT(MediaThumbnailService::activeExtractions(), 0, 15000);
    MediaThumbnailService::setTimerSource(nullptr);
}

QString TestMediaThumbnailService::video(const QString& name, int w, int h, int frames)
{
    const QString path = _dir.filePath(name);
    // qFatal ends the whole run.
    if (!testvideo::write(path, w, h, frames))
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

void TestMediaThumbnailService::scaledSizes_data()
{
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<int>("size");
    QTest::addColumn<QSize>("expected");
    // The longer side becomes the size and the other scales in proportion: 1080 × 160 / 1920 = 90.
    // Smaller frames are not enlarged. 3 × 280 / 4000 = 0.21 still keeps 1 pixel, and 125 × 100 /
    // 1000 = 12.5 rounds to 13.
    QTest::newRow("landscape 1080p") << QSize(1920, 1080) << 160 << QSize(160, 90);
    QTest::newRow("portrait") << QSize(1080, 1920) << 160 << QSize(90, 160);
    QTest::newRow("smaller than the size") << QSize(100, 50) << 160 << QSize(100, 50);
    QTest::newRow("exactly the size") << QSize(160, 120) << 160 << QSize(160, 120);
    QTest::newRow("a sliver keeps one pixel") << QSize(4000, 3) << 280 << QSize(280, 1);
    QTest::newRow("halves round away from zero") << QSize(1000, 125) << 100 << QSize(100, 13);
}

void TestMediaThumbnailService::scaledSizes()
{
    QFETCH(QSize, frame);
    QFETCH(int, size);
    QFETCH(QSize, expected);
    int w = 0, h = 0;
    // w and h are out parameters filled by the call.
    flurbeam::scaledStillSize(frame.width(), frame.height(), size, w, h);
    QCOMPARE(QSize(w, h), expected);
}

void TestMediaThumbnailService::stillIsTheFrameAtHalfASecondScaledToTheSize()
{
    const QString path = video("full-hd.avi", 1920, 1080, 20); // 2 s at 10 frames a second
    const QByteArray jpeg = awaitFuture(MediaThumbnailService::getThumbnail(path, true, 160), 20000);
    QVERIFY(!jpeg.isNull());
    const QImage still = decode(jpeg);
    QCOMPARE(still.size(), QSize(160, 90));
    // Frame 5 is the one at 500 ms.
    const QColor c = still.pixelColor(80, 45);
    const cv::Scalar bgr = testvideo::colourOf(5);
    QVERIFY2(qAbs(c.red() - bgr[2]) < 24 && qAbs(c.green() - bgr[1]) < 24 && qAbs(c.blue() - bgr[0]) < 24,
        qPrintable(c.name()));
    // Cached: the same bytes again without a new extraction.
    QVERIFY(MediaThumbnailService::hasCachedEntry(path, 160));
    QCOMPARE(MediaThumbnailService::getCached(path, 160), jpeg);
    // The cache key includes the size, so the same path at 280 has no entry.
    QVERIFY(!MediaThumbnailService::hasCachedEntry(path, 280));
}

void TestMediaThumbnailService::shortVideoFallsBackToTheFirstFrame()
{
    // 3 frames at 10 per second last 300 ms, short of 500 ms, so frame 0 is expected; 320×240
    // scales to 160×120.
    const QString path = video("short.avi", 320, 240, 3); // 300 ms
    const QImage still = decode(awaitFuture(MediaThumbnailService::getThumbnail(path, true, 160), 20000));
    QCOMPARE(still.size(), QSize(160, 120));
    const QColor c = still.pixelColor(80, 60);
    const cv::Scalar bgr = testvideo::colourOf(0);
    QVERIFY2(qAbs(c.red() - bgr[2]) < 24 && qAbs(c.green() - bgr[1]) < 24 && qAbs(c.blue() - bgr[0]) < 24,
        qPrintable(c.name()));
}

void TestMediaThumbnailService::brokenVideosGiveNoThumbnail_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("truncated") << "truncated";
    QTest::newRow("garbage") << "garbage";
    QTest::newRow("empty") << "empty";
    QTest::newRow("helper crashes") << "crash";
    QTest::newRow("missing file") << "missing";
    QTest::newRow("not a video") << "picture";
}

void TestMediaThumbnailService::brokenVideosGiveNoThumbnail()
{
    QFETCH(QString, kind);
    QString path = _dir.filePath(kind + ".mp4");
    // Keeps the first twentieth of a 30-frame video under an .avi name.
    if (kind == "truncated") {
        const QString whole = video("whole.avi", 640, 360, 30);
        QFile in(whole);
        QVERIFY(in.open(QIODevice::ReadOnly));
        QFile out(path = _dir.filePath("truncated.avi"));
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(in.read(in.size() / 20));
    } else if (kind == "garbage" || kind == "crash" || kind == "picture") {
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        QByteArray junk(64 * 1024, '\0');
        for (int i = 0; i < junk.size(); ++i)
            junk[i] = char((i * 7919) ^ (i >> 3));
        out.write(junk);
    } else if (kind == "empty") {
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
    }
    const QByteArray bytes = awaitFuture(MediaThumbnailService::getThumbnail(path, kind != "picture", 160), 20000);
    // A null QByteArray means no still.
    QVERIFY(bytes.isNull());
    // A failure is remembered like a still (for 30 s).
    QVERIFY(MediaThumbnailService::hasCachedEntry(path, 160));
}

void TestMediaThumbnailService::leastRecentlyUsedEntryIsEvicted()
{
    // Entries for paths that are not videos: they finish at once with null.
    const auto key = [](int i) { return QStringLiteral("/nowhere/entry-%1.txt").arg(i); };
    // Fills the cache to exactly kCacheCapacity, which the next line shows is 180.
    for (int i = 0; i < MediaThumbnailService::kCacheCapacity; ++i)
        awaitFuture(MediaThumbnailService::getThumbnail(key(i), false, 160));
    QCOMPARE(MediaThumbnailService::cacheSize(), 180);
    // A hit through getCached or getThumbnail refreshes; hasCachedEntry does not.
    MediaThumbnailService::getCached(key(0), 160);
    awaitFuture(MediaThumbnailService::getThumbnail(key(1), false, 160));
    QVERIFY(MediaThumbnailService::hasCachedEntry(key(2), 160));
    awaitFuture(MediaThumbnailService::getThumbnail(key(180), false, 160));
    QCOMPARE(MediaThumbnailService::cacheSize(), 180);
    QVERIFY(MediaThumbnailService::hasCachedEntry(key(0), 160));
    QVERIFY(MediaThumbnailService::hasCachedEntry(key(1), 160));
    QVERIFY(!MediaThumbnailService::hasCachedEntry(key(2), 160));
    awaitFuture(MediaThumbnailService::getThumbnail(key(181), false, 160));
    QVERIFY(!MediaThumbnailService::hasCachedEntry(key(3), 160));
    QVERIFY(MediaThumbnailService::hasCachedEntry(key(181), 160));
}

void TestMediaThumbnailService::requestsShareOneExtraction()
{
    const QString path = video("shared.avi", 640, 360, 12);
    QFuture<QByteArray> first = MediaThumbnailService::getThumbnail(path, true, 160);
    QFuture<QByteArray> second = MediaThumbnailService::getThumbnail(path, true, 160);
    // The second request joins the running extraction, so only one helper runs and nothing waits.
    QCOMPARE(MediaThumbnailService::activeExtractions(), 1);
    QCOMPARE(MediaThumbnailService::waitingExtractions(), 0);
    const QByteArray a = awaitFuture(first, 20000);
    QVERIFY(!a.isNull());
    QCOMPARE(awaitFuture(second), a);
}

void TestMediaThumbnailService::hungExtractionsDoNotBlockTheQueue()
{
    // Helpers are killed after 1500 ms. The active count of 2 and waiting count of 1 show that at
    // most two run at once here, so the good video waits behind the hung ones.
    MediaThumbnailService::setTimeLimitMs(1500);
    const QString hang1 = video("hang-1.avi", 64, 64, 2);
    const QString hang2 = video("hang-2.avi", 64, 64, 2);
    const QString good = video("after-the-hung-ones.avi", 640, 360, 12);
    QFuture<QByteArray> a = MediaThumbnailService::getThumbnail(hang1, true, 160);
    QFuture<QByteArray> b = MediaThumbnailService::getThumbnail(hang2, true, 160);
    QFuture<QByteArray> c = MediaThumbnailService::getThumbnail(good, true, 160);
    QCOMPARE(MediaThumbnailService::activeExtractions(), 2);
    QCOMPARE(MediaThumbnailService::waitingExtractions(), 1);
    QVERIFY(!c.isFinished());
    // The two hung helpers are killed at their time limit and count as no
    // still; the third then runs.
    QVERIFY(awaitFuture(a, 15000).isNull());
    QVERIFY(awaitFuture(b, 15000).isNull());
    QCOMPARE(decode(awaitFuture(c, 20000)).size(), QSize(160, 90));
    // The hung helpers are gone, not left behind: their own processes (the
    // stand-in wrote its pid), whatever else runs on the machine.
    for (const QString& hung : { hang1, hang2 }) {
        QFile pidFile(hung + QStringLiteral(".pid"));
        QVERIFY(pidFile.open(QIODevice::ReadOnly));
        const QString pid = QString::fromLatin1(pidFile.readAll().trimmed());
        QVERIFY(!pid.isEmpty());
        // /proc/<pid> disappears once the process is gone; the check polls because the kill takes
        // effect asynchronously.
        QTRY_VERIFY(!QFileInfo::exists(QStringLiteral("/proc/") + pid));
    }
}

void TestMediaThumbnailService::failedStillIsAskedAgainAfterThirtySeconds()
{
    const QString path = _dir.filePath("later.avi");
    // A zero-byte file gives a failure that is cached.
    QFile(path).open(QIODevice::WriteOnly); // empty for now: no still
    QVERIFY(awaitFuture(MediaThumbnailService::getThumbnail(path, true, 160), 20000).isNull());
    // The same (empty) file while the failure is recent: from the cache.
    _clock.advance(29000);
    QVERIFY(MediaThumbnailService::hasCachedEntry(path, 160));
    QFuture<QByteArray> cached = MediaThumbnailService::getThumbnail(path, true, 160);
    QVERIFY(cached.isFinished());
    // 29000 + 1000 = 30000 ms: the entry has expired, so a new extraction starts and its future is
    // not yet finished.
    _clock.advance(1000);
    QVERIFY(!MediaThumbnailService::hasCachedEntry(path, 160));
    QFuture<QByteArray> again = MediaThumbnailService::getThumbnail(path, true, 160);
    QVERIFY(!again.isFinished());
    QVERIFY(awaitFuture(again, 20000).isNull());
}

void TestMediaThumbnailService::replacedFileGetsANewStill()
{
    const QString path = video("reused-name.avi", 320, 240, 12);
    const QByteArray first = awaitFuture(MediaThumbnailService::getThumbnail(path, true, 160), 20000);
    QCOMPARE(decode(first).size(), QSize(160, 120));
    // A new file under the same name (another size): a new key.
    QVERIFY(testvideo::write(path, 640, 160, 12));
    QVERIFY(!MediaThumbnailService::hasCachedEntry(path, 160));
    // 640×160 scales to 160 × (160 × 160 / 640) = 160×40, so the new file's still is returned, not
    // the cached one.
    QCOMPARE(decode(awaitFuture(MediaThumbnailService::getThumbnail(path, true, 160), 20000)).size(), QSize(160, 40));
}

void TestMediaThumbnailService::helperRunsUnderAMemoryLimit()
{
    const QString path = video("limits.avi", 64, 64, 2);
    QVERIFY(awaitFuture(MediaThumbnailService::getThumbnail(path, true, 160), 20000).isNull());
    QFile report(path + ".limits");
    QVERIFY(report.open(QIODevice::ReadOnly));
    // ulimit -v reports kilobytes, hence the byte limit divided by 1024.
    QCOMPARE(report.readAll().trimmed().toLongLong(), MediaThumbnailService::kHelperMemoryLimitBytes / 1024);
}

void TestMediaThumbnailService::decoderErrorsOfTheHelperAreLogged()
{
    const QString path = _dir.filePath("decodefault.mp4");
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write("not decodable");
    out.close();
    QStringList lines;
    {
        LogCapture capture;
        const QByteArray bytes = awaitFuture(MediaThumbnailService::getThumbnail(path, true, 160), 20000);
        lines = capture.matching("[MediaThumbnailService]");
        // A returned still shows up in the comparison below as an extra line.
        if (!bytes.isNull())
            lines << "a still came back";
    }
    // Exactly two lines: the helper's stderr line passed on as it is, then the service's failure
    // line carrying the same "codec said no" text.
    QCOMPARE(lines,
        (QStringList { "[MediaThumbnailService] Desktop video thumb error: codec said no",
            "[MediaThumbnailService] Failed for " + path + ": codec said no" }));
    // The decoder failure is cached like the other failures.
    QVERIFY(MediaThumbnailService::hasCachedEntry(path, 160));
}

QTEST_MAIN(TestMediaThumbnailService)
#include "test_media_thumbnail_service.moc"
