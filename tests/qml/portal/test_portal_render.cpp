// Renders the edge-portal and media components from the real app.so under
// Xvfb, saves the screenshots and checks what can be measured in them.
#include "support/quick_items.h"
#include "support/xvfb.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLibrary>
#include <QPainter>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>

// Each test loads its own scene through load, saves screenshots under _out and measures their
// pixels; _dir holds the generated pictures and files the scenes show.
class TestPortalRender : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void dockStandsOnTheTrailingEdge_data();
    void dockStandsOnTheTrailingEdge();
    void fileCardInArabicAndGrabbed();
    void selectionChangesLogNoErrors();
    void ghostCardAtThreeDepths();
    void viewerOverAScreen();

private:
    // The window takes the root object's size; load failures only warn, so each test checks
    // rootObject itself.
    std::unique_ptr<QQuickView> load(const QString& qml, const QVariantMap& props = {});
    QImage shoot(QQuickView* view, const QString& name);
    QString picture(const QString& name, QColor a, QColor b, QSize size = { 1200, 800 });
    QLibrary _module;
    QTemporaryDir _dir;
    QString _out;
};

namespace {
using flurbeam::test::findVisual;
// Depth-first over childItems, the root included: counts items with that objectName for which pred
// holds.
int countItems(QQuickItem* root, const QString& name, const std::function<bool(QQuickItem*)>& pred)
{
    int n = root->objectName() == name && pred(root) ? 1 : 0;
    for (QQuickItem* child : root->childItems())
        n += countItems(child, name, pred);
    return n;
}
QRect rectOf(QQuickItem* item)
{
    // toAlignedRect rounds outward, so the pixel box covers the whole item.
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).toAlignedRect();
}
// Mean saturation-ish "colourfulness" of a strip: glow is coloured, paper is not.
double colourfulness(const QImage& img, const QRect& r)
{
    double sum = 0;
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); y += 2)
        for (int x = r.left(); x <= r.right(); x += 2) {
            const QColor c = img.pixelColor(x, y);
            // Largest minus smallest channel: 0 for any grey, up to 255 for a pure colour; every
            // second pixel in each direction is sampled.
            sum += std::max({ c.red(), c.green(), c.blue() }) - std::min({ c.red(), c.green(), c.blue() });
            ++n;
        }
    // An empty rect gives 0 instead of a division by zero.
    return n ? sum / n : 0;
}
int countPixels(const QImage& img, const QRect& r, const std::function<bool(QColor)>& pred)
{
    int n = 0;
    // Bounds are inclusive and every pixel is tested.
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (pred(img.pixelColor(x, y)))
                ++n;
    return n;
}
} // namespace

void TestPortalRender::initTestCase()
{
    _module.setFileName(qEnvironmentVariable("FLURBEAM_BIN_DIR") + QStringLiteral("/data/app.so"));
    QVERIFY2(_module.load(), qPrintable(_module.errorString()));
    // FLURBEAM_SCREENS_DIR when set, else screens under the working directory, created if missing.
    _out = qEnvironmentVariable("FLURBEAM_SCREENS_DIR", QDir::currentPath() + QStringLiteral("/screens"));
    QDir().mkpath(_out);
    qInfo("screenshots in %s", qPrintable(_out));
}

std::unique_ptr<QQuickView> TestPortalRender::load(const QString& qml, const QVariantMap& props)
{
    auto view = std::make_unique<QQuickView>();
    view->setResizeMode(QQuickView::SizeViewToRootObject);
    view->setInitialProperties(props);
    view->setSource(QUrl::fromLocalFile(qEnvironmentVariable("FLURBEAM_SOURCE_DIR") + "/tests/qml/portal/" + qml));
    if (view->status() != QQuickView::Ready)
        qWarning() << view->errors();
    view->show();
    // Up to 30 seconds for exposure; a timeout only warns.
    if (!QTest::qWaitForWindowExposed(view.get(), 30000))
        qWarning("window not exposed");
    return view;
}

QImage TestPortalRender::shoot(QQuickView* view, const QString& name)
{
    // Converted to RGB32 so pixelColor reads opaque colours whatever format the grab returned.
    QImage shot = view->grabWindow().convertToFormat(QImage::Format_RGB32);
    shot.save(_out + "/" + name + ".png");
    return shot;
}

QString TestPortalRender::picture(const QString& name, QColor a, QColor b, QSize size)
{
    QImage img(size, QImage::Format_RGB32);
    QPainter p(&img);
    // A diagonal gradient from a at top-left to b at bottom-right, with a white disc at the centre
    // of radius a fifth of the height: 160 pixels on the default 1200 by 800.
    QLinearGradient g(0, 0, size.width(), size.height());
    g.setColorAt(0, a);
    g.setColorAt(1, b);
    p.fillRect(img.rect(), g);
    p.setBrush(Qt::white);
    p.drawEllipse(QPoint(size.width() / 2, size.height() / 2), size.height() / 5, size.height() / 5);
    p.end();
    const QString path = _dir.filePath(name);
    img.save(path);
    return path;
}

