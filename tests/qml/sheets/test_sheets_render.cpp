// The sheets, dialogs and pill rendered under Xvfb (Mesa draws the glows),
// saved as screenshots, with the checks that can be measured in them.
#include "app/services/rating/recording_launcher.h"
#include "qml/sheets/fake_device_provider.h"
#include "qml/sheets/scripted_frame_source.h"
#include "qml/sheets/sheets_fixture.h"
#include "support/contrast.h"
#include "support/settled_frame.h"
#include "support/temp_preferences.h"
#include "support/xvfb.h"
#include "widgets/sheets/rating_prompt.h"
#include "widgets/sheets/sheets_opener.h"

#include <QApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>

using namespace flurbeam;
using flurbeam::test::SheetsHost;

namespace {
// Accepts colours within 40 per channel of 0x15, 0x99, 0x60. This is the same green the kit test
// expects for a success snack bar (#159960), so a glow that blends into the background can still
// count.
bool isGreen(QRgb c)
{
    return qAbs(qRed(c) - 0x15) < 40 && qAbs(qGreen(c) - 0x99) < 40 && qAbs(qBlue(c) - 0x60) < 40;
}
// The amber band: red above 230, green between 151 and 199, and blue below 60. For example, (255,
// 180, 0) passes, while (255, 210, 0) fails on green.
bool isAmber(QRgb c)
{
    return qRed(c) > 230 && qGreen(c) > 150 && qGreen(c) < 200 && qBlue(c) < 60;
}
// Counts the pixels in area that match pred. The loops run to bottom() and right() inclusive,
// which matches QRect's definition, so each pixel is counted once. The caller must keep area
// inside img.
int countPixels(const QImage& img, const QRect& area, bool (*pred)(QRgb))
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += pred(img.pixel(x, y)) ? 1 : 0;
    return n;
}
QRect sceneRect(QQuickItem* item)
{
    // toAlignedRect rounds outward. An item at x 10.4 with width 20.2 covers 10.4 to 30.6, so it
    // becomes a rect from x 10 with width 21 that holds every partly covered pixel.
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).toAlignedRect();
}
// One notch of a mouse wheel over the window at pos (negative: towards the end).
void wheel(QQuickWindow* window, QPointF pos, int notches)
{
    // The static timestamp grows across calls and test rows, so every wheel event carries a later
    // time than the one before it.
    static ulong timestamp = 0;
    timestamp += 100; // a notch every tenth of a second, as a hand turns it
    // An angle delta of 120 is one standard notch; the pixel delta is left empty, so only the
    // angle drives the scroll.
    QWheelEvent event(pos, window->mapToGlobal(pos), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier,
        Qt::NoScrollPhase, false);
    event.setTimestamp(timestamp);
    // sendEvent delivers the event synchronously, so the scroller has seen it by the time this
    // returns.
    QGuiApplication::sendEvent(window, &event);
}
bool wholly(const QRect& inner, const QRect& outer)
{
    // For two rectangles, holding both corners is the same as holding the whole rectangle.
    return outer.contains(inner.topLeft()) && outer.contains(inner.bottomRight());
}
// The star object names, used by both the dialog render test and the contrast test to wait for
// every star's icon to grow.
const char* const kStars[] = { "star1", "star2", "star3", "star4", "star5" };
} // namespace

class TestSheetsRender : public QObject {
    Q_OBJECT
private slots:
    void rateUsDialog_data();
    void rateUsDialog();
    void networkPillInFrench();
    void networkDiagnosticsSheet_data();
    void networkDiagnosticsSheet();
    void pairedDevicesSheet();
    void qrScannerSheet();
    void readableInBothThemes_data();
    void readableInBothThemes();
    void sheetsScrollWithTheWheel_data();
    void sheetsScrollWithTheWheel();

private:
    // These members are built once for the whole test object and shared by every test in it.
    flurbeam::test::TempPreferences _prefs;
    flurbeam::test::RecordingLauncher _launcher;
};

