// Every screen and dialog drawn in the light and the dark theme, in English and
// Arabic: each visible text and icon must stand out from what is drawn behind
// it (support/contrast.h). The pictures are saved under the build tree.
#include "app/screens/home_flows/flow_fakes.h"
#include "app/screens/screens_test_support.h"
#include "providers/transfer_provider.h"
#include "screens/home/flows/air_gesture_flow.h"
#include "screens/home/flows/incoming_portal_flow.h"
#include "screens/home/home_controller.h"
#include "screens/shared/screen_services.h"
#include "screens/transfer/transfer_batch_source.h"
#include "services/qr/qr_image_provider.h"
#include "support/contrast.h"
#include "support/settled_frame.h"
#include "support/temp_preferences.h"
#include "support/xvfb.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

// Q_IMPORT_QML_PLUGIN links the two statically built QML plugins into the test binary so that the
// QML loaded by hostView can import their modules.
Q_IMPORT_QML_PLUGIN(Flurbeam_SheetsPlugin)
Q_IMPORT_QML_PLUGIN(Flurbeam_PortalPlugin)

using namespace flurbeam;
using namespace flurbeam::test;

namespace {
// FLURBEAM_RENDER_OUT comes from the build. initTestCase creates the directory, and readable saves
// one PNG per data row there, named like the row, for example home_busy_dark_ar.png.
const QString kOut = QStringLiteral(FLURBEAM_RENDER_OUT);

// Writes bytes to name inside dir and returns the full path. By default that is 4096 bytes of 'x',
// enough for a non-empty file of any type. If the file cannot be opened nothing is written, but
// the path is still returned.
QString writeFile(const QDir& dir, const QString& name, const QByteArray& bytes = QByteArray(4096, 'x'))
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
    return path;
}

// Draws a 640×480 diagonal two-colour gradient and saves it under name, so that screens showing
// thumbnails or the viewer have real image content. QImage::save picks the format from the file
// suffix, so a .jpg name gives a JPEG.
QString picture(const QDir& dir, const QString& name)
{
    QImage img(640, 480, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, 640, 480);
    g.setColorAt(0, QColor(0xFF00B8D9));
    g.setColorAt(1, QColor(0xFFFFB800));
    p.fillRect(img.rect(), g);
    p.end();
    const QString path = dir.filePath(name);
    img.save(path);
    return path;
}

// Returns false for a null item. Otherwise it needs the item visible and its own opacity property
// above 0.99, so a fade-in still running keeps the wait polling.
bool shown(QQuickItem* item)
{
    return item && item->isVisible() && item->opacity() > 0.99;
}
} // namespace

// One data-driven test: readable_data lists the rows, open builds and drives the screen for a row,
// and readable grabs it and checks contrast. The fields are fakes and folders shared by all rows,
// set up once in initTestCase.
class TestScreensContrast : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void readable_data();
    void readable();

private:
    std::unique_ptr<QQuickView> open(const QString& screen, bool dark, const QString& language);
    // QTemporaryDir removes its folder when the test object is destroyed. _home becomes HOME, _dir
    // holds per-row scratch files, and _received is the folder shown by the received, settings and
    // splash pages.
    QTemporaryDir _home, _dir, _received;
    // Created in initTestCase only after HOME points at _home, never at construction.
    std::unique_ptr<TempPreferences> _prefs;
    // One source shared by all transfer rows; open replaces its batch before each transfer view is
    // built.
    MemoryBatchSource _source;
    RecordingLauncher _launcher;
    // The home screen's camera and device state for the air banner.
    FakeCamera _camera;
    FakeDevices _airDevices;
    // A send that ended with files not transferred, for the home screen's bar.
    TransferProvider _failedSend;
};

// HOME is redirected before the preferences, fonts and launcher are set up, so any code reading
// HOME from here on sees the temporary folder. ScreenServices is turned off, and _launcher is
// installed as the DesktopLauncher instance for the whole run.
void TestScreensContrast::initTestCase()
{
    QVERIFY(_home.isValid() && _dir.isValid() && _received.isValid());
    qputenv("HOME", _home.path().toUtf8());
    _prefs = std::make_unique<TempPreferences>();
    loadScreenFonts();
    ScreenServices::setEnabled(false);
    DesktopLauncher::setInstance(&_launcher);
    QVERIFY(QDir().mkpath(kOut));
    const QDir received(_received.path());
    // The received folder ends up with six files: this picture plus the five below. readable's
    // check for a count of 6 and for fileCard_song.mp3 relies on exactly this set.
    picture(received, "beach.jpg");
    for (const char* name : { "contract.pdf", "photos.zip", "holiday.mp4", "song.mp3", "notes.bin" })
        writeFile(received, name);
}

