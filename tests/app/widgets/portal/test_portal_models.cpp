// The numbers and texts of the ghost card, the edge-portal dock and the
// draggable file card, without a window.
#include "widgets/portal/edge_portal_dock_style.h"
#include "widgets/portal/file_token_style.h"
#include "widgets/portal/portal_ghost_geometry.h"

#include "l10n/app_localizations.h"
#include "support/fake_timer_source.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextLayout>

using namespace flurbeam;
using namespace flurbeam::test;

class TestPortalModels : public QObject {
    Q_OBJECT
private slots:
    void ghostGeometry_data();
    void ghostGeometry();
    void ghostTitleIsSanitised_data();
    void ghostTitleIsSanitised();
    void ghostResetsCarryTheGeneration();
    void dockSegmentHeights_data();
    void dockSegmentHeights();
    void dockWidthAndGlowFollowThePulse_data();
    void dockWidthAndGlowFollowThePulse();
    void dockAccentsAndIcons_data();
    void dockAccentsAndIcons();
    void dockCallOrder();
    void auraComesFromTheTrailingEdge();
    void fileCardTexts_data();
    void fileCardTexts();
    void fileCardTotalsIgnoreMissingFiles();
    void fileCardLookPrecedence_data();
    void fileCardLookPrecedence();
    void fileGroups_data();
    void fileGroups();
};

void TestPortalModels::ghostGeometry_data()
{
    QTest::addColumn<qreal>("penetration");
    QTest::addColumn<qreal>("y");
    QTest::addColumn<qreal>("height");
    QTest::addColumn<qreal>("left");
    QTest::addColumn<qreal>("top");
    QTest::addColumn<qreal>("opacity");
    // Across these rows left follows 264 × penetration − 240: 0 gives −240, 0.5 gives −108 and 1
    // gives 24. Opacity equals the penetration but never drops below 0.15.
    QTest::newRow("outside, faint") << 0.0 << 0.5 << 680.0 << -240.0 << 302.0 << 0.15;
    QTest::newRow("half in") << 0.5 << 0.5 << 680.0 << -108.0 << 302.0 << 0.5;
    QTest::newRow("fully in") << 1.0 << 0.5 << 680.0 << 24.0 << 302.0 << 1.0;
    // Penetration outside 0 to 1 is clamped first, so 1.7 acts as 1 and −0.4 as 0.
    QTest::newRow("beyond 1 clamps") << 1.7 << 0.5 << 680.0 << 24.0 << 302.0 << 1.0;
    QTest::newRow("below 0 clamps") << -0.4 << 0.5 << 680.0 << -240.0 << 302.0 << 0.15;
    // The top depends only on y and the window height: with height 680 it stays between 40 and 680
    // − 156 = 524, so y 0 and y 1 land on the two bounds while 0.5 gives 302.
    QTest::newRow("top clamps to 40") << 0.8 << 0.0 << 680.0 << 264 * 0.8 - 240 << 40.0 << 0.8;
    QTest::newRow("bottom clamps to H - 156") << 0.8 << 1.0 << 680.0 << 264 * 0.8 - 240 << 524.0 << 0.8;
    // On a 520 window the upper bound is 520 − 156 = 364, which y 0.99 reaches; y −2 lands on the
    // lower bound of 40.
    QTest::newRow("smallest window") << 0.3 << 0.99 << 520.0 << 264 * 0.3 - 240 << 364.0 << 0.3;
    QTest::newRow("above the window") << 0.3 << -2.0 << 520.0 << 264 * 0.3 - 240 << 40.0 << 0.3;
}

void TestPortalModels::ghostGeometry()
{
    QFETCH(qreal, penetration);
    QFETCH(qreal, y);
    QFETCH(qreal, height);
    QFETCH(qreal, left);
    QFETCH(qreal, top);
    QFETCH(qreal, opacity);
    // left and opacity take only the penetration, and top takes only y and the height, so each row
    // checks the three independently.
    QCOMPARE(PortalGhostGeometry::left(penetration), left);
    QCOMPARE(PortalGhostGeometry::top(y, height), top);
    QCOMPARE(PortalGhostGeometry::opacity(penetration), opacity);
}

