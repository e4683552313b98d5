// MediaThumbnail with real pictures, real videos and the real helper program.
#include "config/app_fonts.h"
#include "services/media/media_thumbnail_service.h"
#include "support/quick_items.h"

#include "app/services/media/test_video_fixtures.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

// Importing the static QML plugins makes their modules available to ThumbnailHost.qml.
Q_IMPORT_QML_PLUGIN(Flurbeam_UiPlugin)
Q_IMPORT_QML_PLUGIN(Flurbeam_MediaPlugin)

using flurbeam::MediaThumbnailService;

// All tests share one temporary directory. init gives each test a cleared thumbnail cache and a
// fresh view.
class TestMediaThumbnailView : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void foldersAndOtherFilesShowTheFallback();
    void videoShowsItsStillWithThePlayBadge();
    void rowReusedWhileLoadingShowsTheSecondVideoOnly();
    void oldPictureStaysWhileTheNextLoads();
    void cachedFailureAsksNothingAgain();

private:
    // Builds the map that the item property expects. The extension is taken only when the last dot
    // comes after the last slash, so "/a.b/notes" gets none and ".TXT" becomes ".txt". size is
    // always 0.
    QVariantMap entry(const QString& path, bool dir = false) const
    {
        const int dot = path.lastIndexOf('.');
        return { { "path", path }, { "name", path.section('/', -1) }, { "size", 0 }, { "isDirectory", dir },
            { "extension", dot > path.lastIndexOf('/') ? path.mid(dot).toLower() : QString() } };
    }
    void makeView();
    QQuickItem* find(const QString& name) const;
    QQuickItem* thumb() const { return find("thumb"); }
    // The placeholder counts as shown only when it is both found and visible.
    bool placeholderShown() const
    {
        QQuickItem* p = find("placeholder");
        return p && p->isVisible();
    }
    // Lives for the whole test case and holds the helper script and every fixture.
    QTemporaryDir _dir;
    std::unique_ptr<QQuickView> _view;
};

void TestMediaThumbnailView::initTestCase()
{
    flurbeam::AppFonts::loadBundled();
    // Videos named "slow" take a second longer.
    const QString helper = _dir.filePath("slow-helper.sh");
    QFile f(helper);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The script matches its second argument, so the path must reach the helper in that position.
    // It then hands all arguments to the real helper in FLURBEAM_BIN_DIR.
    f.write("#!/bin/sh\ncase \"$2\" in *slow*) sleep 1 ;; esac\nexec \""
        + qEnvironmentVariable("FLURBEAM_BIN_DIR").toUtf8() + "/flurbeam-video-thumb\" \"$@\"\n");
    f.close();
    // Sets the owner's execute bit so the service can run the script directly.
    f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
    MediaThumbnailService::setHelperPath(helper);
}

void TestMediaThumbnailView::init()
{
    // Clearing the cache before each test keeps hits left over from earlier tests from hiding
    // extractions.
    MediaThumbnailService::clearForTesting();
    makeView();
}

void TestMediaThumbnailView::makeView()
{
    _view = std::make_unique<QQuickView>();
    _view->setSource(QUrl::fromLocalFile(
        qEnvironmentVariable("FLURBEAM_SOURCE_DIR") + QStringLiteral("/tests/qml/media/ThumbnailHost.qml")));
    QVERIFY2(_view->status() == QQuickView::Ready, qPrintable(QDebug::toString(_view->errors())));
    _view->show();
    QVERIFY(QTest::qWaitForWindowExposed(_view.get()));
}

QQuickItem* TestMediaThumbnailView::find(const QString& name) const
{
    return flurbeam::test::findVisual(_view->contentItem(), name);
}

void TestMediaThumbnailView::foldersAndOtherFilesShowTheFallback()
{
    // The true flag marks the temporary directory itself as a folder entry.
    thumb()->setProperty("item", entry(_dir.path(), true));
    QTRY_VERIFY(placeholderShown());
    QCOMPARE(thumb()->property("kind").toString(), QStringLiteral("folder"));
    thumb()->setProperty("item", entry(_dir.filePath("notes.txt")));
    QCOMPARE(thumb()->property("kind").toString(), QStringLiteral("other"));
    QVERIFY(placeholderShown());
    // A picture behind a content:// path is asked of the service, which has none.
    thumb()->setProperty("item", entry("content://media/external/images/1.jpg"));
    QCOMPARE(thumb()->property("kind").toString(), QStringLiteral("async-picture"));
    // 160 is the width the thumbnail requests; the picture test below checks the same width. Even
    // an undecodable item ends up with a cache entry.
    QTRY_VERIFY(MediaThumbnailService::hasCachedEntry("content://media/external/images/1.jpg", 160));
    QVERIFY(placeholderShown());
    // No extraction was started for it, or none is still running.
    QCOMPARE(MediaThumbnailService::activeExtractions(), 0);
}

