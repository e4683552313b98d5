// Renders the screens under Xvfb and saves each as a PNG under the build tree
// (tests/screens_render/): the transfer screen running, complete and partly
// failed, wide and narrow; the one-column screen's rows, the rows of files the
// receiver cancelled or let expire, the rows of files that changed on the
// sender, and the speed pill with a long peer name,
// light, dark and Arabic; a send whose peer went silent;
// received files in French with the confirmation dialog; settings in Arabic;
// the splash; a peer's hostile names on both screens, in English and Arabic,
// light and dark; the home screen's sheets and dialog over the blurred screen.
#include "providers/transfer_provider.h"
#include "screens/shared/screen_services.h"
#include "screens/transfer/transfer_batch_source.h"
#include "screens_test_support.h"
#include "services/qr/qr_image_provider.h"
#include "support/fake_timer_source.h"
#include "support/settled_frame.h"
#include "support/xvfb.h"
#include "text/bidi_helper.h"
#include "widgets/overlay_opener.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <cmath>

Q_IMPORT_QML_PLUGIN(Flurbeam_SheetsPlugin)
Q_IMPORT_QML_PLUGIN(Flurbeam_PortalPlugin)

using namespace flurbeam;
using namespace flurbeam::test;

namespace {
// Output directory for every saved PNG, fixed when the test is built; initTestCase creates it, and
// save() writes each picture directly inside it.
const QString kOut = QStringLiteral(FLURBEAM_RENDER_OUT);

QRectF sceneRectOf(QQuickItem* item)
{
    // Maps the item's own box into window coordinates so that items in different parents can be
    // compared. A null item gives an empty rectangle, so a missing item fails the containment
    // checks instead of crashing.
    return item ? item->mapRectToScene(QRectF(0, 0, item->width(), item->height())) : QRectF();
}

// Pixels of `area` in strong colour (the test pictures), not the grey or white of a page.
int colourfulPixels(const QImage& image, const QRect& area)
{
    // The loops include both `bottom()` and `right()` because QRect edges are inclusive. The
    // threshold is on Qt's 0–255 saturation scale, so the white circle and grey or white
    // backgrounds do not count, while the saturated gradient drawn by picture() does.
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += QColor(image.pixel(x, y)).hsvSaturation() > 120;
    return n;
}

// Adds the four rows that the themed tests share: English and Arabic, each light and dark. Their
// tags, such as "ar_dark", become the suffix of the saved file names through
// `QTest::currentDataTag()`.
void themeAndLanguageRows()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("dark");
    QTest::newRow("en_light") << "en" << false;
    QTest::newRow("en_dark") << "en" << true;
    QTest::newRow("ar_light") << "ar" << false;
    QTest::newRow("ar_dark") << "ar" << true;
}

// Writes a 640×480 diagonal gradient from `a` to `b` with a white circle of radius 70 centred at
// (420, 160). It returns the file's path so a transfer record can point its thumbnail at it.
// QImage::save picks the format from the suffix of `name`, so "beach.jpg" is written as JPEG and
// "night.png" as PNG.
QString picture(const QDir& dir, const QString& name, QColor a, QColor b)
{
    QImage img(640, 480, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, 640, 480);
    g.setColorAt(0, a);
    g.setColorAt(1, b);
    p.fillRect(img.rect(), g);
    p.setBrush(Qt::white);
    p.drawEllipse(QPoint(420, 160), 70, 70);
    p.end();
    const QString path = dir.filePath(name);
    img.save(path);
    return path;
}

// Every text item drawn in the window (popups included) that shows `marker`.
QList<QQuickItem*> textsShowing(QQuickItem* item, const QString& marker)
{
    // Walks depth first from `item`, checking the item itself before its children, so the list
    // keeps the tree's order.
    QList<QQuickItem*> found;
    if (item->inherits("QQuickText") && item->property("text").toString().contains(marker))
        found << item;
    for (QQuickItem* child : item->childItems())
        found << textsShowing(child, marker);
    return found;
}

// A name from outside as the text shows it: plain text, not markup, the
// cleaned name in its isolate, and no control or direction override.
QString plainFault(QQuickItem* text, const QString& shownName)
{
    // Each failure message starts with the item's objectName, so a failed QVERIFY2 points at the
    // item that broke the rule.
    const QString shown = text->property("text").toString();
    // Rich or styled text would interpret the `<i>`, `<br>` and `<img>` carried in the hostile
    // names, so anything other than Qt::PlainText fails first.
    if (text->property("textFormat").toInt() != Qt::PlainText)
        return text->objectName() + QStringLiteral(": not plain text");
    // Checks that the whole cleaned name, isolate marks included, appears as one piece, not just
    // its marker word.
    if (!shown.contains(shownName))
        return text->objectName() + QStringLiteral(": shows ") + shown;
    for (const QChar c : shown) {
        const char16_t u = c.unicode();
        // Rejects C0/C1 controls (tab, bell, newline), the LRM and RLM marks, and the embedding
        // and override characters U+202A–U+202E. The isolate characters U+2066–U+2069 lie outside
        // this range and are not controls, so the isolate that wraps the expected name passes.
        if (c.category() == QChar::Other_Control || u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E))
            return text->objectName() + QStringLiteral(": control U+%1").arg(int(u), 4, 16, QLatin1Char('0'));
    }
    // An empty string means no fault, so callers can pass it straight to QVERIFY2 as both the test
    // and the message.
    return {};
}
} // namespace

// Each slot hosts one screen in a fresh view, checks its items or pixels, and saves a picture. The
// transfer tests share `_source`, and each replaces its batch before hosting the view.
class TestScreensRender : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void transfer_data();
    void transfer();
    void frozenPeerRowWaits_data();
    void frozenPeerRowWaits();
    void oneColumnDrawsEveryRow_data();
    void oneColumnDrawsEveryRow();
    void rowsSayWhatTheReceiverDid_data();
    void rowsSayWhatTheReceiverDid();
    void rowsSayWhatHappenedToAFileOnTheSender_data();
    void rowsSayWhatHappenedToAFileOnTheSender();
    void speedPillKeepsTheSpeedWhole_data();
    void speedPillKeepsTheSpeedWhole();
    void oneColumnKeepsTheSummaryInView_data();
    void oneColumnKeepsTheSummaryInView();
    void progressBarsFillFromTheLeadingSide_data();
    void progressBarsFillFromTheLeadingSide();
    void switchesFollowTheLayoutDirection_data();
    void switchesFollowTheLayoutDirection();
    void receivedFilesInFrench();
    void settingsInArabicAndFrench();
    void splash();
    void hostileNamesShowAsPlainText_data();
    void hostileNamesShowAsPlainText();
    void questionsOverABlurredScreen_data();
    void questionsOverABlurredScreen();