void TestPortalModels::ghostTitleIsSanitised_data()
{
    const QString lri = QString(QChar(0x2066)), pdi = QString(QChar(0x2069));
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("shown");
    // An empty title, or one that is empty after stripping, falls back to the English "Incoming
    // Transfer" without isolate marks.
    QTest::newRow("empty") << ""
                           << "Incoming Transfer";
    QTest::newRow("only controls") << QString(QChar(0x202E)) + QChar(0x200F) << "Incoming Transfer";
    // Any other title is wrapped in the isolate marks once its controls are removed.
    QTest::newRow("plain") << "photo.jpg" << lri + "photo.jpg" + pdi;
    QTest::newRow("override stripped") << QString("evil") + QChar(0x202E) + "gpj.exe" << lri + "evilgpj.exe" + pdi;
    // The bell (code 7) and the newline are dropped, which joins the parts into "photo.jpg".
    QTest::newRow("bell and line break stripped") << QString("ph") + QChar(7) + "oto\n.jpg" << lri + "photo.jpg" + pdi;
    // The cut keeps 120 units and, unlike logQuoted, adds no "..."; the marks come on top of the
    // 120.
    QTest::newRow("cut to 120") << QString(300, 'a') << lri + QString(120, 'a') + pdi;
    // A cut never splits a surrogate pair.
    QTest::newRow("cut before a pair") << QString(119, 'a') + QString::fromUcs4(U"\U0001F600") + "b"
                                       << lri + QString(119, 'a') + pdi;
}

void TestPortalModels::ghostTitleIsSanitised()
{
    QFETCH(QString, title);
    QFETCH(QString, shown);
    // displayTitle does the stripping, the fallback, the cut and the isolation in one call.
    QCOMPARE(PortalGhostGeometry::displayTitle(title), shown);
}

void TestPortalModels::ghostResetsCarryTheGeneration()
{
    FakeTimerSource clock;
    PortalGhostInputs inputs;
    // The fake timer source lets the test move time by hand with advance, so the delayed resets
    // fire at exact milliseconds.
    inputs.setTimerSource(&clock);
    inputs.handlePortalEvent({ { "type", "DRAG_MOVE" }, { "fileName", "a.jpg" }, { "penetration", 0.4 } });
    QCOMPARE(inputs.fileName(), QStringLiteral("a.jpg"));
    QCOMPARE(inputs.y(), 0.5); // absent y: mid-height
    // A drop pins the penetration at 1.0 and schedules a reset one second later.
    inputs.handlePortalEvent({ { "type", "DRAG_DROP" } });
    QCOMPARE(inputs.penetration(), 1.0);
    // At 999 ms the name is still shown; one more millisecond reaches 1000 ms and clears both the
    // name and the depth.
    clock.advance(999);
    QCOMPARE(inputs.fileName(), QStringLiteral("a.jpg"));
    clock.advance(1);
    QCOMPARE(inputs.fileName(), QString());
    QCOMPARE(inputs.penetration(), 0.0);

    // A drop, then a new drag within the second: the old reset is dropped.
    inputs.handlePortalEvent(
        { { "type", "DRAG_MOVE" }, { "fileName", "a.jpg" }, { "penetration", 0.9 }, { "y", 0.2 } });
    inputs.handlePortalEvent({ { "type", "DRAG_DROP" } });
    // Only 500 ms pass before the next drag, so the drop's reset has not fired yet; it also does
    // not fire in the 2000 ms that follow, which leaves b.jpg at 0.3.
    clock.advance(500);
    inputs.handlePortalEvent(
        { { "type", "DRAG_MOVE" }, { "fileName", "b.jpg" }, { "penetration", 0.3 }, { "y", 0.7 } });
    clock.advance(2000);
    QCOMPARE(inputs.fileName(), QStringLiteral("b.jpg"));
    QCOMPARE(inputs.penetration(), 0.3);

    // The caller's own delayed reset (an air-grab catch) with its generation.
    inputs.show("grab.png", 1.0, 0.5);
    // scheduleReset takes a delay and a generation; the reset clears the card only if the current
    // generation still equals the one passed.
    const int g = inputs.generation();
    inputs.scheduleReset(900, g);
    clock.advance(900);
    QCOMPARE(inputs.fileName(), QString());
    inputs.show("grab.png", 1.0, 0.5);
    inputs.scheduleReset(900, inputs.generation());
    // Raising the generation after scheduling makes the pending reset stale, so grab.png is still
    // shown after 900 ms.
    inputs.setGeneration(inputs.generation() + 1);
    clock.advance(900);
    QCOMPARE(inputs.fileName(), QStringLiteral("grab.png"));

    // DRAG_CANCEL clears the name and the depth but keeps the height; an
    // unknown type changes nothing.
    inputs.handlePortalEvent({ { "type", "DRAG_CANCEL" } });
    QCOMPARE(inputs.fileName(), QString());
    // y is still the 0.5 that show set, because DRAG_CANCEL leaves it alone.
    QCOMPARE(inputs.y(), 0.5);
    // An event of unknown type is ignored as a whole, so its fileName is not taken.
    inputs.handlePortalEvent({ { "type", "HELLO" }, { "fileName", "x" } });
    QCOMPARE(inputs.fileName(), QString());
}