void TestSheetsRender::rateUsDialog_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("title");
    QTest::newRow("fr") << "fr" << QStringLiteral("Vous appréciez Flurbeam ?");
    // The Arabic row lays the dialog out right to left.
    QTest::newRow("ar") << "ar" << QStringLiteral("هل أعجبك Flurbeam؟");
}

void TestSheetsRender::rateUsDialog()
{
    QFETCH(QString, lang);
    QFETCH(QString, title);
    SheetsHost host;
    // The second argument is false, so the dialog renders in the light theme, in an 800 x 720
    // window.
    QVERIFY(host.load(lang, false, QSize(800, 720)));
    QPointer<QObject> result = RatingPrompt::instance()->show(host.root());
    QTRY_VERIFY(flurbeam::test::fullyOpened(result));
    QTRY_COMPARE(host.find("rateUsDialogPanel")->scale(), 1.0);
    QCOMPARE(host.find("rateTitle")->property("text").toString(), title);
    // The five chosen stars have grown.
    QTRY_VERIFY(std::all_of(std::begin(kStars), std::end(kStars), [&](const char* star) {
        const QList<QQuickItem*> icon = host.find(star)->childItems();
        // Only the first child of each star is checked, and an empty child list counts as not
        // grown yet.
        return !icon.isEmpty() && qFuzzyCompare(icon.first()->scale(), 1.15);
    }));
    QVERIFY(flurbeam::test::waitForSettledFrame(host.view.get()));
    // Converting to RGB32 gives opaque pixel values, so the colour predicates compare plain RGB.
    const QImage shot = host.shoot(QStringLiteral("rate_us_") + lang).convertToFormat(QImage::Format_RGB32);
    // Five amber stars: the row holds plenty of amber.
    QVERIFY(countPixels(shot, sceneRect(host.find("stars")), isAmber) > 2000);
    // The barrier dims the page around the dialog (paper light 0xFAF6EE at 55 %).
    QVERIFY(qGray(shot.pixel(5, 5)) < 160);
    // The upper bound shows that the barrier dims the corner; the lower bound shows the page still
    // shows through rather than going black.
    QVERIFY(qGray(shot.pixel(5, 5)) > 90);
}

void TestSheetsRender::networkPillInFrench()
{
    SheetsHost host;
    QVERIFY(host.load(QStringLiteral("fr"), false, QSize(420, 140)));
    flurbeam::test::FakeDeviceProvider provider;
    provider.localIp = QStringLiteral("192.168.1.20");
    provider.nearby
        = { QVariantMap { { "id", "a" }, { "name", "Anna" } }, QVariantMap { { "id", "b" }, { "name", "Bo" } } };
    QVariant pillVar;
    // makePill takes the provider as a plain QObject* inside a QVariant and returns the pill the
    // same way.
    QMetaObject::invokeMethod(host.root(), "makePill", Q_RETURN_ARG(QVariant, pillVar),
        Q_ARG(QVariant, QVariant::fromValue<QObject*>(&provider)));
    auto* pill = qvariant_cast<QQuickItem*>(pillVar);
    QVERIFY(pill);
    QCOMPARE(host.find("pillLabel")->property("text").toString(), QStringLiteral("Wi-Fi connecté • 2 nearby"));
    QVERIFY(flurbeam::test::waitForSettledFrame(host.view.get()));
    const QImage shot = host.shoot(QStringLiteral("network_pill_fr")).convertToFormat(QImage::Format_RGB32);
    // The green dot and its glow.
    QVERIFY(countPixels(shot, sceneRect(host.find("pillDot")).adjusted(-6, -6, 6, 6), isGreen) > 30);
}

void TestSheetsRender::networkDiagnosticsSheet_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QString>("ip");
    QTest::newRow("en_connected") << "en" << false << "192.168.1.20";
    // An empty address stands for being offline, which the test reads as "not connected".
    QTest::newRow("ar_dark_wifi_off") << "ar" << true << "";
}