private:
    // Returns false if the frame never settles, the grab is null, or the file cannot be written.
    // Callers wrap it in QVERIFY, so any of these fails the row.
    bool save(QQuickView* view, const QString& name);
    // Holds the generated pictures for the whole run, so thumbnail paths stay valid across data
    // rows. A test that needs a fresh folder uses its own local QTemporaryDir.
    QTemporaryDir _dir;
    // The one batch source that the transfer tests hand to hostView as "batchSource". Each test
    // calls setBatch before creating its view.
    MemoryBatchSource _source;
    // Installed as the desktop launcher in initTestCase. It is a member, so it outlives every view
    // that might open or reveal a file.
    RecordingLauncher _launcher;
};

void TestScreensRender::initTestCase()
{
    loadScreenFonts();
    ScreenServices::setEnabled(false); // the screens see only what the test hands them
    // This must happen before any screen is hosted, so that opening a file from a screen goes
    // through `_launcher`.
    DesktopLauncher::setInstance(&_launcher);
    // mkpath also succeeds when the directory already exists, so repeated runs simply overwrite
    // earlier pictures.
    QVERIFY(QDir().mkpath(kOut));
}

bool TestScreensRender::save(QQuickView* view, const QString& name)
{
    // Pictures decoded off the thread are in.
    if (!waitForSettledFrame(view))
        return false;
    // grabWindow reads back what the scene graph drew, so text, pictures and effects are all in
    // the saved PNG.
    const QImage image = view->grabWindow();
    // For example, "transfer_running_wide" becomes `<kOut>/transfer_running_wide.png`.
    const QString path = kOut + QLatin1Char('/') + name + QStringLiteral(".png");
    if (image.isNull() || !image.save(path))
        return false;
    // Logs each path so the run's output lists every picture it wrote.
    qInfo("saved %s", qPrintable(path));
    return true;
}

void TestScreensRender::transfer_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("language");
    // Three states at a wide (1040×680) and a narrow (560×1100) size give six English rows; one
    // Arabic row for the completed wide screen makes seven in all.
    for (const char* state : { "running", "complete", "partial" }) {
        QTest::newRow(qPrintable(QStringLiteral("%1_wide").arg(state))) << QString(state) << QSize(1040, 680) << "en";
        QTest::newRow(qPrintable(QStringLiteral("%1_narrow").arg(state))) << QString(state) << QSize(560, 1100) << "en";
    }
    QTest::newRow("complete_wide_ar") << "complete" << QSize(1040, 680) << "ar";
}

void TestScreensRender::transfer()
{
    QFETCH(QString, state);
    QFETCH(QSize, size);
    QFETCH(QString, language);
    const QDir dir(_dir.path());
    // Both pictures are rewritten for every row, at the same paths in `_dir`.
    const QString beach = picture(dir, "beach.jpg", QColor(0xFF00B8D9), QColor(0xFFFFB800));
    const QString night = picture(dir, "night.png", QColor(0xFF1B1F4B), QColor(0xFF2B50EC));
    // "running" mixes one each of completed, in progress at 2.4 MiB/s, paused and pending.
    // "complete" has three finished files. The last branch is the partly failed batch, with a
    // failure that carries its reason and a cancelled file.
    if (state == "running") {
        _source.setBatch({ transferRecord("beach.jpg", TransferStatus::completed, false, 2400000, 2400000, 0, beach),
                             transferRecord("Quarterly report.pdf", TransferStatus::inProgress, false, 8400000, 3600000,
                                 2.4 * 1048576),
                             transferRecord("holiday.mp4", TransferStatus::paused, false, 52000000, 21000000),
                             transferRecord("notes.txt", TransferStatus::pending, false, 1200, 0) },
            false, "Pixel 8");
    } else if (state == "complete") {
        _source.setBatch({ transferRecord("beach.jpg", TransferStatus::completed, true, 2400000, 2400000, 0, beach),
                             transferRecord("night.png", TransferStatus::completed, true, 1900000, 1900000, 0, night),
                             transferRecord("slides.pptx", TransferStatus::completed, true, 6100000, 6100000, 0,
                                 dir.filePath("slides.pptx")) },
            true, "Ann's Phone");
    } else {
        _source.setBatch({ transferRecord("beach.jpg", TransferStatus::completed, false, 2400000, 2400000, 0, beach),
                             transferRecord("archive.zip", TransferStatus::failed, false, 9000000, 4100000, 0, {},
                                 QStringLiteral("Connection lost")),
                             transferRecord("night.png", TransferStatus::completed, false, 1900000, 1900000, 0, night),
                             transferRecord("song.flac", TransferStatus::cancelled, false, 30000000, 2000000) },
            false, "Desk PC");
    }
    // The page, language and batch source are passed as root properties; `size` decides between
    // the two layouts.
    auto view = hostView({ { "page", "transfer" }, { "language", language },
                             { "batchSource", QVariant::fromValue<QObject*>(&_source) } },
        size);
    QVERIFY(view);
    // 740 is the width split used by the checks: 1040 counts as wide and 560 as narrow.
    const QString layout = size.width() >= 740 ? "wide" : "narrow";
    // English rows get no language suffix, for example "transfer_partial_narrow", while the Arabic
    // row saves "transfer_complete_wide_ar".
    QVERIFY(save(view.get(),
        QStringLiteral("transfer_%1_%2").arg(state, layout) + (language == "en" ? QString() : "_" + language)));
    if (layout == "wide") {
        // Two panes side by side, the summary on the leading side, the list filling the rest.
        const auto rectOf = [&](const char* name) {
            QQuickItem* item = findItem(view.get(), name);
            return item ? item->mapRectToScene(QRectF(0, 0, item->width(), item->height())) : QRectF();
        };
        // Both panes are measured in scene coordinates, so their order can be compared whatever
        // their parents are.
        const QRectF summary = rectOf("summaryPane"), list = rectOf("listPane");
        QVERIFY(list.width() > summary.width());
        QVERIFY(!summary.intersects(list));
        // The summary lies right of the list only in Arabic, because the leading side flips with
        // the layout direction.
        QCOMPARE(summary.left() > list.left(), language == "ar");
        // The list's title must not overlap the gallery under it.
        QVERIFY(!rectOf("listTitle").intersects(rectOf("galleryView")));
        // Latin titles follow the layout too: they start at its leading side.
        const int leading = language == "ar" ? Qt::AlignRight : Qt::AlignLeft;
        for (const char* name : { "title", "listTitle" })
            QCOMPARE(findItem(view.get(), name)->property("effectiveHorizontalAlignment").toInt(), leading);
    }
    // The ring's glow is drawn whole: no clipping pane cuts it.
    QQuickItem* ring = findItem(view.get(), "progressRing");
    QVERIFY(ring);
    // childrenRect covers the ring's children, glow included, which may reach past the ring's own
    // box.
    const QRectF glow = ring->mapRectToScene(ring->childrenRect());
    // Climbs every ancestor up to the root. Only the ones that clip must hold the whole glow;
    // others may be smaller without cutting anything.
    for (QQuickItem* up = ring->parentItem(); up; up = up->parentItem())
        if (up->clip())
            QVERIFY2(up->mapRectToScene(QRectF(0, 0, up->width(), up->height())).contains(glow),
                qPrintable(QStringLiteral("glow top %1").arg(glow.top())));
}