void TestPortalModels::dockSegmentHeights_data()
{
    QTest::addColumn<int>("devices");
    QTest::addColumn<int>("segments");
    QTest::addColumn<qreal>("height");
    // No devices means no segment and a height of 0.
    QTest::newRow("none") << 0 << 0 << 0.0;
    QTest::newRow("1") << 1 << 1 << 280.0;
    QTest::newRow("2") << 2 << 2 << 180.0;
    QTest::newRow("3") << 3 << 3 << 130.0;
    QTest::newRow("4") << 4 << 4 << 105.0;
    // Above four devices the dock keeps four segments of height 105, the same as for four.
    QTest::newRow("5") << 5 << 4 << 105.0;
    QTest::newRow("6") << 6 << 4 << 105.0;
}

void TestPortalModels::dockSegmentHeights()
{
    QFETCH(int, devices);
    QFETCH(int, segments);
    QFETCH(qreal, height);
    // Both functions take the device count, not the segment count.
    QCOMPARE(EdgePortalDockStyle::segmentCount(devices), segments);
    QCOMPARE(EdgePortalDockStyle::segmentHeight(devices), height);
}

void TestPortalModels::dockWidthAndGlowFollowThePulse_data()
{
    QTest::addColumn<bool>("active");
    QTest::addColumn<qreal>("pulse");
    QTest::addColumn<qreal>("width");
    QTest::addColumn<qreal>("glow");
    // At rest, width and glow rise evenly with the pulse, from 72 to 86 and from 0.22 to 0.38,
    // with pulse 0.5 giving the midpoints 79 and 0.30.
    QTest::newRow("rest, pulse 0") << false << 0.0 << 72.0 << 0.22;
    QTest::newRow("rest, pulse 0.5") << false << 0.5 << 79.0 << 0.30;
    QTest::newRow("rest, pulse 1") << false << 1.0 << 86.0 << 0.38;
    // Active segments ignore the pulse: they are 200 wide with glow 0.75 at both ends.
    QTest::newRow("active, pulse 0") << true << 0.0 << 200.0 << 0.75;
    QTest::newRow("active, pulse 1") << true << 1.0 << 200.0 << 0.75;
}

void TestPortalModels::dockWidthAndGlowFollowThePulse()
{
    QFETCH(bool, active);
    QFETCH(qreal, pulse);
    QFETCH(qreal, width);
    QFETCH(qreal, glow);
    QCOMPARE(EdgePortalDockStyle::segmentWidth(active, pulse), width);
    QCOMPARE(EdgePortalDockStyle::glowStrength(active, pulse), glow);
    // The ease-in-out pulse: 0 and 1 at the ends, 0.5 halfway, symmetric.
    QCOMPARE(EdgePortalDockStyle::easedPulse(0), 0.0);
    QCOMPARE(EdgePortalDockStyle::easedPulse(0.5), 0.5);
    QCOMPARE(EdgePortalDockStyle::easedPulse(1), 1.0);
    // At 0.1 the eased value lags the input, which is the slow start of the curve.
    QVERIFY(EdgePortalDockStyle::easedPulse(0.1) < 0.1);
    QCOMPARE(EdgePortalDockStyle::easedPulse(0.25) + EdgePortalDockStyle::easedPulse(0.75), 1.0);
}