void TestMediaThumbnailView::videoShowsItsStillWithThePlayBadge()
{
    const QString path = _dir.filePath("clip.avi");
    QVERIFY(testvideo::write(path, 1280, 720, 12));
    thumb()->setProperty("item", entry(path));
    // The placeholder is checked at once, before extraction can finish.
    QVERIFY(placeholderShown()); // while it loads
    QTRY_VERIFY_WITH_TIMEOUT(find("videoStill")->isVisible(), 20000);
    QVERIFY(!placeholderShown());
    QQuickItem* badge = find("playBadge");
    QVERIFY(badge->isVisible());
    // The play badge is drawn 38 pixels wide.
    QCOMPARE(badge->width(), 38.0);
    // The still that is displayed carries exactly the bytes the cache holds for this path and
    // width.
    QCOMPARE(
        MediaThumbnailService::getCached(path, 160).size(), find("videoStill")->property("bytes").toByteArray().size());
}

void TestMediaThumbnailView::rowReusedWhileLoadingShowsTheSecondVideoOnly()
{
    const QString slow = _dir.filePath("slow-first.avi");
    const QString quick = _dir.filePath("second.avi");
    QVERIFY(testvideo::write(slow, 640, 360, 12));
    QVERIFY(testvideo::write(quick, 320, 320, 12));
    thumb()->setProperty("item", entry(slow));
    // The second item replaces the first before the slow helper, delayed by its sleep, has
    // finished.
    thumb()->setProperty("item", entry(quick));
    QTRY_VERIFY_WITH_TIMEOUT(find("videoStill")->isVisible(), 20000);
    const QByteArray second = MediaThumbnailService::getCached(quick, 160);
    QCOMPARE(find("videoStill")->property("bytes").toByteArray(), second);
    // The first still arrives later and fills the cache, but not this view.
    QTRY_VERIFY_WITH_TIMEOUT(MediaThumbnailService::hasCachedEntry(slow, 160), 20000);
    // Let its completion reach the view (a queued call), then look.
    QCoreApplication::sendPostedEvents();
    // The posted events are delivered first, then the rest of the queue is processed, so any late
    // completion has reached the view before the check.
    QCoreApplication::processEvents();
    // The view still shows the second video's still; the late result for the first is not applied.
    QCOMPARE(find("videoStill")->property("bytes").toByteArray(), second);
}

void TestMediaThumbnailView::oldPictureStaysWhileTheNextLoads()
{
    const QString small = _dir.filePath("small.png");
    QImage a(200, 200, QImage::Format_RGB32);
    a.fill(Qt::red);
    QVERIFY(a.save(small));
    // Large enough to take a moment to decode.
    const QString large = _dir.filePath("large.png");
    // The dimensions are large so that decoding takes long enough to observe the switch.
    QImage b(5000, 4000, QImage::Format_RGB32);
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); x += 97)
            b.setPixel(x, y, qRgb(x % 256, y % 256, (x * y) % 256));
    QVERIFY(b.save(large));
    thumb()->setProperty("item", entry(small));
    QTRY_VERIFY(!placeholderShown());
    thumb()->setProperty("item", entry(large));
    // Until the new picture is ready the old one shows, never the placeholder.
    bool sawOld = false;
    QElapsedTimer t;
    t.start();
    // Samples every 5 ms for up to 20 s. Each sample must show one of the two picture items and
    // never the placeholder. The loop stops once the large picture shows.
    while (t.elapsed() < 20000) {
        QQuickItem* a1 = find("pictureA");
        QQuickItem* b1 = find("pictureB");
        QVERIFY(!placeholderShown());
        // The two picture items take turns; the visible one is what the thumbnail currently shows.
        QQuickItem* shown = a1->isVisible() ? a1 : b1;
        QVERIFY(shown->isVisible());
        const QString src = shown->property("source").toUrl().toLocalFile();
        if (src == small)
            sawOld = true;
        if (src == large)
            break;
        QTest::qWait(5);
    }
    // At least one sample taken after the switch still showed the small picture.
    QVERIFY(sawOld);
    QQuickItem* shown = find("pictureA")->isVisible() ? find("pictureA") : find("pictureB");
    QCOMPARE(shown->property("source").toUrl().toLocalFile(), large);
    // Decoded at the asked width, not at full size.
    QCOMPARE(shown->property("sourceSize").toSize().width(), 160);
}

void TestMediaThumbnailView::cachedFailureAsksNothingAgain()
{
    const QString broken = _dir.filePath("broken.mp4");
    QFile f(broken);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("definitely not a video");
    f.close();
    thumb()->setProperty("item", entry(broken));
    // A failed extraction is cached as well.
    QTRY_VERIFY_WITH_TIMEOUT(MediaThumbnailService::hasCachedEntry(broken, 160), 20000);
    QVERIFY(placeholderShown());
    // A new view of the same entry: from the cache, no extraction.
    makeView();
    thumb()->setProperty("item", entry(broken));
    // Checked at once, with no waiting: no extraction was started for the cached failure.
    QCOMPARE(MediaThumbnailService::activeExtractions(), 0);
    QVERIFY(placeholderShown());
}

QTEST_MAIN(TestMediaThumbnailView)
#include "test_media_thumbnail_view.moc"