// A send whose peer went silent: no bytes for seconds, so its speed is 0; the
// row says it waits and the summary shows no speed.
void TestScreensRender::frozenPeerRowWaits_data()
{
    // Only the theme varies; the peer's silence comes from the zero speed given to the running
    // record.
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

void TestScreensRender::frozenPeerRowWaits()
{
    QFETCH(bool, dark);
    // 105000000 of 700000000 bytes is 15%, and the speed argument is 0, so the row should read
    // "15% • Waiting...".
    _source.setBatch({ transferRecord("big.bin", TransferStatus::inProgress, false, 700000000, 105000000, 0),
                         transferRecord("notes.txt", TransferStatus::pending, false, 1200, 0) },
        false, "Bravo");
    auto view = hostView(
        { { "page", "transfer" }, { "dark", dark }, { "batchSource", QVariant::fromValue<QObject*>(&_source) } },
        QSize(1040, 680));
    QVERIFY(view);
    // The row may appear a few frames after the view, so the lookup is retried until it exists.
    QTRY_VERIFY(findItem(view.get(), "fileRow_big.bin"));
    QQuickItem* status = findVisual(findItem(view.get(), "fileRow_big.bin"), "statusLine");
    QVERIFY(status);
    QVERIFY2(status->property("text").toString().contains(QStringLiteral("15% • Waiting...")),
        qPrintable(status->property("text").toString()));
    // With no speed to show, the summary's speed pill stays hidden.
    QVERIFY(!findItem(view.get(), "speedPill")->isVisible());
    QVERIFY(save(
        view.get(), dark ? QStringLiteral("transfer_frozen_peer_dark") : QStringLiteral("transfer_frozen_peer_light")));
}

void TestScreensRender::oneColumnDrawsEveryRow_data()
{
    // Shares the language and theme rows, so this runs four times.
    themeAndLanguageRows();
}

// The narrowest window (720 px) lays the screen out in one column: every file
// has its row, drawn with its picture or icon, status and controls.
void TestScreensRender::oneColumnDrawsEveryRow()
{
    QFETCH(QString, language);
    QFETCH(bool, dark);
    const QDir dir(_dir.path());
    const QString beach = picture(dir, "beach.jpg", QColor(0xFF00B8D9), QColor(0xFFFFB800));
    _source.setBatch(
        { transferRecord("beach.jpg", TransferStatus::completed, false, 2400000, 2400000, 0, beach),
            transferRecord("Quarterly report.pdf", TransferStatus::inProgress, false, 8400000, 3600000, 2.4 * 1048576),
            transferRecord("holiday.mp4", TransferStatus::paused, false, 52000000, 21000000),
            transferRecord("notes.txt", TransferStatus::pending, false, 1200, 0) },
        false, "Pixel 8");
    // 720 px is the narrow width that the one-column layout is tested at.
    const QSize size(720, 1000);
    auto view = hostView({ { "page", "transfer" }, { "language", language }, { "dark", dark },
                             { "batchSource", QVariant::fromValue<QObject*>(&_source) } },
        size);
    QVERIFY(view);
    // The "oneColumn" list exists only in that layout, so finding it confirms which layout was
    // chosen.
    QTRY_VERIFY(findItem(view.get(), "oneColumn"));
    // Each row lists the controls its status should show: completed has open and show in folder,
    // running and paused have pause and cancel, and pending has cancel only.
    const struct {
        const char* name;
        QStringList controls;
    } rows[] = { { "beach.jpg", { "control_open", "control_showInFolder" } },
        { "Quarterly report.pdf", { "control_togglePause", "control_cancel" } },
        { "holiday.mp4", { "control_togglePause", "control_cancel" } }, { "notes.txt", { "control_cancel" } } };
    for (const auto& r : rows) {
        QQuickItem* row = nullptr;
        QTRY_VERIFY2((row = findItem(view.get(), QStringLiteral("fileRow_") + r.name)), r.name);
        // 74 px is the least height a drawn row may have; a collapsed or hidden row fails here.
        QVERIFY2(row->isVisible() && row->height() >= 74, r.name);
        // In the middle of the column, inside the window.
        const QRectF rect = sceneRectOf(row);
        // Centred to within 1 px of the window's middle (360 px) with at least a 16 px margin on
        // the leading edge.
        QVERIFY2(qAbs(rect.center().x() - size.width() / 2.0) <= 1 && rect.left() >= 16, r.name);
        QVERIFY2(findVisual(row, "fileName")->property("text").toString().contains(r.name), r.name);
        QVERIFY2(!findVisual(row, "statusLine")->property("text").toString().isEmpty(), r.name);
        for (const QString& control : r.controls) {
            QQuickItem* c = findVisual(row, control);
            // Each control must be visible and lie entirely inside its row's rectangle.
            QVERIFY2(c && c->isVisible() && rect.contains(sceneRectOf(c)), qPrintable(r.name + (" " + control)));
        }
    }
    // The picture is drawn at the row's leading side.
    QQuickItem* pictureRow = findItem(view.get(), "fileRow_beach.jpg");
    // The category box is used as the place of the thumbnail. Its geometry is kept after it hides.
    QQuickItem* box = findVisual(pictureRow, "categoryBox");
    // The box hides once the decoded picture stands in its place, so waiting for that avoids
    // capturing the placeholder.
    QTRY_VERIFY(!box->isVisible());
    QVERIFY(save(view.get(), QStringLiteral("transfer_narrow_") + QLatin1String(QTest::currentDataTag())));
    const QRectF thumb = sceneRectOf(box);
    // The thumbnail lies right of the row's centre only in Arabic.
    QCOMPARE(thumb.center().x() > sceneRectOf(pictureRow).center().x(), language == "ar");
    const QImage shot = view->grabWindow().convertToFormat(QImage::Format_RGB32);
    // Shrinking the box by 6 px on each side keeps rounded corners and the edge out of the count.
    const QRect area = thumb.toRect().adjusted(6, 6, -6, -6);
    // More than half of the inner area must be saturated, which the beach gradient gives and an
    // icon on a neutral box would not.
    QVERIFY2(colourfulPixels(shot, area) > area.width() * area.height() / 2,
        qPrintable(QString::number(colourfulPixels(shot, area))));
}

void TestScreensRender::rowsSayWhatTheReceiverDid_data()
{
    themeAndLanguageRows();
}

// A file the receiver cancelled is a cancelled row that says so; files of a
// session the receiver had given up say that it expired, in red.
void TestScreensRender::rowsSayWhatTheReceiverDid()
{
    QFETCH(QString, language);
    QFETCH(bool, dark);
    // Both failed rows carry the same expiry reason, one with no bytes sent yet.
    const QString expired = QStringLiteral("Transfer expired on the receiving device");
    // The completed slides row gives the batch a normal file beside the ended ones; it is not
    // checked.
    _source.setBatch({ transferRecord("slides.pptx", TransferStatus::completed, false, 6100000, 6100000),
                         transferRecord("holiday.mp4", TransferStatus::cancelled, false, 52000000, 21000000, 0, {},
                             QStringLiteral("Cancelled by the receiver")),
                         transferRecord("archive.zip", TransferStatus::failed, false, 9000000, 0, 0, {}, expired),
                         transferRecord("notes.txt", TransferStatus::failed, false, 1200, 0, 0, {}, expired) },
        false, "Desk PC");
    auto view = hostView({ { "page", "transfer" }, { "language", language }, { "dark", dark },
                             { "batchSource", QVariant::fromValue<QObject*>(&_source) } },
        QSize(1040, 680));
    QVERIFY(view);
    const struct {
        const char* name;
        QString status;
    } rows[] = { { "holiday.mp4", QStringLiteral("Cancelled by the receiver") }, { "archive.zip", expired },
        { "notes.txt", expired } };
    // Only each status line's text is checked. The red colour mentioned above is judged from the
    // saved pictures.
    for (const auto& r : rows) {
        QQuickItem* row = nullptr;
        QTRY_VERIFY2((row = findItem(view.get(), QStringLiteral("fileRow_") + r.name)), r.name);
        const QString shown = findVisual(row, "statusLine")->property("text").toString();
        QVERIFY2(shown.contains(r.status), qPrintable(shown));
    }
    QVERIFY(save(view.get(), QStringLiteral("transfer_receiver_ended_") + QLatin1String(QTest::currentDataTag())));
}

void TestScreensRender::rowsSayWhatHappenedToAFileOnTheSender_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QSize>("size");
    // Three English rows cover light and dark wide and the light narrow layout; the Arabic row is
    // dark and narrow.
    QTest::newRow("en_light_wide") << "en" << false << QSize(1040, 680);
    QTest::newRow("en_dark_wide") << "en" << true << QSize(1040, 680);
    QTest::newRow("en_light_narrow") << "en" << false << QSize(560, 1100);
    QTest::newRow("ar_dark_narrow") << "ar" << true << QSize(560, 1100);
}