void TestSheetsRender::networkDiagnosticsSheet()
{
    QFETCH(QString, lang);
    QFETCH(bool, dark);
    QFETCH(QString, ip);
    SheetsHost host;
    QVERIFY(host.load(lang, dark, QSize(720, 900)));
    flurbeam::test::FakeDeviceProvider provider;
    provider.localIp = ip;
    QPointer<QObject> result = SheetsOpener::instance()->showNetworkDiagnostics(host.root(), &provider);
    QTRY_VERIFY(flurbeam::test::fullyOpened(result));
    QVERIFY(flurbeam::test::waitForSettledFrame(host.view.get()));
    // The data tag goes into the file name, so each row keeps its own screenshot.
    const QImage shot = host.shoot(QStringLiteral("network_diagnostics_") + QLatin1String(QTest::currentDataTag()))
                            .convertToFormat(QImage::Format_RGB32);
    const bool connected = !ip.isEmpty();
    // The green status dot and the address chip must both appear exactly when an address is set.
    QCOMPARE(countPixels(shot, sceneRect(host.find("statusDot")), isGreen) > 20, connected);
    QCOMPARE(host.find("addressChip")->isVisible(), connected);
    if (connected) {
        // The copy's snack bar shows over the open sheet.
        host.click(host.find("addressChip"));
        QQuickItem* bar = host.find("snackBar");
        QVERIFY(bar);
        QTRY_COMPARE(bar->opacity(), 1.0);
        // The bar has slid up to its place above the host's bottom margin.
        const qreal margin = host.find("snackHost")->property("bottomMargin").toReal();
        // The expected resting position is the parent's height minus the bar's height minus the
        // host's bottom margin.
        QTRY_COMPARE(bar->y(), bar->parentItem()->height() - bar->height() - margin);
        QVERIFY(flurbeam::test::waitForSettledFrame(host.view.get()));
        const QImage withBar = host.shoot(QStringLiteral("snack_bar_over_sheet")).convertToFormat(QImage::Format_RGB32);
        const QRect r = sceneRect(bar);
        // The sample is taken 6 px in from the bar's left edge, at its vertical centre, so it
        // reads the bar's fill rather than its border or its text.
        const QRgb fill = withBar.pixel(r.left() + 6, r.center().y());
        QVERIFY2(qGray(fill) < 70, qPrintable(QColor(fill).name())); // the dark bar, not the white sheet under it
    }
}

void TestSheetsRender::pairedDevicesSheet()
{
    SheetsHost host;
    QVERIFY(host.load(QStringLiteral("en"), false, QSize(720, 900)));
    flurbeam::test::FakeDeviceProvider provider;
    // p1 is both nearby and paired, w1 is only nearby, and m1 is only paired; these produce the
    // nearby:p1, nearby:w1 and offline:m1 items.
    provider.nearby = { QVariantMap { { "id", "p1" }, { "name", "Lina's Pixel" }, { "deviceType", "android" } },
        QVariantMap { { "id", "w1" }, { "name", "Studio PC" }, { "deviceType", "windows" } } };
    provider.pairedDevices = { QVariantMap { { "id", "p1" }, { "name", "Lina's Pixel" }, { "deviceType", "android" } },
        QVariantMap { { "id", "m1" }, { "name", "Old MacBook" }, { "deviceType", "macos" } } };
    QPointer<QObject> result = SheetsOpener::instance()->showPairedDevices(host.root(), &provider, nullptr);
    QTRY_VERIFY(flurbeam::test::fullyOpened(result));
    QQuickTest::qWaitForPolish(host.view.get());
    const QImage shot = host.shoot(QStringLiteral("paired_devices_sheet")).convertToFormat(QImage::Format_RGB32);
    QVERIFY(host.find("offline:m1") && host.find("nearby:w1") && host.find("nearby:p1"));
    // The paired tile is tinted blue, the unpaired one grey.
    const QRect paired = sceneRect(host.find("nearby:p1"));
    // The colour is read 4 px below the tile's top edge at its horizontal centre. The tint must
    // have blue more than 10 above red, while grey keeps blue and red within 10 of each other.
    const QRgb tint = shot.pixel(paired.center().x(), paired.top() + 4);
    QVERIFY2(qBlue(tint) > qRed(tint) + 10, qPrintable(QColor(tint).name()));
    const QRect plain = sceneRect(host.find("nearby:w1"));
    const QRgb grey = shot.pixel(plain.center().x(), plain.top() + 4);
    QVERIFY2(qAbs(qBlue(grey) - qRed(grey)) < 10, qPrintable(QColor(grey).name()));
}

