// Renders the UI kit's gallery from the real app.so under Xvfb, saves the
// screenshots and checks what can be measured in them.
#include "support/contrast.h"
#include "support/settled_frame.h"
#include "support/xvfb.h"

#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QImage>
#include <QLibrary>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>

class TestKitGalleryRender : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void bundledFontsAreUsed();
    void arabicLayoutIsMirrored();
    void shadowFallsDownRightInBothDirections();
    void darkPanelsAreDark();
    void textsStandOutInEveryPanel();
    void cleanupTestCase();

private:
    QQuickItem* find(const char* panel, const char* name = nullptr);
    QRect rectOf(QQuickItem* item) const;
    QLibrary _module;
    std::unique_ptr<QQuickView> _view;
    QImage _shot;
};

namespace {
bool isRed(QRgb c)
{
    return qRed(c) > 170 && qGreen(c) < 120 && qBlue(c) < 110;
}
bool isDarkInk(QRgb c)
{
    return qRed(c) < 80 && qGreen(c) < 80 && qBlue(c) < 80;
}
// The bounding box of the pixels of img inside area that satisfy pred.
template <class Pred> QRect boxOf(const QImage& img, const QRect& area, Pred pred)
{
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (pred(img.pixel(x, y)))
                box = box.united(QRect(x, y, 1, 1));
    return box;
}
} // namespace

void TestKitGalleryRender::initTestCase()
{
    const QString bin = qEnvironmentVariable("FLURBEAM_BIN_DIR");
    _module.setFileName(bin + QStringLiteral("/data/app.so"));
    QVERIFY2(_module.load(), qPrintable(_module.errorString()));
    _view = std::make_unique<QQuickView>();
    _view->setResizeMode(QQuickView::SizeViewToRootObject);
    _view->setSource(
        QUrl::fromLocalFile(qEnvironmentVariable("FLURBEAM_SOURCE_DIR") + QStringLiteral("/tests/qml/Gallery.qml")));
    QVERIFY2(_view->status() == QQuickView::Ready, qPrintable(QDebug::toString(_view->errors())));
    _view->show();
    QVERIFY(QTest::qWaitForWindowExposed(_view.get(), 30000));
    // Every picture loaded, then one frame drawn with them.
    QVERIFY(flurbeam::test::waitForSettledFrame(_view.get()));
    _shot = _view->grabWindow().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(_shot.size(), QSize(960, 1080));
    const QString out = qEnvironmentVariable("FLURBEAM_SCREENS_DIR", QDir::currentPath() + QStringLiteral("/screens"));
    QDir().mkpath(out);
    QVERIFY(_shot.save(out + QStringLiteral("/kit_gallery.png")));
    for (const char* panel : { "lightEn", "darkEn", "lightAr", "darkAr" })
        _shot.copy(rectOf(find(panel))).save(out + QStringLiteral("/kit_") + QLatin1String(panel) + ".png");
    qInfo("screenshots in %s", qPrintable(out));
}

QQuickItem* TestKitGalleryRender::find(const char* panel, const char* name)
{
    auto* p = _view->rootObject()->findChild<QQuickItem*>(QLatin1String(panel));
    if (!p || !name)
        return p;
    return p->findChild<QQuickItem*>(QLatin1String(name));
}

QRect TestKitGalleryRender::rectOf(QQuickItem* item) const
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).toAlignedRect();
}

void TestKitGalleryRender::bundledFontsAreUsed()
{
    const QStringList families = QFontDatabase::applicationFontFamilies(0) + QFontDatabase::applicationFontFamilies(4);
    QVERIFY2(QFontDatabase::families().contains(QStringLiteral("Outfit")), qPrintable(families.join(',')));
    QVERIFY(QFontDatabase::families().contains(QStringLiteral("Cairo")));
    // What each Text actually rendered with.
    for (auto [panel, family] :
        { std::pair { "lightEn", "Outfit" }, { "darkEn", "Outfit" }, { "lightAr", "Cairo" }, { "darkAr", "Cairo" } }) {
        for (const char* name : { "headline", "body" }) {
            QQuickItem* text = find(panel, name);
            QVERIFY(text);
            const auto info = text->property("fontInfo").toMap();
            QCOMPARE(info.value(QStringLiteral("family")).toString(), QLatin1String(family));
        }
    }
    // Cairo draws the Arabic headline: a font without Arabic glyphs would show
    // nothing or boxes, so the text must leave ink on the paper.
    const QRect headline = rectOf(find("lightAr", "headline"));
    QVERIFY(boxOf(_shot, headline, isDarkInk).width() > 40);
}