// Files that changed on the sender fail with what happened to each, while
// the rest of the batch was sent.
void TestScreensRender::rowsSayWhatHappenedToAFileOnTheSender()
{
    QFETCH(QString, language);
    QFETCH(bool, dark);
    QFETCH(QSize, size);
    const struct {
        const char* name;
        QString status;
    } rows[] = { { "draft.docx", QStringLiteral("File changed while it was being sent") },
        { "photo.jpg", QStringLiteral("File moved or deleted before it was sent") },
        { "secret.key", QStringLiteral("Cannot read the file: Permission denied") } };
    // The failed files sit between two completed ones, so the batch as a whole reads as partly
    // sent.
    QList<FileTransfer> batch { transferRecord("report.pdf", TransferStatus::completed, false, 6100000, 6100000) };
    for (const auto& r : rows)
        batch << transferRecord(r.name, TransferStatus::failed, false, 9000000, 0, 0, {}, r.status);
    batch << transferRecord("notes.txt", TransferStatus::completed, false, 1200, 1200);
    // The finished flag is false, like the other partial batches.
    _source.setBatch(batch, false, "Desk PC");
    auto view = hostView({ { "page", "transfer" }, { "language", language }, { "dark", dark },
                             { "batchSource", QVariant::fromValue<QObject*>(&_source) } },
        size);
    QVERIFY(view);
    for (const auto& r : rows) {
        QQuickItem* row = nullptr;
        QTRY_VERIFY2((row = findItem(view.get(), QStringLiteral("fileRow_") + r.name)), r.name);
        QQuickItem* line = findVisual(row, "statusLine");
        const QString shown = line->property("text").toString();
        QVERIFY2(shown.contains(r.status), qPrintable(shown));
        // The whole reason must fit, even in the 560 px narrow layout; a truncated line would drop
        // part of what happened.
        QVERIFY(!line->property("truncated").toBool());
    }
    QVERIFY(save(view.get(), QStringLiteral("transfer_sender_file_ended_") + QLatin1String(QTest::currentDataTag())));
}

void TestScreensRender::speedPillKeepsTheSpeedWhole_data()
{
    themeAndLanguageRows();
}