void TestSheetsRender::qrScannerSheet()
{
    SheetsHost host;
    // The scanner sheet renders in the dark theme.
    QVERIFY(host.load(QStringLiteral("en"), true, QSize(720, 900)));
    flurbeam::test::ScriptedFrameSource source;
    QPointer<QObject> result = SheetsOpener::instance()->showQrScanner(host.root(), &source);
    QTRY_VERIFY(flurbeam::test::fullyOpened(result));
    // A desk seen by the camera: a gradient with a few shapes, no code in it.
    QImage picture(1280, 720, QImage::Format_RGB32);
    QPainter p(&picture);
    QLinearGradient g(0, 0, 1280, 720);
    g.setColorAt(0, QColor(40, 70, 110));
    g.setColorAt(1, QColor(150, 110, 70));
    p.fillRect(picture.rect(), g);
    p.setBrush(QColor(230, 230, 220));
    p.drawRoundedRect(QRect(520, 230, 240, 260), 18, 18);
    p.setBrush(QColor(60, 160, 90));
    p.drawEllipse(QRect(160, 420, 200, 200));
    p.end();
    source.push(picture);
    // Waits until the preview reports a frame, so the screenshot shows the pushed picture rather
    // than an empty preview.
    QTRY_VERIFY(host.find("qrPreview")->property("hasFrame").toBool());
    QVERIFY(flurbeam::test::waitForSettledFrame(host.view.get()));
    const QImage shot = host.shoot(QStringLiteral("qr_scanner_sheet")).convertToFormat(QImage::Format_RGB32);
    // This band is stricter than isAmber: green between 161 and 204, and blue below 50.
    const auto amberFrame = [](QRgb c) { return qRed(c) > 230 && qGreen(c) > 160 && qGreen(c) < 205 && qBlue(c) < 50; };
    QVERIFY(countPixels(shot, sceneRect(host.find("qrAimFrame")), amberFrame) > 2000);
    // A frame with no code in it leaves the sheet open.
    QVERIFY(!result->property("finished").toBool());
}

void TestSheetsRender::readableInBothThemes_data()
{
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QString>("lang");
    // 4 sheets × 2 themes × 2 languages gives 16 rows, with tags such as "paired_dark_ar".
    for (const char* sheet : { "rate_us", "diagnostics_connected", "diagnostics_offline", "paired" })
        for (const bool dark : { false, true })
            for (const char* lang : { "en", "ar" })
                QTest::newRow(qPrintable(QStringLiteral("%1_%2_%3").arg(sheet, dark ? "dark" : "light", lang)))
                    << QString(sheet) << dark << QString(lang);
}