void TestPortalRender::dockStandsOnTheTrailingEdge_data()
{
    QTest::addColumn<QString>("language");
    QTest::newRow("English") << "en";
    QTest::newRow("Arabic") << "ar";
}

void TestPortalRender::dockStandsOnTheTrailingEdge()
{
    QFETCH(QString, language);
    auto view = load("DockScene.qml", { { "language", language } });
    QVERIFY(view->rootObject());
    const QImage shot = shoot(view.get(), "portal_dock_" + language);
    const bool rtl = language == "ar";
    // The glow comes from the trailing edge.
    const double left = colourfulness(shot, QRect(0, 200, 60, 280));
    const double right = colourfulness(shot, QRect(shot.width() - 60, 200, 60, 280));
    // Both values are printed on failure.
    QVERIFY2(rtl ? left > 3 * right : right > 3 * left, qPrintable(QStringLiteral("%1 %2").arg(left).arg(right)));
    // Three segments of 130, top to bottom in the devices' order, names turned
    // to read bottom to top (top to bottom in Arabic).
    qreal lastY = -1;
    for (int i = 0; i < 3; ++i) {
        auto* seg = findVisual(view->rootObject(), QStringLiteral("segment%1").arg(i));
        QVERIFY(seg);
        QCOMPARE(seg->height(), 130.0);
        const QRect r = rectOf(seg);
        // Each top lies below the previous one, so the segments are in order.
        QVERIFY(r.top() > lastY);
        lastY = r.top();
        // Flush with the trailing edge: the right column is width minus 1 in English, the left is
        // 0 in Arabic.
        QVERIFY(rtl ? r.left() == 0 : r.right() == shot.width() - 1);
        // The kit's icon of the device's type was found and drawn.
        QCOMPARE(findVisual(seg, "segmentIcon")->property("status").toInt(), 1);
        auto* name = findVisual(seg, "segmentName");
        // -90 turns the name to read bottom to top, 90 top to bottom.
        QCOMPARE(name->rotation(), rtl ? 90.0 : -90.0);
    }
    // There are exactly three segments.
    QVERIFY(!findVisual(view->rootObject(), "segment3"));

    // A drag held over the middle segment: it widens to 200 and shows its arrow.
    view->rootObject()->setProperty("hoverSecond", true);
    auto* middle = findVisual(view->rootObject(), "segment1");
    QTRY_COMPARE(middle->width(), 200.0);
    QVERIFY(findVisual(middle, "segmentArrow")->isVisible());
    // The first segment stays under 100 wide while the middle one widens.
    QCOMPARE(findVisual(view->rootObject(), "segment0")->width() < 100, true);
    shoot(view.get(), "portal_dock_" + language + "_hovered");
}

void TestPortalRender::fileCardInArabicAndGrabbed()
{
    // A generated photo, a 250 KiB PDF and a path never created, so one file is missing.
    const QString photo = picture("holiday.jpg", QColor(0xFF3B82F6), QColor(0xFFFFB800));
    const QString pdf = _dir.filePath("report.pdf");
    QFile f(pdf);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(250 * 1024, 'x'));
    f.close();
    const QString gone = _dir.filePath("missing-song.mp3");
    auto view = load("TokenScene.qml", { { "files", QStringList { photo, pdf, gone } } });
    QVERIFY(view->rootObject());
    auto* grabbed = view->rootObject()->findChild<QQuickItem*>("grabbedToken");
    QVERIFY(grabbed);
    // Waits for the grabbed card to settle at scale 0.92.
    QTRY_COMPARE(grabbed->scale(), 0.92);
    // The picture thumbnails decode asynchronously: wait until every one with a
    // source has decoded (holiday.jpg in each card, at least).
    const auto pictures = [&](bool ready) {
        return countItems(view->rootObject(), "thumbnailPicture", [ready](QQuickItem* i) {
            const bool hasSource = !i->property("source").toUrl().isEmpty();
            // Only items with a source count; status 1 is ready, so pictures(false) counts those
            // still loading or failed.
            return hasSource && (i->property("status").toInt() == 1) == ready;
        });
    };
    QTRY_VERIFY(pictures(true) >= 2 && pictures(false) == 0);
    const QImage shot = shoot(view.get(), "portal_token_ar");
    auto* arabic = view->rootObject()->findChild<QQuickItem*>("arabicToken");
    QCOMPARE(
        arabic->findChild<QQuickItem*>("dragAllText")->property("text").toString(), QStringLiteral("سحب الكل (3)"));
    // Cyan border around the grabbed card only.
    const auto cyan = [](QColor c) { return c.red() < 60 && c.green() > 150 && c.blue() > 180; };
    // The grabbed card's box grown 4 pixels each side to take in the border must hold over 400
    // cyan pixels; the Arabic card none.
    QVERIFY(countPixels(shot, rectOf(grabbed).adjusted(-4, -4, 4, 4), cyan) > 400);
    QCOMPARE(countPixels(shot, rectOf(arabic), cyan), 0);
}