// A peer name of 120 characters: the speed stays whole at its size, the name
// is cut with an ellipsis, and nothing leaves the pill or covers the bolt.
void TestScreensRender::speedPillKeepsTheSpeedWhole()
{
    QFETCH(QString, language);
    QFETCH(bool, dark);
    // The 35-character phrase repeated four times is 140 characters; cutting it to 120 leaves a
    // name far wider than the pill.
    const QString peer = QStringLiteral("Workshop laptop of the third floor ").repeated(4).left(120);
    QCOMPARE(peer.size(), 120);
    // One running file at 2.4 MiB/s in a finished batch gives the pill a speed to show next to the
    // long peer name.
    _source.setBatch(
        { transferRecord("Quarterly report.pdf", TransferStatus::inProgress, true, 8400000, 3600000, 2.4 * 1048576) },
        true, peer);
    auto view = hostView({ { "page", "transfer" }, { "language", language }, { "dark", dark },
                             { "batchSource", QVariant::fromValue<QObject*>(&_source) } },
        QSize(1040, 680));
    QVERIFY(view);
    QQuickItem* pill = nullptr;
    QTRY_VERIFY((pill = findItem(view.get(), "speedPill")) && pill->isVisible());
    QVERIFY(save(view.get(), QStringLiteral("speed_pill_long_name_") + QLatin1String(QTest::currentDataTag())));
    QQuickItem* speed = findVisual(pill, "speedText");
    QQuickItem* name = findVisual(pill, "speedPeer");
    QQuickItem* bolt = findVisual(pill, "speedIcon");
    QVERIFY(speed && name && bolt);
    // 2.4 × 1048576 bytes per second must read "2.4 MB/s", so MB here means 1048576 bytes.
    QCOMPARE(speed->property("text").toString(), QStringLiteral("2.4 MB/s"));
    QCOMPARE(speed->property("font").value<QFont>().pixelSize(), 13);
    QVERIFY(!speed->property("truncated").toBool());
    // The item's width must reach its implicit width, so the speed text is never squeezed.
    QVERIFY(speed->width() >= speed->implicitWidth());
    QVERIFY(name->property("text").toString().contains(QStringLiteral("Workshop laptop")));
    // Only the name gives way: it keeps its start and is truncated.
    QVERIFY(name->property("truncated").toBool());
    const QRectF p = sceneRectOf(pill);
    for (QQuickItem* part : { speed, name, bolt })
        QVERIFY2(p.contains(sceneRectOf(part)), qPrintable(part->objectName()));
    QVERIFY(!sceneRectOf(speed).intersects(sceneRectOf(name)));
    // None of the three parts may overlap another.
    QVERIFY(!sceneRectOf(bolt).intersects(sceneRectOf(name)) && !sceneRectOf(bolt).intersects(sceneRectOf(speed)));
    // The bolt leads, the speed follows, then the name, in the layout's direction.
    const bool rtl = language == "ar";
    // In the left-to-right layout the bolt is left of the speed and the speed left of the name;
    // Arabic reverses both comparisons.
    QCOMPARE(sceneRectOf(bolt).center().x() > sceneRectOf(speed).center().x(), rtl);
    QCOMPARE(sceneRectOf(speed).center().x() > sceneRectOf(name).center().x(), rtl);
}

void TestScreensRender::oneColumnKeepsTheSummaryInView_data()
{
    themeAndLanguageRows();
}

// The narrowest window (720 px) with the real transfer state: a send is on
// screen when a batch of 30 small files from a peer with a long name replaces
// it (its subtitle takes two lines), the files run, then the link goes quiet.
// The summary's header grows while the list is at its top: the card, ring
// included, stays below the app bar, at the list's top.
void TestScreensRender::oneColumnKeepsTheSummaryInView()
{
    QFETCH(QString, language);
    QFETCH(bool, dark);
    // The fake clock drives the provider's timing, so advancing it steps the quiet detection
    // deterministically, without real waiting.
    FakeTimerSource clock;
    TransferProvider provider(nullptr, &clock);
    // Adapts the live provider to the interface the screen reads as "batchSource", so the screen
    // sees the provider's real state changes.
    TransferProviderSource source(&provider);
    auto view = hostView({ { "page", "transfer" }, { "language", language }, { "dark", dark },
                             { "batchSource", QVariant::fromValue<QObject*>(&source) } },
        QSize(720, 900));
    QVERIFY(view);
    // Before any transfer the screen shows its empty state.
    QTRY_VERIFY(findItem(view.get(), "emptyState")->isVisible());
    QStringList slid;
    // `smallest` starts high so that the first measured height replaces it.
    qreal smallest = 1e9, largest = 0;
    const auto look = [&](const QString& when) {
        // Lets pending bindings and layout settle before measuring, because each look follows a
        // direct provider call.
        QCoreApplication::processEvents();
        QQuickItem* list = findItem(view.get(), "oneColumn");
        QQuickItem* ring = findItem(view.get(), "progressRing");
        // The card is the list's header item, the part that must stay pinned at the list's top.
        QQuickItem* card = list ? list->property("headerItem").value<QQuickItem*>() : nullptr;
        if (!list || !ring || !card) {
            slid << when + QStringLiteral(": no summary");
            return;
        }
        smallest = std::min(smallest, card->height());
        largest = std::max(largest, card->height());
        const qreal top = sceneRectOf(list).top();
        // The card's top may differ from the list's top by at most 0.5 px, and the ring may not
        // start above the list. Each breach is recorded with its coordinates instead of failing at
        // once, so every moment that slid is reported together.
        if (qAbs(sceneRectOf(card).top() - top) > 0.5 || sceneRectOf(ring).top() < top)
            slid << when
                    + QStringLiteral(": card at %1, ring at %2, list from %3")
                          .arg(sceneRectOf(card).top())
                          .arg(sceneRectOf(ring).top())
                          .arg(top);
    };
    const QString peer = QStringLiteral("Workshop laptop of the third floor in the east wing of the main building");
    // 195 KiB is 199680 bytes, sent in 64 KiB (65536) steps: progress reaches 65536, 131072 and
    // 196608 before the completion call.
    constexpr qint64 kSize = 195 * 1024, kChunk = 64 * 1024;
    QList<FileTransfer> files;
    for (int i = 0; i < 30; ++i)
        files << FileTransfer(
            QStringLiteral("f%1").arg(i), QStringLiteral("photo_%1.jpg").arg(i), kSize, TransferStatus::pending, true);
    // The two one-byte files give the outgoing send real paths to offer.
    QTemporaryDir dir;
    QStringList sent;
    for (const char* name : { "a.txt", "b.txt" }) {
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write("x") == 1);
        sent << f.fileName();
    }
    // The send to another peer starts first, so the incoming batch replaces a screen that already
    // shows a transfer.
    provider.sendFiles(NearbyDevice("p2", "Desk", "10.0.0.3", 53318), sent, nullptr);
    look(QStringLiteral("sending"));
    // The long peer name wraps the subtitle to two lines, which is the growth the header has to
    // absorb.
    provider.handleIncomingBatch(NearbyDevice("p1", peer, "10.0.0.2", 53318), files);
    look(QStringLiteral("arrived"));
    // Only the first three files run to completion, each checked at start, at every chunk and when
    // done.
    for (int i = 0; i < 3; ++i) {
        const QString id = files[i].id();
        provider.updateTransferProgress(id, 0, kSize, 0);
        look(id + QStringLiteral(" starts"));
        for (qint64 sent = kChunk; sent < kSize; sent += kChunk) {
            // Each chunk is 65 ms of fake time apart, reported at the 1e6 value.
            clock.advance(65);
            provider.updateTransferProgress(id, sent, kSize, 1e6);
            look(id + QStringLiteral(" at ") + QString::number(sent));
        }
        clock.advance(4);
        // The saved path is only a string handed to the provider; nothing is written there.
        provider.markTransferCompleted(id, QStringLiteral("/tmp/") + files[i].fileName());
        look(id + QStringLiteral(" done"));
    }
    // The fourth file starts, so the batch is still running when the picture is taken.
    provider.updateTransferProgress(files[3].id(), 0, kSize, 0);
    QVERIFY(findItem(view.get(), "speedPill")->isVisible());
    const QString tag = QLatin1String(QTest::currentDataTag());
    QVERIFY(save(view.get(), QStringLiteral("transfer_narrow_running_") + tag));
    look(QStringLiteral("running"));
    // Advancing past the quiet interval plus one check period lets at least one quiet check see
    // the link silent.
    clock.advance(TransferProvider::kQuietMs + TransferProvider::kQuietCheckMs);
    QVERIFY(!findItem(view.get(), "speedPill")->isVisible());
    QVERIFY(save(view.get(), QStringLiteral("transfer_narrow_quiet_") + tag));
    look(QStringLiteral("quiet"));
    // The header must have changed height at least once; otherwise the pinning checks proved
    // nothing.
    QVERIFY2(largest > smallest, "the header never grew");
    QVERIFY2(slid.isEmpty(), qPrintable(slid.join(", ")));
}

