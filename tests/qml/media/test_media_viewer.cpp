// The media viewer with real key, wheel and mouse input, its QML module linked
// into the test so the recording desktop launcher is the one it uses.
#include "config/app_fonts.h"
#include "services/launcher/desktop_launcher.h"
#include "support/quick_items.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

// Importing the static QML plugins makes their modules available to ViewerHost.qml.
Q_IMPORT_QML_PLUGIN(Flurbeam_UiPlugin)
Q_IMPORT_QML_PLUGIN(Flurbeam_MediaPlugin)

namespace {
// Records each request as "open:path" or "folder:path" and reports success, so no real application
// or file manager is launched.
class RecordingLauncher : public flurbeam::DesktopLauncher {
public:
    QStringList calls;
    bool openFile(const QString& path) override
    {
        calls << "open:" + path;
        return true;
    }
    bool showInFolder(const QString& path) override
    {
        calls << "folder:" + path;
        return true;
    }
};
} // namespace

class TestMediaViewer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void initialIndexIsClamped_data();
    void initialIndexIsClamped();
    void arrowKeysPageAndRepeatAndStopAtTheEnds();
    void escapeCloses();
    void shareActsOnTheItemShownAfterClosing();
    void wheelZoomsBetweenHalfAndFiveAndPagingResetsIt();
    void otherFilesGetACardWithTheirKind();
    void openAsksFirstForFilesThatWouldRun();
    void pagingButtonsStayOnTheirEdgesInArabic();
    void singleItemHasNoPagingOrCounter();
    void buttonsShowTheKitsToolTip();

private:
    QVariantMap entry(const QString& name, const QByteArray& content = {});
    void open(const QVariantList& items, int initialIndex = 0, bool rtl = false, bool hostConfirms = false);
    QQuickItem* find(const QString& name) const;
    QObject* viewer() const { return _view->rootObject()->property("viewer").value<QObject*>(); }
    QObject* model() const { return viewer()->property("model").value<QObject*>(); }
    // Text the host appends to, one entry per event, each ending in "|", such as
    // "closed|share(two.png,false)|".
    QString log() const { return _view->rootObject()->property("log").toString(); }
    void key(Qt::Key k, bool repeat = false)
    {
        // Sends a single press with no release, as a held, repeating key would.
        QTest::sendKeyEvent(QTest::Press, _view.get(), k, QString(), {}, 0);
        Q_UNUSED(repeat);
    }
    QTemporaryDir _dir;
    // Built once: two pictures, then a 2048-byte "report.pdf".
    QVariantList _items;
    RecordingLauncher _launcher;
    std::unique_ptr<QQuickView> _view;
};

void TestMediaViewer::initTestCase()
{
    flurbeam::AppFonts::loadBundled();
    // Installed before any view exists; cleanupTestCase removes it again.
    flurbeam::DesktopLauncher::setInstance(&_launcher);
    for (const char* name : { "one.png", "two.png" }) {
        QImage img(300, 200, QImage::Format_RGB32);
        img.fill(Qt::darkCyan);
        QVERIFY(img.save(_dir.filePath(name)));
        _items << entry(name);
    }
    _items << entry("report.pdf", QByteArray(2048, 'x'));
}

void TestMediaViewer::cleanupTestCase()
{
    // The view is destroyed before the launcher is unset, so no live viewer is left without it.
    _view.reset();
    flurbeam::DesktopLauncher::setInstance(nullptr);
}

// The file is written only when content is given; the default QByteArray is null. "report.pdf"
// made in initTestCase is therefore reused unchanged. size is read from disk. The extension needs
// a dot after the first character, so "NOTES" gets none.
QVariantMap TestMediaViewer::entry(const QString& name, const QByteArray& content)
{
    const QString path = _dir.filePath(name);
    if (!content.isNull()) {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(content);
    }
    const int dot = name.lastIndexOf('.');
    return { { "path", path }, { "name", name }, { "size", QFileInfo(path).size() }, { "isDirectory", false },
        { "extension", dot > 0 ? name.mid(dot).toLower() : QString() } };
}

QQuickItem* TestMediaViewer::find(const QString& name) const
{
    return flurbeam::test::findVisual(_view->contentItem(), name);
}