// Growing, shrinking and emptying the selection redraws the cards without a
// TypeError on the frame where the one-file card appears.
void TestPortalRender::selectionChangesLogNoErrors()
{
    // Any warning matching these fails the test, including those printed while later frames
    // render.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("TypeError|ReferenceError|Binding loop")));
    const QString pdf = _dir.filePath("one.pdf"), txt = _dir.filePath("two.txt");
    for (const QString& path : { pdf, txt }) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    auto view = load("TokenScene.qml");
    QVERIFY(view->rootObject());
    auto* token = view->rootObject()->findChild<QQuickItem*>("arabicToken");
    // One file, two, another one, none, one again: the one-file card appears twice, the last time
    // from an empty selection.
    for (const QStringList& files :
        { QStringList { pdf }, QStringList { pdf, txt }, QStringList { txt }, QStringList {}, QStringList { pdf } }) {
        view->rootObject()->setProperty("files", files);
        // Waits until the token holds the new list before rendering.
        QTRY_COMPARE(token->property("files").toStringList(), files);
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        // Forces a render so errors from the new cards surface within this step.
        view->grabWindow(); // one frame with the new cards
    }
}

void TestPortalRender::ghostCardAtThreeDepths()
{
    auto view = load("GhostScene.qml");
    QVERIFY(view->rootObject());
    const QImage shot = shoot(view.get(), "portal_ghost_depths");
    // At depth p the card's x is 264p minus 240: -187.2 at 0.2, -81.6 at 0.6, 24 at 1.0; its
    // opacity is p but never below 0.15.
    for (auto [name, p] : { std::pair { "ghost20", 0.2 }, { "ghost60", 0.6 }, { "ghost100", 1.0 } }) {
        auto* ghost = view->rootObject()->findChild<QQuickItem*>(name);
        QVERIFY(ghost);
        auto* card = ghost->findChild<QQuickItem*>("ghostCard");
        QCOMPARE(card->x(), 264 * p - 240);
        QCOMPARE(card->opacity(), std::max(0.15, p));
    }
    auto* full = view->rootObject()->findChild<QQuickItem*>("ghost100")->findChild<QQuickItem*>("ghostTitle");
    QCOMPARE(full->property("text").toString(), QStringLiteral("Incoming Transfer"));
    // Amber shows around the card that is fully in.
    const QRect around
        = rectOf(view->rootObject()->findChild<QQuickItem*>("ghost100")->findChild<QQuickItem*>("ghostCard"));
    const auto amber = [](QColor c) { return c.red() > 200 && c.green() > 140 && c.green() < 215 && c.blue() < 120; };
    // Amber is counted in a box 20 pixels wider on every side than the card.
    QVERIFY(countPixels(shot, around.adjusted(-20, -20, 20, 20), amber) > 100);
}

void TestPortalRender::viewerOverAScreen()
{
    QVariantList items;
    // Three 900-square pictures with different gradients; the second runs blue to green.
    const QList<std::pair<QColor, QColor>> colours { { QColor(0xFFE04F3E), QColor(0xFFFFB800) },
        { QColor(0xFF2B50EC), QColor(0xFF34C759) }, { QColor(0xFFAF52DE), QColor(0xFF00B8D9) } };
    for (int i = 0; i < 3; ++i) {
        const QString name = QStringLiteral("picture-%1.png").arg(i + 1);
        const QString path = picture(name, colours[i].first, colours[i].second, { 900, 900 });
        items.append(QVariantMap { { "path", path }, { "name", name }, { "size", QFileInfo(path).size() },
            { "isDirectory", false }, { "extension", ".png" } });
    }
    auto view = load("ViewerScene.qml", { { "items", items } });
    QVERIFY(view->rootObject());
    QObject* viewer = view->rootObject()->property("viewer").value<QObject*>();
    QVERIFY(viewer);
    // open is invoked by name; the counter then reads 2 / 3, the second item.
    QMetaObject::invokeMethod(viewer, "open");
    QTRY_VERIFY(viewer->property("opened").toBool());
    auto* picture = viewer->property("picture").value<QQuickItem*>();
    QTRY_COMPARE(picture->property("status").toInt(), 1); // Image.Ready
    const QImage shot = shoot(view.get(), "media_viewer");
    auto* counter = view->rootObject()->findChild<QQuickItem*>("counterText");
    QVERIFY(counter);
    QCOMPARE(counter->property("text").toString(), QStringLiteral("2 / 3"));
    // The screen behind is darkened: its paper (near white) shows nowhere.
    const auto paper = [](QColor c) { return c.lightness() > 200; };
    // A strip at the left edge, x 0 to 79 and y 560 to 659, must hold no pixel lighter than 200.
    QVERIFY(countPixels(shot, QRect(0, 560, 80, 100), paper) == 0);
    // The second picture (blue to green) fills the centre.
    const QColor centreLeft = shot.pixelColor(shot.width() / 2 - 200, shot.height() / 2);
    QVERIFY2(centreLeft.blue() > centreLeft.red(), qPrintable(centreLeft.name()));
}

FLURBEAM_XVFB_TEST_MAIN(TestPortalRender)
#include "test_portal_render.moc"