void TestScreensRender::progressBarsFillFromTheLeadingSide_data()
{
    themeAndLanguageRows();
}

// A running and a paused file: each bar's fill starts at the row's leading
// side, the right in Arabic, in the items and in the picture.
void TestScreensRender::progressBarsFillFromTheLeadingSide()
{
    QFETCH(QString, language);
    QFETCH(bool, dark);
    const bool rtl = language == "ar";
    // 3600000 of 8400000 is about 43% and 21000000 of 52000000 about 40%, both inside the 30–50%
    // window checked below.
    _source.setBatch(
        { transferRecord("Quarterly report.pdf", TransferStatus::inProgress, false, 8400000, 3600000, 2.4 * 1048576),
            transferRecord("holiday.mp4", TransferStatus::paused, false, 52000000, 21000000) },
        false, "Pixel 8");
    auto view = hostView({ { "page", "transfer" }, { "language", language }, { "dark", dark },
                             { "batchSource", QVariant::fromValue<QObject*>(&_source) } },
        QSize(720, 900));
    QVERIFY(view);
    for (const char* name : { "Quarterly report.pdf", "holiday.mp4" })
        QTRY_VERIFY2(findItem(view.get(), QStringLiteral("fileRow_") + name), name);
    QVERIFY(save(view.get(), QStringLiteral("transfer_rows_progress_") + QLatin1String(QTest::currentDataTag())));
    const QImage shot = view->grabWindow().convertToFormat(QImage::Format_RGB32);
    const auto distance
        = [](QColor a, QColor b) { return std::hypot(a.red() - b.red(), a.green() - b.green(), a.blue() - b.blue()); };
    for (const char* name : { "Quarterly report.pdf", "holiday.mp4" }) {
        QQuickItem* row = findItem(view.get(), QStringLiteral("fileRow_") + name);
        QQuickItem* track = findVisual(row, "progressTrack");
        QQuickItem* fill = findVisual(row, "progressFill");
        QVERIFY2(track && fill && track->isVisible(), name);
        const QRectF t = sceneRectOf(track), f = sceneRectOf(fill);
        QVERIFY2(f.width() > 0.3 * t.width() && f.width() < 0.5 * t.width(), name);
        // The fill's leading edge must sit within 0.5 px of the track's: its left edge in English,
        // its right edge in Arabic.
        QVERIFY2(qAbs((rtl ? t.right() - f.right() : f.left() - t.left())) < 0.5, name);
        // In the picture: the bar's colour at the leading end, its faint tint at the other.
        const QColor bar = track->property("color").value<QColor>();
        // The alpha is dropped, so the comparison is with the bar's full colour and not the faint
        // track.
        const QColor barColour(bar.red(), bar.green(), bar.blue());
        // Samples are taken 4 px in from each end of the track, on its middle row, to stay clear
        // of the rounded caps.
        const int y = qRound(t.center().y()), lead = rtl ? qRound(t.right()) - 4 : qRound(t.left()) + 4,
                  trail = rtl ? qRound(t.left()) + 4 : qRound(t.right()) - 4;
        const QColor atLead = shot.pixelColor(lead, y), atTrail = shot.pixelColor(trail, y);
        // In Euclidean RGB distance, the leading sample must be within 40 of the bar colour and
        // the trailing one more than 80 away.
        QVERIFY2(distance(atLead, barColour) < 40 && distance(atTrail, barColour) > 80,
            qPrintable(
                QStringLiteral("%1: %2 at the leading end, %3 at the other").arg(name, atLead.name(), atTrail.name())));
    }
}

void TestScreensRender::switchesFollowTheLayoutDirection_data()
{
    themeAndLanguageRows();
}

// The dark-mode switch is on in the dark theme: on, its knob sits at the end
// side (the left in Arabic); off, at the start side.
void TestScreensRender::switchesFollowTheLayoutDirection()
{
    QFETCH(QString, language);
    QFETCH(bool, dark);
    const bool rtl = language == "ar";
    // The settings page hosts the dark-mode switch whose state mirrors the theme.
    auto view = hostView({ { "page", "settings" }, { "language", language }, { "dark", dark } }, QSize(760, 900));
    QVERIFY(view);
    QQuickItem* toggle = findItem(view.get(), "darkModeSwitch");
    QVERIFY(toggle);
    QCOMPARE(toggle->property("checked").toBool(), dark);
    QQuickItem* knob = findVisual(toggle, "knob");
    QVERIFY(knob);
    // Right in two cases (on in left-to-right, off in right-to-left) and left in the other two,
    // which is `dark != rtl`.
    const bool knobRight = dark != rtl;
    // An 8 px margin from the switch's centre means the knob must have clearly travelled, not be
    // mid-animation.
    const auto knobOnTheRight = [&] { return sceneRectOf(knob).center().x() > sceneRectOf(toggle).center().x() + 8; };
    const auto knobOnTheLeft = [&] { return sceneRectOf(knob).center().x() < sceneRectOf(toggle).center().x() - 8; };
    // Retried because the knob may still be sliding to its place when the view first appears.
    QTRY_VERIFY2(knobRight ? knobOnTheRight() : knobOnTheLeft(),
        qPrintable(QStringLiteral("knob at %1 in %2")
                       .arg(sceneRectOf(knob).center().x())
                       .arg(sceneRectOf(toggle).center().x())));
    QVERIFY(save(view.get(), QStringLiteral("settings_switches_") + QLatin1String(QTest::currentDataTag())));
    // In the picture: the knob's white where it is drawn, the track's colour on the other side.
    const QImage shot = view->grabWindow().convertToFormat(QImage::Format_RGB32);
    const QRectF s = sceneRectOf(toggle);
    const int y = qRound(s.center().y());
    // 13 px in from each edge lands inside the knob on one side and on the track on the other.
    const QColor right = shot.pixelColor(qRound(s.right()) - 13, y), left = shot.pixelColor(qRound(s.left()) + 13, y);
    const QColor knobSide = knobRight ? right : left, otherSide = knobRight ? left : right;
    // Lightness above 240 means the white knob; below 230 means the track's colour.
    QVERIFY2(knobSide.lightness() > 240 && otherSide.lightness() < 230,
        qPrintable(
            knobSide.name() + QStringLiteral(" under the knob, ") + otherSide.name() + QStringLiteral(" beside it")));
}