// Clears the launcher record and builds a fresh view with the given properties. It then calls the
// viewer's open method by name and waits until the viewer reports that it is opened.
void TestMediaViewer::open(const QVariantList& items, int initialIndex, bool rtl, bool hostConfirms)
{
    _launcher.calls.clear();
    _view = std::make_unique<QQuickView>();
    _view->setInitialProperties(
        { { "items", items }, { "initialIndex", initialIndex }, { "rtl", rtl }, { "hostConfirmsOpen", hostConfirms } });
    _view->setSource(QUrl::fromLocalFile(
        qEnvironmentVariable("FLURBEAM_SOURCE_DIR") + QStringLiteral("/tests/qml/media/ViewerHost.qml")));
    QVERIFY2(_view->status() == QQuickView::Ready, qPrintable(QDebug::toString(_view->errors())));
    _view->show();
    QVERIFY(QTest::qWaitForWindowExposed(_view.get()));
    QMetaObject::invokeMethod(viewer(), "open");
    QTRY_VERIFY(viewer()->property("opened").toBool());
}

void TestMediaViewer::initialIndexIsClamped_data()
{
    QTest::addColumn<int>("initial");
    QTest::addColumn<QString>("counter");
    // The counter is 1-based over three items: 9 clamps to the last item, -4 to the first, and 1
    // shows the second.
    QTest::newRow("beyond the list") << 9 << "3 / 3";
    QTest::newRow("negative") << -4 << "1 / 3";
    QTest::newRow("inside") << 1 << "2 / 3";
}

void TestMediaViewer::initialIndexIsClamped()
{
    QFETCH(int, initial);
    QFETCH(QString, counter);
    open(_items, initial);
    QCOMPARE(find("counterText")->property("text").toString(), counter);
}

void TestMediaViewer::arrowKeysPageAndRepeatAndStopAtTheEnds()
{
    open(_items, 0);
    QVERIFY(!find("previousButton")->isVisible());
    QVERIFY(find("nextButton")->isVisible());
    QCOMPARE(find("hintText")->property("text").toString(),
        QStringLiteral("Pinch or scroll to zoom • Use arrows to browse"));
    // keyPress sends both press and release; the loop below sends presses only.
    QTest::keyPress(_view.get(), Qt::Key_Right);
    QCOMPARE(model()->property("currentIndex").toInt(), 1);
    // A held key repeats: auto-repeated presses page on, and stop at the end.
    for (int i = 0; i < 4; ++i)
        QTest::sendKeyEvent(QTest::Press, _view.get(), Qt::Key_Right, QString(), {}, 0);
    // From index 1, four presses move the viewer one step, to the last item, and stop there.
    QCOMPARE(model()->property("currentIndex").toInt(), 2);
    QVERIFY(find("previousButton")->isVisible());
    QVERIFY(!find("nextButton")->isVisible());
    QTest::keyPress(_view.get(), Qt::Key_Left);
    QTest::keyPress(_view.get(), Qt::Key_Left);
    // The first two presses reach index 0; the third is ignored at the start.
    QTest::keyPress(_view.get(), Qt::Key_Left);
    QCOMPARE(model()->property("currentIndex").toInt(), 0);
    // The paging button works like the key.
    QTest::mouseClick(_view.get(), Qt::LeftButton, {}, find("nextButton")->mapToScene(QPointF(22, 22)).toPoint());
    QCOMPARE(model()->property("currentIndex").toInt(), 1);
    QCOMPARE(find("counterText")->property("text").toString(), QStringLiteral("2 / 3"));
}

void TestMediaViewer::escapeCloses()
{
    open(_items, 0);
    QTest::keyPress(_view.get(), Qt::Key_Escape);
    // Closing does not complete at once, so the test waits for the visibility change.
    QTRY_VERIFY(!viewer()->property("visible").toBool());
    QVERIFY(log().contains("closed|"));
}

void TestMediaViewer::shareActsOnTheItemShownAfterClosing()
{
    open(_items, 0);
    QTest::keyPress(_view.get(), Qt::Key_Right);
    QTest::mouseClick(_view.get(), Qt::LeftButton, {}, find("shareButton")->mapToScene(QPointF(22, 22)).toPoint());
    // The viewer is closed before the share runs, and it is the item shown.
    QTRY_COMPARE(log(), QStringLiteral("closed|share(two.png,false)|"));
}