void TestPortalModels::dockAccentsAndIcons_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("type");
    QTest::addColumn<quint32>("accent");
    QTest::addColumn<QString>("icon");
    // Accents: the avatar's palette by the sum of the name's code units.
    QTest::newRow("A, windows") << "A"
                                << "windows" << 0xFFAF52DEu << "laptop_windows";
    // The empty name sums to 0 yet gets the same accent as "F", so different names can share a
    // colour.
    QTest::newRow("empty, unknown") << ""
                                    << "unknown" << 0xFF007AFFu << "smartphone";
    // Three different Apple type strings all map to the same apple icon.
    QTest::newRow("iOS") << "B"
                         << "iOS" << 0xFFFF9500u << "apple";
    QTest::newRow("macOS") << "C"
                           << "macOS" << 0xFFFF2D55u << "apple";
    QTest::newRow("Apple TV") << "D"
                              << "Apple TV" << 0xFF00C7BEu << "apple";
    QTest::newRow("Linux PC") << "E"
                              << "Linux PC" << 0xFF5856D6u << "terminal";
    QTest::newRow("android") << "F"
                             << "Android" << 0xFF007AFFu << "android";
    // "windows" is tested first.
    QTest::newRow("windows on linux") << "G"
                                      << "windows-linux" << 0xFF34C759u << "laptop_windows";
}

void TestPortalModels::dockAccentsAndIcons()
{
    QFETCH(QString, name);
    QFETCH(QString, type);
    QFETCH(quint32, accent);
    QFETCH(QString, icon);
    QCOMPARE(EdgePortalDockStyle::accentColor(name).rgba(), accent);
    QCOMPARE(EdgePortalDockStyle::iconFor(type), icon);
    // segmentLabel upper-cases the name and wraps it in the isolate marks; this check does not
    // depend on the row.
    QCOMPARE(EdgePortalDockStyle::segmentLabel("Mona's iPhone"), QStringLiteral("\u2066MONA'S IPHONE\u2069"));
}

void TestPortalModels::dockCallOrder()
{
    EdgePortalDockState dock;
    QStringList calls;
    // Each hover and drop signal is written down as text, so the whole order of emissions can be
    // compared at once.
    connect(&dock, &EdgePortalDockState::hover, this, [&](const QVariant& d, qreal p, qreal y, const QString& name) {
        calls << QStringLiteral("hover(%1,%2,%3,%4)").arg(EdgePortalDockState::idOf(d)).arg(p).arg(y).arg(name);
    });
    connect(&dock, &EdgePortalDockState::drop, this, [&](const QVariant& d, const QVariant& files, const QString& n) {
        calls << QStringLiteral("drop(%1,%2,%3)").arg(EdgePortalDockState::idOf(d), files.toStringList().join('+'), n);
    });
    // Devices are maps whose "id" is read back by idOf when the signals are recorded.
    const QVariantMap a { { "id", "a" } }, b { { "id", "b" } };
    // Trace: entering A emits hover(a); entering A again emits nothing; entering B emits hover(b)
    // with no clear in between; leaving A emits nothing because B is hovered; the first leave of B
    // emits the clear hover(,0,0,), the second nothing; entering A emits hover(a) again.
    dock.dragEntered(a, "x.jpg");
    dock.dragEntered(a, "x.jpg"); // again while hovered: nothing
    dock.dragEntered(b, "x.jpg"); // straight on to B
    dock.dragLeft(a); // A is no longer the hovered one: nothing
    dock.dragLeft(b);
    dock.dragLeft(b);
    dock.dragEntered(a, "x.jpg");
    // A drop first clears the hover and then emits drop with the file list and the name, so the
    // hovered id is empty afterwards.
    dock.dropped(a, QStringList { "/f/x.jpg" }, "x.jpg");
    // An entering hover carries penetration 1 and height 0.5; the clear carries 0, 0 and an empty
    // name.
    QCOMPARE(calls,
        (QStringList { "hover(a,1,0.5,x.jpg)", "hover(b,1,0.5,x.jpg)", "hover(,0,0,)", "hover(a,1,0.5,x.jpg)",
            "hover(,0,0,)", "drop(a,/f/x.jpg,x.jpg)" }));
    QCOMPARE(dock.hoveredId(), QString());
}