// 17 screens × 2 themes × 2 languages gives 68 rows. Each row name, for example
// transfer_partial_light_en, is built the same way readable names its PNG.
void TestScreensContrast::readable_data()
{
    QTest::addColumn<QString>("screen");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QString>("language");
    for (const char* screen :
        { "transfer_running", "transfer_partial", "transfer_complete", "received", "received_open_question",
            "received_viewer", "settings", "splash", "home_ready", "home_busy", "home_guides", "home_ip_dialog",
            "home_language", "home_ghost", "home_tooltip", "home_air_error", "home_incomplete" })
        for (const bool dark : { false, true })
            for (const char* language : { "en", "ar" })
                QTest::newRow(qPrintable(QStringLiteral("%1_%2_%3").arg(screen, dark ? "dark" : "light", language)))
                    << QString(screen) << dark << QString(language);
}

// Builds the view for one row and drives it into the state to measure. It returns nullptr when a
// wait times out, which makes readable's QVERIFY(view) fail. The screen name picks the branch:
// transfer*, the plain pages, received_*, and otherwise the home host.
std::unique_ptr<QQuickView> TestScreensContrast::open(const QString& screen, bool dark, const QString& language)
{
    const QDir dir(_dir.path());
    // Each transfer row rewrites beach.jpg in _dir for the thumbnail. Then it loads one of three
    // fixed batches into _source, covering running, paused and pending rows, failed and cancelled
    // rows, or an all-completed batch, before the view reads it.
    if (screen.startsWith("transfer")) {
        const QString beach = picture(dir, "beach.jpg");
        if (screen == "transfer_running")
            _source.setBatch(
                { transferRecord("beach.jpg", TransferStatus::completed, false, 2400000, 2400000, 0, beach),
                    transferRecord(
                        "Quarterly report.pdf", TransferStatus::inProgress, false, 8400000, 3600000, 2.4 * 1048576),
                    transferRecord("holiday.mp4", TransferStatus::paused, false, 52000000, 21000000),
                    transferRecord("notes.txt", TransferStatus::pending, false, 1200, 0) },
                false, "Pixel 8");
        else if (screen == "transfer_partial")
            _source.setBatch(
                { transferRecord("beach.jpg", TransferStatus::completed, false, 2400000, 2400000, 0, beach),
                    transferRecord("archive.zip", TransferStatus::failed, false, 9000000, 4100000, 0, {},
                        QStringLiteral("Connection lost")),
                    transferRecord("song.flac", TransferStatus::cancelled, false, 30000000, 2000000),
                    transferRecord("notes.txt", TransferStatus::pending, false, 1200, 0) },
                false, "Desk PC");
        else
            _source.setBatch({ transferRecord("beach.jpg", TransferStatus::completed, true, 2400000, 2400000, 0, beach),
                                 transferRecord("slides.pptx", TransferStatus::completed, true, 6100000, 6100000, 0,
                                     dir.filePath("slides.pptx")) },
                true, "Ann's Phone");
        // The transfer page gets the batch source as a QObject* property and a fixed 1040×680
        // window.
        return hostView({ { "page", "transfer" }, { "dark", dark }, { "language", language },
                            { "batchSource", QVariant::fromValue<QObject*>(&_source) } },
            QSize(1040, 680));
    }
    // These pages only need theme, language and folder. Settings gets a 1300-pixel-tall window and
    // the others are 760×760.
    if (screen == "received" || screen == "settings" || screen == "splash")
        return hostView(
            { { "page", screen }, { "dark", dark }, { "language", language }, { "folder", _received.path() } },
            QSize(760, screen == "settings" ? 1300 : 760));
    if (screen.startsWith("received_")) {
        // The question before a file that would run, and the viewer over a picture:
        // the only file of its folder, opened as its row's tap does.
        const QString folder = dir.filePath(screen);
        // Each received_* row gets its own subfolder of _dir, named after the screen. That keeps
        // the folder holding exactly one file, which the count == 1 wait and openRow(0) depend on.
        QDir().mkpath(folder);
        if (screen == "received_viewer")
            picture(QDir(folder), "beach.jpg");
        else
            writeFile(QDir(folder), "run.sh", "#!/bin/sh\necho hi\n");
        auto view
            = hostView({ { "page", "received" }, { "dark", dark }, { "language", language }, { "folder", folder } },
                QSize(760, 760));
        if (!view)
            return view;
        QQuickItem* received = findItem(view.get(), "receivedFilesScreen");
        QObject* files = received->property("files").value<QObject*>();
        // qWaitFor polls with its default timeout. Opening the row before the list is filled would
        // have no row 0 to open.
        if (!QTest::qWaitFor([&] { return files->property("count").toInt() == 1; }))
            return nullptr;
        QMetaObject::invokeMethod(received, "openRow", Q_ARG(QVariant, 0));
        // The viewer is recognised by its itemName label, and the run question by its confirm
        // button. The wait also needs that item fully opaque as contrast::seenOpacity reports, so
        // a dialog still fading in is not measured.
        const char* shownItem = screen == "received_viewer" ? "itemName" : "openConfirmOpen";
        if (!QTest::qWaitFor([&] {
                QQuickItem* item = findItem(view.get(), shownItem);
                return item && item->isVisible() && contrast::seenOpacity(item) > 0.99;
            }))
            return nullptr;
        return view;
    }

    // Two dummy files written for every home row. They are the selected files in home_busy and
    // home_air_error, and the files sent in home_incomplete.
    const QStringList files { writeFile(dir, "holiday.jpg"), writeFile(dir, "notes.pdf") };
    QVariantMap props { { "dark", dark }, { "language", language } };
    if (screen == "home_busy")
        props.insert({ { "discovering", true }, { "deviceCount", 3 }, { "files", files } });
    if (screen == "home_air_error")
        props.insert({ { "discovering", true }, { "deviceCount", 1 }, { "files", files } });
    if (screen == "home_ip_dialog" || screen == "home_guides")
        props.insert({ { "discovering", true }, { "lanIp", false } });
    if (screen == "home_ghost")
        props.insert({ { "advertising", true } });
    // Home rows load HomeHost.qml at 900×1000 and register the "qr" image provider on the engine,
    // which takes ownership of the provider.
    auto view = hostView(props, { 900, 1000 }, QStringLiteral("HomeHost.qml"),
        [](QQmlEngine* engine) { engine->addImageProvider(QStringLiteral("qr"), new QrImageProvider); });
    if (!view)
        return view;
    QObject* home = view->rootObject()->property("screen").value<QObject*>();
    // home_busy waits until busyState is fully shown and a card named deviceCard_d3 exists, so the
    // device list has filled in before the grab.
    if (screen == "home_busy") {
        if (!QTest::qWaitFor(
                [&] { return shown(findItem(view.get(), "busyState")) && findItem(view.get(), "deviceCard_d3"); }))
            return nullptr;
    } else if (screen == "home_guides") {
        if (!QTest::qWaitFor([&] { return shown(findItem(view.get(), "busyState")); }))
            return nullptr;
    } else if (screen == "home_ghost") {
        auto* controller = qobject_cast<HomeController*>(home->property("controller").value<QObject*>());
        IncomingPortalFlow* ghost = controller->ghostFlow();
        // Receive mode is set first. Then a single DRAG_MOVE event with penetration 1.0 stands in
        // for a file dragged in, and the wait is on ghostTitle being fully opaque.
        ghost->setReceiveMode(true);
        ghost->handlePortalEvent(
            { { "type", "DRAG_MOVE" }, { "fileName", "holiday.jpg" }, { "penetration", 1.0 }, { "y", 0.35 } });
        if (!QTest::qWaitFor([&] {
                QQuickItem* title = findItem(view.get(), "ghostTitle");
                return title && title->isVisible() && contrast::seenOpacity(title) > 0.99;
            }))
            return nullptr;
    } else if (screen == "home_ip_dialog") {
        // showManualIpDialog is called on the QML screen object, and the dialog counts as open
        // once manualIpField is visible and fully opaque.
        QMetaObject::invokeMethod(home, "showManualIpDialog");
        if (!QTest::qWaitFor([&] {
                QQuickItem* field = findItem(view.get(), "manualIpField");
                return field && field->isVisible() && contrast::seenOpacity(field) > 0.99;
            }))
            return nullptr;
    } else if (screen == "home_incomplete") {
        // A send of two ended out of sight, one file cancelled: the red bar.
        auto* controller = qobject_cast<HomeController*>(home->property("controller").value<QObject*>());
        // The provider is swapped in before the send, so the controller observes this batch. Of
        // its two ids, the first is marked completed and the second cancelled, and the wait is on
        // incompleteBar.
        controller->setTransferProvider(&_failedSend);
        (void)_failedSend.sendFiles(NearbyDevice("desk", "Desk", "10.0.0.2", 53318), files, nullptr);
        _failedSend.markTransferCompleted(_failedSend.currentBatchIds().at(0), files.at(0));
        _failedSend.markTransferCancelled(_failedSend.currentBatchIds().at(1));
        if (!QTest::qWaitFor([&] { return shown(findItem(view.get(), "incompleteBar")); }))
            return nullptr;
    } else if (screen == "home_air_error") {
        // The camera fails to start: the red banner with its retry chip.
        auto* controller = qobject_cast<HomeController*>(home->property("controller").value<QObject*>());
        // The fake ports are set to discovering, not running, and failing on start. The flow must
        // first pick up both files passed as props; only then does retryNow take the
        // failing-camera path that shows the retry chip.
        _airDevices.discovering = true;
        controller->overrideAirPorts(&_camera, &_airDevices);
        _camera.running = false;
        _camera.startSucceeds = false;
        AirGestureFlow* air = controller->airFlow();
        if (!QTest::qWaitFor([&] { return air->selectedFiles().size() == 2; }))
            return nullptr;
        air->retryNow();
        if (!QTest::qWaitFor([&] { return shown(findItem(view.get(), "airBannerRetry")); }))
            return nullptr;
    } else {
        // Every remaining home row starts from readyState being fully shown. Tooltip and language
        // rows then add their own step on top.
        if (!QTest::qWaitFor([&] { return shown(findItem(view.get(), "readyState")); }))
            return nullptr;
        if (screen == "home_tooltip") {
            // One control hovered: its tooltip is measured.
            QQuickItem* button = findItem(view.get(), "settingsButton");
            // From off the button, so the move onto it is a move.
            QTest::mouseMove(view.get(), QPoint(5, view->height() - 5));
            // The second move lands at the button's centre, mapped into scene coordinates.
            QTest::mouseMove(
                view.get(), button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
            // The tooltip is looked up among the button's QObject children by class name and
            // counts once its opened property is true.
            if (!QTest::qWaitFor([&] {
                    for (QObject* child : button->findChildren<QObject*>())
                        if (child->inherits("QQuickToolTip") && child->property("opened").toBool())
                            return true;
                    return false;
                }))
                return nullptr;
        }
        // The language dialog is ready when languageRow_fr is visible and fully opaque, as
        // contrast::seenOpacity reports.
        if (screen == "home_language") {
            QMetaObject::invokeMethod(home, "showLanguageDialog");
            if (!QTest::qWaitFor([&] {
                    QQuickItem* row = findItem(view.get(), "languageRow_fr");
                    return row && row->isVisible() && contrast::seenOpacity(row) > 0.99;
                }))
                return nullptr;
        }
    }
    return view;
}

void TestScreensContrast::readable()
{
    QFETCH(QString, screen);
    QFETCH(bool, dark);
    QFETCH(QString, language);
    auto view = open(screen, dark, language);
    QVERIFY(view);
    // The received page fills its list asynchronously. The row waits for all six files from
    // initTestCase and for the song.mp3 card before grabbing.
    if (screen == "received") {
        QObject* files = findItem(view.get(), "receivedFilesScreen")->property("files").value<QObject*>();
        QTRY_COMPARE(files->property("count").toInt(), 6);
        QTRY_VERIFY(findItem(view.get(), "fileCard_song.mp3"));
    }
    // The PNG and the contrast check both need a settled frame, so the grab waits until
    // waitForSettledFrame succeeds.
    QVERIFY(waitForSettledFrame(view.get()));
    const QString name = QStringLiteral("%1_%2_%3").arg(screen, dark ? "dark" : "light", language);
    QVERIFY(view->grabWindow().save(kOut + "/" + name + ".png"));
    // White on the fills the design gives both colours of: texts on the green and
    // the blue gradients of the main buttons (RECEIVE and the receive card's badge
    // are that green) and on the amber-to-blue Open pill; the white book icon on
    // the companion app's coral-to-orange tiles, the white star on the
    // gold-to-orange tile, the avatars' icons.
    static const QList<contrast::GivenPair> given = [] {
        // Each pair is white on a two-colour fill. Three of them carry a fourth field set to true.
        // The static lambda builds the list once for all rows and appends contrast::avatarPairs().
        QList<contrast::GivenPair> pairs { { 0xFFFFFFFF, 0xFF159960, 0xFF1DB574 },
            { 0xFFFFFFFF, 0xFF2B50EC, 0xFF3E68FF }, { 0xFFFFFFFF, 0xFFFFB800, 0xFF2B50EC },
            { 0xFFFFFFFF, 0xFFFF6B57, 0xFFFF9F1C, true }, { 0xFFFFFFFF, 0xFFFF6B6B, 0xFFFF8E53, true },
            { 0xFFFFFFFF, 0xFFFFC83D, 0xFFFF8A00, true } };
        return pairs + contrast::avatarPairs();
    }();
    QStringList fixed;
    // Given pairs below the ratio are collected in fixed and only logged as information. Only the
    // returned failures fail the row, with each failure printed on its own line.
    const QStringList failures = contrastFailures(view.get(), &fixed, given);
    for (const QString& line : fixed)
        qInfo("given colour below the ratio: %s", qPrintable(line));
    QVERIFY2(failures.isEmpty(), qPrintable(QStringLiteral("\n") + failures.join(QLatin1Char('\n'))));
}

// The test class is declared in this .cpp with Q_OBJECT, so its moc output is included after the
// main macro.
FLURBEAM_XVFB_TEST_MAIN(TestScreensContrast)
#include "test_screens_contrast.moc"