// Each text and icon of the sheets stands out from what is drawn behind it (support/contrast.h).
void TestSheetsRender::readableInBothThemes()
{
    QFETCH(QString, sheet);
    QFETCH(bool, dark);
    QFETCH(QString, lang);
    SheetsHost host;
    QVERIFY(host.load(lang, dark, QSize(720, 900)));
    flurbeam::test::FakeDeviceProvider provider;
    provider.localIp = sheet == "diagnostics_offline" ? QString() : QStringLiteral("192.168.1.20");
    provider.nearby = { QVariantMap { { "id", "p1" }, { "name", "Lina's Pixel" }, { "deviceType", "android" } },
        QVariantMap { { "id", "w1" }, { "name", "Studio PC" }, { "deviceType", "windows" } } };
    // The offline pairing's name holds an override, an isolate left open and a bell.
    const QString hostile
        = QChar(0x202E) + QStringLiteral("Old ") + QChar(0x2066) + QStringLiteral("MacBook") + QChar(7);
    // m1, the paired-only device, carries the hostile name, so the sheets that list paired devices
    // show it as a row of its own.
    provider.pairedDevices = { QVariantMap { { "id", "p1" }, { "name", "Lina's Pixel" }, { "deviceType", "android" } },
        QVariantMap { { "id", "m1" }, { "name", hostile }, { "deviceType", "macos" } } };
    QPointer<QObject> result;
    if (sheet == "rate_us")
        result = RatingPrompt::instance()->show(host.root());
    else if (sheet == "paired")
        result = SheetsOpener::instance()->showPairedDevices(host.root(), &provider, nullptr);
    else
        result = SheetsOpener::instance()->showNetworkDiagnostics(host.root(), &provider);
    QTRY_VERIFY(flurbeam::test::fullyOpened(result));
    // The dialog is measured only after its panel and stars have finished growing, so contrast is
    // judged on the final look.
    if (sheet == "rate_us") {
        QTRY_COMPARE(host.find("rateUsDialogPanel")->scale(), 1.0);
        QTRY_VERIFY(std::all_of(std::begin(kStars), std::end(kStars), [&](const char* star) {
            const QList<QQuickItem*> icon = host.find(star)->childItems();
            return !icon.isEmpty() && qFuzzyCompare(icon.first()->scale(), 1.15);
        }));
    }
    QQuickTest::qWaitForPolish(host.view.get());
    QVERIFY(flurbeam::test::waitForSettledFrame(host.view.get()));
    host.shoot(QStringLiteral("readable_") + QLatin1String(QTest::currentDataTag()));
    QStringList fixed;
    // Lines returned in fixed are only logged as information; only the returned failures fail the
    // row.
    const QStringList failures = flurbeam::test::contrastFailures(host.view.get(), &fixed);
    for (const QString& line : fixed)
        qInfo("given colour below the ratio: %s", qPrintable(line));
    // The leading newline puts each failure on its own line in the test log.
    QVERIFY2(failures.isEmpty(), qPrintable(QStringLiteral("\n") + failures.join(QLatin1Char('\n'))));
}

// At the window's first size, 1000 x 680 (the English diagnostics fit there:
// at the smallest height, 520), with more than the sheet shows: the mouse
// wheel scrolls it, a scroll bar shows where it is, and its last button can
// be brought wholly into the window and tapped, in both directions of text.
void TestSheetsRender::sheetsScrollWithTheWheel_data()
{
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<int>("height");
    for (const char* sheet : { "pairing", "diagnostics" })
        for (const char* lang : { "en", "ar" })
            for (const bool dark : { false, true }) {
                const int height = qstrcmp(sheet, "diagnostics") == 0 && qstrcmp(lang, "en") == 0 ? 520 : 680;
                // Tags carry the height too, for example "diagnostics_en_light_520".
                QTest::addRow("%s_%s_%s_%d", sheet, lang, dark ? "dark" : "light", height)
                    << sheet << lang << dark << height;
            }
}