void TestScreensRender::receivedFilesInFrench()
{
    // The received page lists this folder, so the test controls exactly which three files appear.
    QTemporaryDir folder;
    const QDir dir(folder.path());
    picture(dir, "plage.jpg", QColor(0xFF00B8D9), QColor(0xFFFFB800));
    QFile doc(dir.filePath("contrat.pdf"));
    QVERIFY(doc.open(QIODevice::WriteOnly));
    // 180000 bytes gives the document a non-trivial size to show.
    doc.write(QByteArray(180000, 'x'));
    doc.close();
    QFile script(dir.filePath("installer.sh"));
    QVERIFY(script.open(QIODevice::WriteOnly));
    // A shell script is the file whose open button is expected to raise the confirmation below.
    script.write("#!/bin/sh\necho bonjour\n");
    script.close();
    auto view
        = hostView({ { "page", "received" }, { "folder", folder.path() }, { "language", "fr" } }, QSize(760, 720));
    QVERIFY(view);
    QObject* files = findItem(view.get(), "receivedFilesScreen")->property("files").value<QObject*>();
    // Waits for the folder scan to report all three files before checking the French count text.
    QTRY_COMPARE(files->property("count").toInt(), 3);
    QTRY_VERIFY(findItem(view.get(), "countText")->property("text").toString().startsWith("3 fichiers"));
    QVERIFY(save(view.get(), QStringLiteral("received_files_fr")));
    // clickItem returns false if it cannot press the button, failing the test there.
    QVERIFY(clickItem(view.get(), findVisual(findItem(view.get(), "fileCard_installer.sh"), "openButton")));
    // The confirmation dialog must both exist and be visible before its picture is saved.
    QTRY_VERIFY(findItem(view.get(), "openConfirmOpen") && findItem(view.get(), "openConfirmOpen")->isVisible());
    QVERIFY(save(view.get(), QStringLiteral("received_files_fr_confirm")));
}

void TestScreensRender::settingsInArabicAndFrench()
{
    // Each language gets its own view, torn down at the end of its iteration before the next is
    // built.
    for (const QString language : { "ar", "fr" }) {
        // The 1300 px height shows the whole settings page in one picture.
        auto view = hostView({ { "page", "settings" }, { "language", language } }, QSize(760, 1300));
        QVERIFY(view);
        QVERIFY(save(view.get(), QStringLiteral("settings_") + language));
    }
}

void TestScreensRender::splash()
{
    // No data beyond the page is passed; the splash needs none.
    auto view = hostView({ { "page", "splash" } }, QSize(760, 560));
    QVERIFY(view);
    QVERIFY(save(view.get(), QStringLiteral("splash")));
}

void TestScreensRender::hostileNamesShowAsPlainText_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("dark");
    // Four rows, "en_light" to "ar_dark", matching the themeAndLanguageRows tags.
    for (const char* language : { "en", "ar" })
        for (const bool dark : { false, true })
            QTest::newRow(qPrintable(QStringLiteral("%1_%2").arg(language, dark ? "dark" : "light")))
                << QString(language) << dark;
}