void TestPortalModels::auraComesFromTheTrailingEdge()
{
    const QColor accent = QColor::fromRgba(0xFF34C759);
    for (bool active : { false, true }) {
        // The padding differs for active and resting auras; the image grows by it on one side in
        // width and on both sides in height.
        const int pad = FeatheredEdgeAuraPainter::padding(active);
        const QImage ltr = FeatheredEdgeAuraPainter::renderAura(80, 130, accent, active, false);
        const QImage rtl = FeatheredEdgeAuraPainter::renderAura(80, 130, accent, active, true);
        QCOMPARE(ltr.size(), QSize(80 + pad, 130 + 2 * pad));
        // Brightest at the edge's middle, fading inwards; mirrored for RTL.
        const int mid = pad + 65;
        const auto alpha = [](const QImage& i, int x, int y) { return qAlpha(i.pixel(x, y)); };
        // In LTR the last column is the bright edge: its middle beats both the inner column at x =
        // pad and the edge's top at y = pad.
        QVERIFY(alpha(ltr, ltr.width() - 1, mid) > alpha(ltr, pad, mid));
        QVERIFY(alpha(ltr, ltr.width() - 1, mid) > alpha(ltr, ltr.width() - 1, pad));
        // RTL mirrors the image, so LTR column x matches RTL column width − 1 − x; for x = pad +
        // 10 that is 80 + pad − 1 − pad − 10 = 69. A difference of 1 is allowed for rounding.
        QVERIFY(qAbs(alpha(ltr, ltr.width() - 1, mid) - alpha(rtl, 0, mid)) <= 1);
        QVERIFY2(qAbs(alpha(ltr, pad + 10, mid) - alpha(rtl, 69, mid)) <= 1,
            qPrintable(QStringLiteral("%1 %2").arg(alpha(ltr, pad + 10, mid)).arg(alpha(rtl, 69, mid))));
        // Inner over outer at the edge: 0.45 and 0.6 (active 0.7 and 0.9)
        // of a blurred mask, so well below full and well above nothing.
        QVERIFY(alpha(ltr, ltr.width() - 1, mid) > 90 && alpha(ltr, ltr.width() - 1, mid) < 250);
    }
    // The outer oval of an active aura and the inner oval of a resting one have the fixed blur
    // sigmas 46 and 14.
    QCOMPARE(FeatheredEdgeAuraPainter::outerOval(true).sigma, 46.0);
    QCOMPARE(FeatheredEdgeAuraPainter::innerOval(false).sigma, 14.0);
}

void TestPortalModels::fileCardTexts_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QStringList>("texts"); // hint one, hint many, DRAG, DRAG ALL (2), ADD, 2 files
    // With no language the texts come back in English, the same as for "en".
    QTest::newRow("none") << ""
                          << QStringList { "Drag card to nearby device or edge to send",
                                 "Drop file per file or drag header to send all", "DRAG", "DRAG ALL (2)", "ADD",
                                 "2 files" };
    QTest::newRow("en") << "en"
                        << QStringList { "Drag card to nearby device or edge to send",
                               "Drop file per file or drag header to send all", "DRAG", "DRAG ALL (2)", "ADD",
                               "2 files" };
    QTest::newRow("fr") << "fr"
                        << QStringList { "Glissez la carte vers un appareil ou le bord pour envoyer",
                               "Glissez fichier par fichier ou le bandeau pour tout envoyer", "GLISSER",
                               "TOUT GLISSER (2)", "AJOUTER", "2 fichiers" };
    QTest::newRow("es") << "es"
                        << QStringList { "Arrastra la tarjeta al dispositivo o al borde para enviar",
                               "Suelta archivo por archivo o arrastra la barra para enviar todo", "ARRASTRAR",
                               "ARRASTRAR TODO (2)", "AÑADIR", "2 archivos" };
    QTest::newRow("ar") << "ar"
                        << QStringList { "اسحب البطاقة نحو الجهاز أو حافة الشاشة للإرسال",
                               "أفلت كل ملف على حدة أو اسحب الشريط لإرسال الكل", "سحب", "سحب الكل (2)", "إضافة",
                               "ملفان" };
}