void TestMediaViewer::wheelZoomsBetweenHalfAndFiveAndPagingResetsIt()
{
    open(_items, 0);
    auto* picture = viewer()->property("picture").value<QQuickItem*>();
    // Status 1 is Image.Ready; the zoom checks wait until the picture has loaded.
    QTRY_COMPARE(picture->property("status").toInt(), 1);
    const QPointF centre(450, 300);
    const auto wheel = [&](int delta) {
        QWheelEvent e(centre, _view->mapToGlobal(centre), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
            Qt::NoScrollPhase, false);
        QGuiApplication::sendEvent(_view.get(), &e);
    };
    wheel(120);
    // One upward notch of 120 gives 1.2. Twenty more stay capped at 5.0, forty downward stop at
    // 0.5, and paging sets the zoom back to 1.0.
    QCOMPARE(picture->property("zoom").toReal(), 1.2);
    for (int i = 0; i < 20; ++i)
        wheel(120);
    QCOMPARE(picture->property("zoom").toReal(), 5.0);
    for (int i = 0; i < 40; ++i)
        wheel(-120);
    QCOMPARE(picture->property("zoom").toReal(), 0.5);
    QTest::keyPress(_view.get(), Qt::Key_Right);
    QCOMPARE(picture->property("zoom").toReal(), 1.0);
}

void TestMediaViewer::otherFilesGetACardWithTheirKind()
{
    // Three items: the 2048-byte pdf from initTestCase, a file with no extension, and an svg whose
    // content is not svg.
    QVariantList items { entry("report.pdf"), entry("NOTES", QByteArray(10, 'n')), entry("broken.svg", "not svg") };
    open(items, 0);
    QVERIFY(find("fileCard")->isVisible());
    QVERIFY(!find("imageView")->isVisible());
    QVERIFY(!find("hintPill")->isVisible());
    QCOMPARE(find("fileCardKind")->property("text").toString(),
        QStringLiteral("PDF • ") + QChar(0x2066) + "2.0 KB" + QChar(0x2069));
    QTest::mouseClick(
        _view.get(), Qt::LeftButton, {}, find("openWithSystemApp")->mapToScene(QPointF(20, 20)).toPoint());
    QTest::mouseClick(_view.get(), Qt::LeftButton, {}, find("cardShowInFolder")->mapToScene(QPointF(20, 20)).toPoint());
    QCOMPARE(_launcher.calls,
        (QStringList {
            "open:" + items[0].toMap()["path"].toString(), "folder:" + items[0].toMap()["path"].toString() }));
    // Launching or showing the file does not close the viewer.
    QVERIFY(viewer()->property("opened").toBool()); // the viewer stays open
    // No extension: the kind line begins with " • ".
    QTest::keyPress(_view.get(), Qt::Key_Right);
    QVERIFY(find("fileCardKind")->property("text").toString().startsWith(QStringLiteral(" • ")));
    // An svg that does not decode is still an image: the broken-image text, not the card.
    QTest::keyPress(_view.get(), Qt::Key_Right);
    QVERIFY(find("imageView")->isVisible());
    QTRY_VERIFY(find("brokenImage")->isVisible());
    QVERIFY(!find("fileCard")->isVisible());
}

void TestMediaViewer::openAsksFirstForFilesThatWouldRun()
{
    const QVariantMap setup = entry("setup.exe", "MZ");
    // With a hosting screen: it is asked, nothing is opened.
    open({ setup }, 0, false, true);
    QTest::mouseClick(_view.get(), Qt::LeftButton, {}, find("openButton")->mapToScene(QPointF(22, 22)).toPoint());
    QCOMPARE(log(), "confirm(" + setup["path"].toString() + ")|");
    QVERIFY(_launcher.calls.isEmpty());
    // Standalone: the viewer's own question, whose answers open or show.
    open({ setup }, 0, false, false);
    QTest::mouseClick(_view.get(), Qt::LeftButton, {}, find("openButton")->mapToScene(QPointF(22, 22)).toPoint());
    QVERIFY(find("openConfirmation")->isVisible());
    // The same words as the screens' question, naming the file.
    QVERIFY(find("confirmText"));
    QCOMPARE(find("confirmText")->property("text").toString(),
        QStringLiteral(
            "\"\u2066setup.exe\u2069\" can run programs on this computer. Open it only if you trust the sender."));
    QVERIFY(_launcher.calls.isEmpty());
    QTest::mouseClick(
        _view.get(), Qt::LeftButton, {}, find("confirmShowInFolder")->mapToScene(QPointF(20, 20)).toPoint());
    // Answering with "show in folder" launches only the folder request.
    QCOMPARE(_launcher.calls, QStringList { "folder:" + setup["path"].toString() });
    QTest::mouseClick(_view.get(), Qt::LeftButton, {}, find("openButton")->mapToScene(QPointF(22, 22)).toPoint());
    QTest::mouseClick(_view.get(), Qt::LeftButton, {}, find("confirmOpen")->mapToScene(QPointF(20, 20)).toPoint());
    // A second click on the open button, followed by the confirm button, launches the open
    // request.
    QCOMPARE(_launcher.calls.last(), "open:" + setup["path"].toString());
}