void TestScreensRender::hostileNamesShowAsPlainText()
{
    QFETCH(QString, language);
    QFETCH(bool, dark);
    // Markup that would hide the real extension, a right-to-left override that
    // turns "hs.gnp" around, a tab and a bell; no '/', so it is a name on disk too.
    const QString hostile = QStringLiteral("<i>holiday.jpg<br><br><br>") + QChar(0x202E) + QStringLiteral("hs.gnp\t\a");
    // The expected name is the hostile one with the override, tab and bell removed and the markup
    // kept as literal text, wrapped by BidiHelper::isolate.
    const QString shownName = BidiHelper::isolate(QStringLiteral("<i>holiday.jpg<br><br><br>hs.gnp"));
    const QString peer
        = QStringLiteral("<img src=\"http://127.0.0.1:9/x.png\">Ann") + QChar(0x202E) + QStringLiteral("\n<b>PC</b>");
    // Likewise for the peer: the override and the newline go, and the tags stay as text.
    const QString shownPeer = BidiHelper::isolate(QStringLiteral("<img src=\"http://127.0.0.1:9/x.png\">Ann<b>PC</b>"));
    // For example "_ar_dark", appended to each saved picture's name.
    const QString suffix = "_" + language + (dark ? "_dark" : "_light");

    QTemporaryDir folder;
    // The hostile name holds no '/', so it is a single file in the temporary folder.
    const QString path = QDir(folder.path()).filePath(hostile);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // 4000 bytes matches the record's total size.
    file.write(QByteArray(4000, 'x'));
    file.close();

    // The transfer screen, running (headline, row, speed pill) and done (the spotlight).
    for (const bool done : { false, true }) {
        // Running: 1500 of 4000 bytes at 3.5 MiB/s with no path. Done: 4000 of 4000 with the real
        // path, so the spotlight can show it.
        _source.setBatch({ transferRecord(hostile, done ? TransferStatus::completed : TransferStatus::inProgress, true,
                             4000, done ? 4000 : 1500, done ? 0 : 3.5 * 1048576, done ? path : QString()) },
            true, peer);
        auto view = hostView({ { "page", "transfer" }, { "language", language }, { "dark", dark },
                                 { "batchSource", QVariant::fromValue<QObject*>(&_source) } },
            QSize(1040, 680));
        QVERIFY(view);
        QVERIFY(save(view.get(), QStringLiteral("hostile_transfer_") + (done ? "done" : "running") + suffix));
        const QList<QQuickItem*> names = textsShowing(view->contentItem(), QStringLiteral("holiday"));
        const QList<QQuickItem*> peers = textsShowing(view->contentItem(), QStringLiteral("Ann"));
        // At least two texts must show the file's name (the row and the headline or spotlight),
        // and at least one the peer.
        QVERIFY(names.size() >= 2 && !peers.isEmpty());
        // Every text that shows the name is checked, not just the named ones, so a text elsewhere
        // that shows it unsafely still fails.
        for (QQuickItem* text : names)
            QVERIFY2(plainFault(text, shownName).isEmpty(), qPrintable(plainFault(text, shownName)));
        for (QQuickItem* text : peers)
            QVERIFY2(plainFault(text, shownPeer).isEmpty(), qPrintable(plainFault(text, shownPeer)));
        // The named items must be among those found, so the checks above covered them.
        QVERIFY(names.contains(findItem(view.get(), "fileName")));
        QVERIFY(names.contains(findItem(view.get(), done ? "spotlightName" : "headline")));
        QVERIFY(peers.contains(findItem(view.get(), done ? "subtitle" : "speedPeer")));
        // The extension under the name is read from the cleaned name too.
        const QString status = findItem(view.get(), "statusLine")->property("text").toString();
        // The raw name ends in "gnp" then a tab and a bell. Finding "GNP" right before "&nbsp;"
        // shows the extension was taken after those were removed.
        QVERIFY2(status.contains(QLatin1String("GNP&nbsp;")), qPrintable(status));
    }

    // The received files: the card, and the question before deleting it.
    auto view
        = hostView({ { "page", "received" }, { "folder", folder.path() }, { "language", language }, { "dark", dark } },
            QSize(760, 520));
    QVERIFY(view);
    // The card's objectName carries the raw name, so the lookup uses `hostile` as it is.
    QTRY_VERIFY(findItem(view.get(), "fileCard_" + hostile));
    QVERIFY(save(view.get(), QStringLiteral("hostile_received") + suffix));
    QQuickItem* card = findItem(view.get(), "fileCard_" + hostile);
    // Opening the delete question brings a second text that shows the name.
    QVERIFY(clickItem(view.get(), findVisual(card, "deleteButton")));
    QTRY_VERIFY(findItem(view.get(), "deleteText") && findItem(view.get(), "deleteText")->isVisible());
    // Searched again after the dialog opens, so its text is included.
    const QList<QQuickItem*> names = textsShowing(view->contentItem(), QStringLiteral("holiday"));
    for (QQuickItem* text : names)
        QVERIFY2(plainFault(text, shownName).isEmpty(), qPrintable(plainFault(text, shownName)));
    QVERIFY(names.contains(findVisual(card, "fileName")));
    QVERIFY(names.contains(findItem(view.get(), "deleteText")));
}

// The connecting sheet, the own-QR sheet and the typed-address dialog
// stand over the screen blurred; once closed, nothing is blurred any more.
void TestScreensRender::questionsOverABlurredScreen_data()
{
    QTest::addColumn<QString>("overlay");
    QTest::newRow("connecting") << "connecting";
    // Row tags have spaces, but saved names use the overlay value, such as "home_blurred_qr".
    QTest::newRow("own QR") << "qr";
    QTest::newRow("connect by IP") << "ip";
}

void TestScreensRender::questionsOverABlurredScreen()
{
    QFETCH(QString, overlay);
    // The QR sheet needs advertising, the other two need discovery, and only the connecting case
    // has two devices.
    auto view = hostView({ { "discovering", overlay != "qr" }, { "advertising", overlay == "qr" },
                             { "deviceCount", overlay == "connecting" ? 2 : 0 } },
        { 900, 900 }, QStringLiteral("HomeHost.qml"),
        [](QQmlEngine* engine) { engine->addImageProvider(QStringLiteral("qr"), new QrImageProvider); });
    QVERIFY(view);
    // Waits until the busy state has finished fading in, so the blurred content is stable.
    QTRY_VERIFY(findItem(view.get(), "busyState")->isVisible() && findItem(view.get(), "busyState")->opacity() > 0.99);
    QObject* screen = view->rootObject()->property("screen").value<QObject*>();
    if (overlay == "connecting")
        QMetaObject::invokeMethod(
            screen, "showConnectingSheet", Q_ARG(QVariant, QStringLiteral("Maya's Phone")), Q_ARG(QVariant, false));
    else if (overlay == "qr")
        QMetaObject::invokeMethod(screen, "showReceiverQr");
    else
        QMetaObject::invokeMethod(screen, "showManualIpDialog");
    OverlayOpener* overlays = OverlayOpener::instance();
    // Measuring before the open animation ends would compare a half-blurred frame.
    QTRY_VERIFY(overlays->current() && overlays->current()->property("fullyOpened").toBool());
    QObject* popup = overlays->current();
    QVERIFY(waitForSettledFrame(view.get()));
    // The header stands above every one of them: how sharp its edges are.
    const auto sharpness = [&] {
        const QImage image = view->grabWindow().convertToFormat(QImage::Format_RGB32);
        // A 600×76 box from the header's origin, mapped to window coordinates.
        const QRect header = findItem(view.get(), "homeHeader")->mapRectToScene(QRectF(0, 0, 600, 76)).toRect();
        double sum = 0;
        // `x` stops before `right()`, so `x + 1` stays inside the rectangle.
        for (int y = header.top(); y < header.bottom(); ++y)
            for (int x = header.left(); x < header.right(); ++x)
                sum += std::abs(qGray(image.pixel(x + 1, y)) - qGray(image.pixel(x, y)));
        return sum;
    };
    const double blurred = sharpness();
    // Turning the blur off on the same open popup gives a baseline with the very same content.
    popup->setProperty("blurBehind", false);
    QVERIFY(waitForSettledFrame(view.get()));
    const double plain = sharpness();
    // The blurred header must keep under a third of the edge energy of the plain one.
    QVERIFY2(blurred < plain / 3, qPrintable(QStringLiteral("%1 against %2").arg(blurred).arg(plain)));
    // The blur is turned back on before saving, so the picture shows the real look.
    popup->setProperty("blurBehind", true);
    QVERIFY(waitForSettledFrame(view.get()));
    QVERIFY(save(view.get(), "home_blurred_" + overlay));
    // Closing every overlay must leave none open and remove the blur layer.
    overlays->closeAll();
    QTRY_COMPARE(overlays->openCount(), 0);
    QTRY_VERIFY(!findItem(view.get(), "backdropBlur"));
}

// The class is declared in this .cpp, so the moc output included after this line supplies its
// Q_OBJECT code.
FLURBEAM_XVFB_TEST_MAIN(TestScreensRender)
#include "test_screens_render.moc"