void TestPortalModels::fileCardTexts()
{
    QFETCH(QString, language);
    QFETCH(QStringList, texts);
    // An empty language passes nullptr instead of looking one up, which covers each function's
    // path without localization.
    AppLocalizations* l10n = language.isEmpty() ? nullptr : AppLocalizations::lookupAppLocalizations(language);
    // With both flags off, hintText's count picks the text: one file gets the card hint, two get
    // the per-file hint.
    QCOMPARE(FileTokenStyle::hintText(l10n, false, false, 1), texts[0]);
    QCOMPARE(FileTokenStyle::hintText(l10n, false, false, 2), texts[1]);
    QCOMPARE(FileTokenStyle::dragChip(l10n), texts[2]);
    // Counts are written into the texts, as "(2)" here and "2 files" in filesCount.
    QCOMPARE(FileTokenStyle::dragAllText(l10n, 2), texts[3]);
    QCOMPARE(FileTokenStyle::addLabel(l10n), texts[4]);
    QCOMPARE(FileTokenStyle::filesCount(l10n, 2), texts[5]);
    // The air-grab hints are English in every language; grabbed wins over the hand.
    QCOMPARE(FileTokenStyle::hintText(l10n, true, true, 2),
        QStringLiteral("✨ Grabbed! Move to the other device and open your hand to drop"));
    // The hand flag alone gives the hand hint, even for a single file.
    QCOMPARE(FileTokenStyle::hintText(l10n, false, true, 1), QStringLiteral("✋ Hand detected — close fingers to grab"));
}