void TestKitGalleryRender::arabicLayoutIsMirrored()
{
    // The avatar's accent for the name "A" is purple (0xFFAF52DE).
    const auto purple
        = [](QRgb c) { return qAbs(qRed(c) - 0xAF) < 30 && qAbs(qGreen(c) - 0x52) < 30 && qAbs(qBlue(c) - 0xDE) < 30; };
    const QRect en = rectOf(find("lightEn", "deviceCardGlass"));
    const QRect ar = rectOf(find("lightAr", "deviceCardGlass"));
    const QRect enAvatar = boxOf(_shot, en, purple);
    const QRect arAvatar = boxOf(_shot, ar, purple);
    QVERIFY(enAvatar.width() > 30 && arAvatar.width() > 30);
    const int enFromLeft = enAvatar.left() - en.left();
    const int arFromRight = ar.right() - arAvatar.right();
    QVERIFY2(enFromLeft < en.width() / 4, qPrintable(QString::number(enFromLeft)));
    QVERIFY2(arAvatar.left() - ar.left() > ar.width() / 2, "the Arabic avatar is not on the right");
    // Mirrored: the same distance from the opposite edge (the badge and the
    // shadow stay bottom-right, so allow a few pixels).
    QVERIFY2(
        qAbs(enFromLeft - arFromRight) <= 6, qPrintable(QStringLiteral("%1 vs %2").arg(enFromLeft).arg(arFromRight)));
    // The headline starts at the right edge in Arabic.
    const QRect arHead = boxOf(_shot, rectOf(find("lightAr", "headline")), isDarkInk);
    const QRect enHead = boxOf(_shot, rectOf(find("lightEn", "headline")), isDarkInk);
    const QRect arPanel = rectOf(find("lightAr"));
    const QRect enPanel = rectOf(find("lightEn"));
    QVERIFY(qAbs((arPanel.right() - arHead.right()) - (enHead.left() - enPanel.left())) <= 4);
}

void TestKitGalleryRender::shadowFallsDownRightInBothDirections()
{
    for (const char* panel : { "lightEn", "lightAr" }) {
        const QRect probe = rectOf(find(panel, "shadowProbe"));
        const QRect area = probe.adjusted(-8, -8, 12, 12);
        const QRect outline = boxOf(_shot, area, isRed);
        const QRect shadow = boxOf(_shot, area, isDarkInk);
        // The outline (3 wide) straddles the card's edge; the shadow is the card
        // moved by (3.5, 4): it shows 3.5 - 1.5 = 2 beyond the outline on the
        // right and 4 - 1.5 = 2.5 below.
        const int right = shadow.right() - outline.right();
        const int below = shadow.bottom() - outline.bottom();
        QVERIFY2(right >= 1 && right <= 3, qPrintable(QStringLiteral("%1: right %2").arg(panel).arg(right)));
        QVERIFY2(below >= 2 && below <= 4, qPrintable(QStringLiteral("%1: below %2").arg(panel).arg(below)));
        // Nothing of the shadow shows on the left or above.
        QVERIFY(shadow.left() >= outline.left() && shadow.top() >= outline.top());
        QCOMPARE(outline.width(), probe.width() + 3);
    }
}

void TestKitGalleryRender::darkPanelsAreDark()
{
    const auto luma = [this](const char* panel) {
        const QRect r = rectOf(find(panel));
        const QRgb c = _shot.pixel(r.left() + 5, r.bottom() - 5);
        return qGray(c);
    };
    QVERIFY(luma("lightEn") > 200);
    QVERIFY(luma("darkEn") < 40);
    QVERIFY(luma("darkAr") < 40);
}

// Every text and icon of the four panels (light, dark, each in English and Arabic)
// stands out from what is drawn behind it (support/contrast.h).
void TestKitGalleryRender::textsStandOutInEveryPanel()
{
    // The avatars' white icons stand on the accent and brand colours the design gives.
    const QStringList failures
        = flurbeam::test::contrastFailures(_view.get(), nullptr, flurbeam::test::contrast::avatarPairs());
    QVERIFY2(failures.isEmpty(), qPrintable(QStringLiteral("\n") + failures.join(QLatin1Char('\n'))));
}

void TestKitGalleryRender::cleanupTestCase()
{
    _view.reset();
}

FLURBEAM_XVFB_TEST_MAIN(TestKitGalleryRender)
#include "test_kit_gallery_render.moc"