void TestSheetsRender::sheetsScrollWithTheWheel()
{
    QFETCH(QString, sheet);
    QFETCH(QString, lang);
    QFETCH(bool, dark);
    QFETCH(int, height);
    SheetsHost host;
    QVERIFY(host.load(lang, dark, QSize(1000, height)));
    flurbeam::test::FakeDeviceProvider provider;
    provider.localIp = QStringLiteral("192.168.1.20");
    // 5 nearby and 3 paired devices make the content taller than the viewport. o2 has the smallest
    // pairedAtMs, 7, and its unpair button is the one expected last.
    for (int i = 0; i < 5; ++i)
        provider.nearby << QVariantMap { { "id", QStringLiteral("n%1").arg(i) },
            { "name", QStringLiteral("Nearby %1").arg(i) }, { "deviceType", "android" } };
    for (int i = 0; i < 3; ++i)
        provider.pairedDevices << QVariantMap { { "id", QStringLiteral("o%1").arg(i) },
            { "name", QStringLiteral("Away %1").arg(i) }, { "deviceType", "macos" }, { "pairedAtMs", qint64(9 - i) } };
    const bool pairing = sheet == QLatin1String("pairing");
    QPointer<QObject> result = pairing ? SheetsOpener::instance()->showPairedDevices(host.root(), &provider, nullptr)
                                       : SheetsOpener::instance()->showNetworkDiagnostics(host.root(), &provider);
    QTRY_VERIFY(flurbeam::test::fullyOpened(result));
    QQuickTest::qWaitForPolish(host.view.get());
    QQuickItem* scroller = host.find("sheetScroller");
    QVERIFY(scroller);
    const qreal viewport = scroller->height();
    QVERIFY2(scroller->property("contentHeight").toReal() > viewport, "the content fits: nothing to scroll");
    QQuickItem* last = host.find(pairing ? "unpair:o2" : "gotIt");
    QVERIFY(last);
    const QRect window(QPoint(0, 0), host.view->size());
    // Before any scrolling, the last control must be at least partly outside the scroller;
    // otherwise the test proves nothing.
    QVERIFY(!wholly(sceneRect(last), sceneRect(scroller)));

    // Every notch is aimed at the scroller's centre, so the events reach it and not the window
    // around it.
    const QPointF over = scroller->mapToScene(QPointF(scroller->width() / 2, viewport / 2));
    wheel(host.view.get(), over, -1);
    QTRY_VERIFY(scroller->property("contentY").toReal() > 0);
    QQuickItem* bar = host.find("sheetScrollBar");
    QVERIFY(bar);
    QVERIFY(bar->isVisible());
    // A scroll bar size below 1 means it shows only a fraction of the content.
    QVERIFY(bar->property("size").toReal() < 1);
    // Up to 40 notches are sent 20 ms apart, stopping early at the end. The QTRY that follows
    // waits out any motion still running, and its message prints contentY, contentHeight and the
    // viewport height.
    for (int i = 0; i < 40 && !scroller->property("atYEnd").toBool(); ++i) {
        wheel(host.view.get(), over, -1);
        QTest::qWait(20);
    }
    QTRY_VERIFY2(scroller->property("atYEnd").toBool(),
        qPrintable(QStringLiteral("at %1 of %2 in %3")
                       .arg(scroller->property("contentY").toReal())
                       .arg(scroller->property("contentHeight").toReal())
                       .arg(viewport)));
    // Rects are read only after motion stops and polish runs, so the positions are final.
    QTRY_VERIFY(!scroller->property("moving").toBool());
    QQuickTest::qWaitForPolish(host.view.get());
    // The last control must lie wholly inside both the scroller and the window, so it can be
    // tapped.
    QVERIFY2(wholly(sceneRect(last), sceneRect(scroller)) && wholly(sceneRect(last), window),
        qPrintable(QStringLiteral("%1 in %2")
                       .arg(QVariant(sceneRect(last)).toString(), QVariant(sceneRect(scroller)).toString())));
    QVERIFY(bar->isVisible());
    QVERIFY(bar->property("position").toReal() > 0);
    QVERIFY(flurbeam::test::waitForSettledFrame(host.view.get()));
    host.shoot(QStringLiteral("sheet_wheel_scrolled_") + QLatin1String(QTest::currentDataTag()));
    // What the scroll brought into view reads as well as the rest.
    const QStringList unreadable = flurbeam::test::contrastFailures(host.view.get());
    QVERIFY2(unreadable.isEmpty(), qPrintable(QStringLiteral("\n") + unreadable.join(QLatin1Char('\n'))));

    // Calls are cleared so the check sees only what the tap causes. For pairing, the last call
    // must be the unpair of o2; for diagnostics, the tap must close the sheet, either destroying
    // the result or leaving it not fully open.
    provider.calls.clear();
    host.click(last);
    if (pairing)
        QTRY_COMPARE(provider.calls.value(provider.calls.size() - 1), QStringLiteral("unpair:o2"));
    else
        QTRY_VERIFY(!result || !flurbeam::test::fullyOpened(result));
}

FLURBEAM_XVFB_TEST_MAIN(TestSheetsRender)
#include "test_sheets_render.moc"