void TestPortalModels::fileCardTotalsIgnoreMissingFiles()
{
    QTemporaryDir dir;
    // Writes a file holding the given number of bytes and returns its path.
    const auto make = [&](const QString& name, int bytes) {
        QFile f(dir.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray(bytes, 'x'));
        return f.fileName();
    };
    const QString empty = make("notes.txt", 0);
    const QString pic = make("photo.JPG", 2048);
    const QString noExt = make("README", 100);
    // deleted.mp4 is only a path; no file is made for it.
    const QString gone = dir.filePath("deleted.mp4");
    const QString iso = [](QString s) { return QString(QChar(0x2066)) + s + QChar(0x2069); }("0 B");
    const auto isolate = [](const QString& s) { return QString(QChar(0x2066)) + s + QChar(0x2069); };
    Q_UNUSED(iso);

    // An empty file counts as 0 bytes.
    QCOMPARE(FileTokenStyle::totalSize({ empty }), 0);
    QCOMPARE(FileTokenStyle::singleHeader(nullptr, 0), QStringLiteral("1 files")); // no texts: count + " files"
    AppLocalizations* en = AppLocalizations::lookupAppLocalizations("en");
    // With English texts a single file is written in the singular.
    QCOMPARE(FileTokenStyle::singleHeader(en, 0), QStringLiteral("1 file"));
    // The missing path adds nothing: 2048 + 100 = 2148.
    QCOMPARE(FileTokenStyle::totalSize({ pic, gone, noExt }), 2148);
    // 2048 bytes read as "2.0 KB" and 2148 round to "2.1 KB" (2148 / 1024 ≈ 2.10); sizes are
    // isolated so they keep their own order inside the text.
    QCOMPARE(FileTokenStyle::singleHeader(en, 2048), QStringLiteral("1 file • ") + isolate("2.0 KB"));
    QCOMPARE(FileTokenStyle::dragAllSizeText(en, 2148), QStringLiteral("• ") + isolate("2.1 KB"));
    // Zero bytes leave out the size part entirely, bullet included.
    QCOMPARE(FileTokenStyle::dragAllSizeText(en, 0), QString());
    // The pill's size follows the count: the bullet stands on the count's side
    // (the left in English, the right in Arabic) as the text is laid out.
    for (const char* code : { "en", "ar" }) {
        const QString size = FileTokenStyle::dragAllSizeText(AppLocalizations::lookupAppLocalizations(code), 2148);
        QTextLayout layout(size);
        layout.beginLayout();
        const QTextLine line = layout.createLine();
        layout.endLayout();
        // cursorToX gives each character's x as laid out, so the comparison checks the visual
        // order of the bullet and the first digit, not their order in the string.
        const qreal bullet = line.cursorToX(int(size.indexOf(QChar(0x2022))));
        const qreal digits = line.cursorToX(int(size.indexOf('2')));
        QVERIFY2(qstrcmp(code, "ar") == 0 ? bullet > digits : bullet < digits, code);
    }
    // deckTitle and deckSubtitle take no localization argument.
    QCOMPARE(FileTokenStyle::deckTitle(3), QStringLiteral("Sending all 3 files"));
    QCOMPARE(FileTokenStyle::deckSubtitle(2148), isolate("2.1 KB") + QStringLiteral(" • Drop to send"));
    // With zero bytes the subtitle drops the size and its bullet.
    QCOMPARE(FileTokenStyle::deckSubtitle(0), QStringLiteral("Drop to send"));

    // entries returns one map per path in input order, missing paths included.
    const QVariantList e = FileTokenStyle::entries({ empty, pic, noExt, gone });
    const auto at = [&](int i, const char* key) { return e.at(i).toMap().value(key); };
    // fullMeta joins the isolated size and the extension with a bullet; smallMeta keeps only the
    // size.
    QCOMPARE(at(0, "fullMeta").toString(), isolate("0 B") + QStringLiteral(" • TXT"));
    QCOMPARE(at(0, "smallMeta").toString(), isolate("0 B"));
    QCOMPARE(at(1, "isPicture").toBool(), true);
    // The extension is given upper-case: JPG here, and MP4 below from the lower-case deleted.mp4.
    QCOMPARE(at(1, "extension").toString(), QStringLiteral("JPG"));
    QCOMPARE(at(2, "fullMeta").toString(), isolate("100 B")); // no extension: the size only
    QCOMPARE(at(3, "exists").toBool(), false);
    QCOMPARE(at(3, "fullMeta").toString(), QStringLiteral("MP4")); // missing: the extension only
    QCOMPARE(at(3, "smallMeta").toString(), QStringLiteral("MP4"));
    QCOMPARE(at(3, "isPicture").toBool(), false);
    QCOMPARE(at(3, "name").toString(), QStringLiteral("deleted.mp4"));
    // A missing picture gets the badge, not a thumbnail.
    QCOMPARE(FileTokenStyle::entries({ dir.filePath("gone.png") }).at(0).toMap().value("isPicture").toBool(), false);
}

void TestPortalModels::fileCardLookPrecedence_data()
{
    QTest::addColumn<bool>("grabbed");
    QTest::addColumn<bool>("hand");
    QTest::addColumn<bool>("header");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<quint32>("border");
    QTest::addColumn<qreal>("width");
    QTest::addColumn<quint32>("shadow");
    QTest::addColumn<int>("glows");
    QTest::addColumn<QString>("hint");
    // The rows go from no state up to grabbed: a hand changes the border and adds one glow, a
    // dragged header sets width 2.4 and its shadow colour, and grabbed overrides all three.
    QTest::newRow("idle, light") << false << false << false << false << 0xFF1A1917u << 2.0 << 0xFF1A1917u << 0
                                 << "many";
    // Dark changes only the idle rows here; grabbed looks the same in light and dark.
    QTest::newRow("idle, dark") << false << false << false << true << 0xFFEAE3D5u << 2.0 << 0xCC000000u << 0 << "many";
    QTest::newRow("header dragged") << false << false << true << false << 0xFF2B50ECu << 2.4 << 0xFF2B50ECu << 0
                                    << "many";
    QTest::newRow("hand seen") << false << true << false << false << 0xC700B8D9u << 2.0 << 0xFF1A1917u << 1 << "hand";
    // With hand and header together the border comes from the hand, while the width and shadow
    // come from the header.
    QTest::newRow("hand seen, header dragged")
        << false << true << true << false << 0xC700B8D9u << 2.4 << 0xFF2B50ECu << 1 << "hand";
    QTest::newRow("grabbed") << true << false << false << true << 0xFF00B8D9u << 2.8 << 0xFF00B8D9u << 2 << "grabbed";
    QTest::newRow("grabbed wins over all")
        << true << true << true << false << 0xFF00B8D9u << 2.8 << 0xFF00B8D9u << 2 << "grabbed";
}