void TestMediaViewer::pagingButtonsStayOnTheirEdgesInArabic()
{
    // The host mirrors its screen only: the viewer, in the window's overlay,
    // takes the direction from the screen's theme by itself.
    open(_items, 1, true);
    // Both rects cover the 44-pixel buttons. Under right-to-left, previous stays near the left
    // edge and next near the right.
    const QRectF prev = find("previousButton")->mapRectToScene(QRectF(0, 0, 44, 44));
    const QRectF next = find("nextButton")->mapRectToScene(QRectF(0, 0, 44, 44));
    QVERIFY2(prev.left() < 100 && next.right() > 800,
        qPrintable(QStringLiteral("%1 %2").arg(prev.left()).arg(next.right())));
    // The top bar reads from the right: close, the name, then the actions at the left.
    const auto centre = [this](const char* name) {
        QQuickItem* item = find(name);
        // The scene x of the item's horizontal centre.
        return item->mapToScene(QPointF(item->width() / 2, 0)).x();
    };
    // The close button sits beyond x 800, with show-in-folder to its left and open further left
    // still.
    QCOMPARE_GT(centre("closeButton"), 800.0);
    QCOMPARE_LT(centre("openButton"), centre("showInFolderButton"));
    QCOMPARE_LT(centre("showInFolderButton"), centre("closeButton"));
    QCOMPARE(find("itemName")->property("effectiveHorizontalAlignment").toInt(), int(Qt::AlignRight));
    // The left key still goes back.
    QTest::keyPress(_view.get(), Qt::Key_Left);
    QCOMPARE(model()->property("currentIndex").toInt(), 0);
}

void TestMediaViewer::buttonsShowTheKitsToolTip()
{
    open(_items, 1);
    QQuickItem* close = find("closeButton");
    QTest::mouseMove(_view.get(), close->mapToScene(QPointF(close->width() / 2, close->height() / 2)).toPoint());
    // The tooltip is found as a child of the button.
    QObject* tip = close->findChild<QObject*>("glassToolTip");
    QVERIFY(tip);
    QTRY_VERIFY(tip->property("opened").toBool());
    QCOMPARE(tip->property("text").toString(), QStringLiteral("Close (Esc)"));
    // The theme's font and bubble, not the toolkit's pale box in the system font.
    const QFont font = tip->property("font").value<QFont>();
    QCOMPARE(font.family(), QStringLiteral("Outfit"));
    const QColor bubble = qvariant_cast<QObject*>(tip->property("background"))->property("color").value<QColor>();
    // An opaque ARGB colour.
    QCOMPARE(bubble, QColor(0xFF1A1917));
}

void TestMediaViewer::singleItemHasNoPagingOrCounter()
{
    open({ _items[0] }, 0);
    QVERIFY(!find("counterPill")->isVisible());
    QVERIFY(!find("previousButton")->isVisible() && !find("nextButton")->isVisible());
    QCOMPARE(find("hintText")->property("text").toString(), QStringLiteral("Pinch or scroll to zoom"));
    // With a single item, the right key leaves the index at 0.
    QTest::keyPress(_view.get(), Qt::Key_Right);
    QCOMPARE(model()->property("currentIndex").toInt(), 0);
}

QTEST_MAIN(TestMediaViewer)
#include "test_media_viewer.moc"