void TestPortalModels::fileCardLookPrecedence()
{
    QFETCH(bool, grabbed);
    QFETCH(bool, hand);
    QFETCH(bool, header);
    QFETCH(bool, dark);
    QFETCH(quint32, border);
    QFETCH(qreal, width);
    QFETCH(quint32, shadow);
    QFETCH(int, glows);
    QFETCH(QString, hint);
    // look takes grabbed, hand, header and dark in that order, the same order as the columns.
    const FileTokenLook look = FileTokenStyle::look(grabbed, hand, header, dark);
    QCOMPARE(look.border.rgba(), border);
    QCOMPARE(look.borderWidth, width);
    QCOMPARE(look.shadow.rgba(), shadow);
    QCOMPARE(look.glows.size(), glows);
    // The glow details are checked only where the row expects glows: two for grabbed, one for the
    // hand alone.
    if (glows == 2) {
        QCOMPARE(look.glows[0].color.rgba(), 0x8C00B8D9u); // cyan 55 %
        QCOMPARE(look.glows[0].blur, 24.0);
        QCOMPARE(look.glows[1].color.rgba(), 0x662B50ECu); // blue 40 %
        QCOMPARE(look.glows[1].spread, 4.0);
    } else if (glows == 1) {
        QCOMPARE(look.glows[0].color.rgba(), 0x4700B8D9u); // cyan 28 %
        QCOMPARE(look.glows[0].blur, 14.0);
    }
    // hintKind uses only grabbed and hand, with a count of 2, so it gives "many" when neither is
    // set.
    QCOMPARE(FileTokenStyle::hintKind(grabbed, hand, 2), hint);
}

void TestPortalModels::fileGroups_data()
{
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("group");
    QTest::addColumn<quint32>("from");
    QTest::addColumn<quint32>("to");
    // Letter case does not matter: HEIC, webm and M4A all land in their groups.
    QTest::newRow("HEIC") << "HEIC"
                          << "image" << 0xFF3B82F6u << 0xFF60A5FAu;
    QTest::newRow("webm") << "webm"
                          << "video" << 0xFF8B5CF6u << 0xFFA78BFAu;
    QTest::newRow("M4A") << "M4A"
                         << "audio" << 0xFFEC4899u << 0xFFF472B6u;
    QTest::newRow("PPTX") << "PPTX"
                          << "document" << 0xFFEF4444u << 0xFFF87171u;
    QTest::newRow("APK") << "APK"
                         << "archive" << 0xFFF59E0Bu << 0xFFFBBF24u;
    // An extension outside the lists falls back to "file", with the same gradient as no extension.
    QTest::newRow("3GP is not a video here") << "3GP"
                                             << "file" << 0xFF2B50ECu << 0xFFFFB800u;
    QTest::newRow("none") << ""
                          << "file" << 0xFF2B50ECu << 0xFFFFB800u;
}

void TestPortalModels::fileGroups()
{
    QFETCH(QString, extension);
    QFETCH(QString, group);
    QFETCH(quint32, from);
    QFETCH(quint32, to);
    QCOMPARE(FileTokenStyle::group(extension), group);
    QCOMPARE(FileTokenStyle::gradientStart(group).rgba(), from);
    QCOMPARE(FileTokenStyle::gradientEnd(group).rgba(), to);
    // badgeRadius gives 10 for 42 and 8 for 30; this check does not depend on the row.
    QCOMPARE(FileTokenStyle::badgeRadius(42), 10.0);
    QCOMPARE(FileTokenStyle::badgeRadius(30), 8.0);
}

// QTEST_MAIN creates a GUI application, which the QTextLayout in fileCardTotalsIgnoreMissingFiles
// needs for fonts.
QTEST_MAIN(TestPortalModels)
#include "test_portal_models.moc"
