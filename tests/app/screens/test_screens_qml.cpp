// The screens in a window: the transfer screen's two layouts and its keys, the
// received files' delete and open, the confirmation before a file that would
// run, the settings switch and the splash's wait.
#include "config/app_theme.h"
#include "providers/locale_provider.h"
#include "providers/transfer_provider.h"
#include "screens/received_files/received_files_model.h"
#include "screens/settings/settings_model.h"
#include "screens/shared/screen_services.h"
#include "screens/splash/splash_controller.h"
#include "screens/transfer/transfer_batch_source.h"
#include "screens/transfer/transfer_screen_model.h"
#include "screens_test_support.h"
#include "services/http/file_handler.h"
#include "services/rating/ecosystem_service.h"
#include "services/rating/product_links.h"
#include "support/fake_timer_source.h"
#include "support/temp_preferences.h"
#include "widgets/snack_bar_queue.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPromise>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <algorithm>

// Drives the app's QML screens in hosted views, each fed only what the test passes in.
// MemoryBatchSource supplies the transfer batch, RecordingLauncher records (or refuses) what the
// desktop is asked to open, and FakeDeviceProvider records the settings screen's name edits and
// stops. Each test builds a view with hostView from a property map (page, folder, language,
// batchSource, deviceProvider), finds items by objectName, clicks or presses keys, and then reads
// properties such as navLog, snacks or the launcher's calls. initTestCase installs the shared
// launcher once; init and cleanup reset the shared fakes and static seams around every test so
// answers do not carry over.
Q_IMPORT_QML_PLUGIN(Flurbeam_SheetsPlugin)

using namespace flurbeam;
using namespace flurbeam::test;

namespace {
// Every transfer is 10 bytes: 10 are transferred when completed, 3 otherwise. With a path, an
// incoming transfer stores it as savedPath and an outgoing one as filePath, and the shown name
// becomes the path's file name. Without a path, the id is also the name. Example: make("x",
// completed, true, "/d/setup.sh") gives name setup.sh, savedPath /d/setup.sh and 10 of 10 bytes.
FileTransfer make(const QString& id, TransferStatus status, bool incoming, const QString& path = {})
{
    FileTransferOptions o;
    o.transferredBytes = status == TransferStatus::completed ? 10 : 3;
    if (incoming && !path.isEmpty())
        o.savedPath = path;
    else if (!path.isEmpty())
        o.filePath = path;
    return FileTransfer(id, path.isEmpty() ? id : QFileInfo(path).fileName(), 10, status, incoming, o);
}

// Writes content, closes the file, then ORs extra onto the permissions it already has, so
// QFile::ExeOwner adds only the owner's execute bit. A failed open is recorded as a test failure
// and returns from this helper only; the caller goes on.
void writeFile(const QString& path, const QByteArray& content, QFile::Permissions extra = {})
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
    f.close();
    // An empty extra leaves the permissions as they were created.
    if (extra)
        f.setPermissions(f.permissions() | extra);
}

// Moves the modification time secondsAgo into the past. The received-files tests use this to
// choose which file counts as newest, since Space opens the newest. QFileDevice::setFileTime needs
// the file open, hence the ReadWrite open first.
void setModified(const QString& path, int secondsAgo)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(-secondsAgo), QFileDevice::FileModificationTime));
}

// The settings screen's device state: what the name field passed on.
class FakeDeviceProvider : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString displayName MEMBER displayName CONSTANT)
public:
    // CONSTANT to QML: the settings name field starts from this text, and no edit changes it here.
    QString displayName = QStringLiteral("Desk");
    // Every text that updateDisplayName received, in order, empty ones included.
    QStringList names;
    // Counts stopAll calls; escapeClosesOnlyWhenComplete compares it before and after the Escape
    // that closes the screen.
    int stops = 0;
    Q_INVOKABLE void updateDisplayName(const QString& text) { names << text; }
    Q_INVOKABLE void stopAll() { ++stops; }
};
} // namespace

// Each private slot is one test case. A slot ending in _data supplies rows to the slot of the same
// name. openerThatGivesUpLaterSaysSo_data reuses desktopThatOpensNothingSaysSo_data, so both run
// over the same clicks and expected texts.
class TestScreensQml : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void twoPanesFrom740_data();
    void twoPanesFrom740();
    void escapeClosesOnlyWhenComplete();
    void smallFilesKeepTheSummaryStill();
    void ratingHookCountsABatchOnce();
    void deleteAsksAndReloads();
    void danglingLinkCanBeDeleted();
    void searchWithoutMatchSaysSo();
    void themeColoursFollowTheDarkTheme();
    void receivedFileIconsHaveTheirColours();
    void fileThatWouldRunAsksFirst();
    void transferRowThatWouldRunAsksFirst();
    void desktopThatOpensNothingSaysSo_data();
    void desktopThatOpensNothingSaysSo();
    void openerThatGivesUpLaterSaysSo_data();
    void openerThatGivesUpLaterSaysSo();
    void pictureRowOpensTheViewerAtIt();
    void picturesNamedWithHashOrPercentShow();
    void pictureMovedAwayShowsItsKind();
    void autostartSwitchMovesOnlyOnSuccess();
    void languageThatCannotBeStoredSaysSo_data();
    void languageThatCannotBeStoredSaysSo();
    void splashGoesHomeAfterThePermissionStep();
    void companionCardAndBannerFollowTheAnswer();
    void escapeClosesOneThingAtATime();
    void dialogsReadFromTheLeadingEdge_data();
    void dialogsReadFromTheLeadingEdge();

private:
    // Clicks the row's Open and waits for the screen's red bar. realDesktop:
    // the real launcher, with an xdg-open on PATH that gives up after it started.
    void openAndWaitForTheBar(bool realDesktop);

    // Installed as the launcher for the whole run in initTestCase. openAndWaitForTheBar swaps it
    // out on its real-desktop path, and its scope guard puts it back.
    RecordingLauncher _launcher;
    // The batch handed to transfer pages. init empties it, and calling setBatch while a view is
    // open changes what that screen shows without rebuilding the view.
    MemoryBatchSource _source;
    // Given to settings and transfer pages as deviceProvider; its names and stops persist across
    // tests unless a test clears them.
    FakeDeviceProvider _device;
};

// Runs once before all tests. The fonts are loaded first so text widths, and the layout checks
// that depend on them, stay the same from run to run.
void TestScreensQml::initTestCase()
{
    loadScreenFonts();
    ScreenServices::setEnabled(false); // the screens see only what the test hands them
    // Every later open, show-in-folder or URL request goes to _launcher, which records it instead
    // of starting a program.
    DesktopLauncher::setInstance(&_launcher);
}

// Runs before each test. Recorded calls are cleared and refusal is switched off, the batch is
// emptied, and the memory of counted batches is reset. Without that reset,
// ratingHookCountsABatchOnce could see r1 as already counted from an earlier run of the screen.
void TestScreensQml::init()
{
    _launcher.calls.clear();
    _launcher.refuses = false;
    _source.setBatch({}, false, {});
    TransferScreenModel::resetRatingMemory();
}

// Unhooks the static seams a test may have set: the installed-companion answer and the autostart
// query and setter. The next test then sees the defaults again. The splash seams are put back at
// the end of their own test instead.
void TestScreensQml::cleanup()
{
    EcosystemService::installedAnswerForTesting().reset();
    SettingsModel::autostartQuery() = nullptr;
    SettingsModel::autostartSetter() = nullptr;
}

// 739 and 740 sit on either side of the width at which the transfer screen changes from one column
// to two panes.
void TestScreensQml::twoPanesFrom740_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("wide");
    QTest::newRow("740") << 740 << true;
    QTest::newRow("739") << 739 << false;
}

// One completed and one failed outgoing file give the title "1 of 2 Sent" in both layouts. When
// wide, the summary pane has a fixed width of 340, the panes are no wider than 1040, and the
// close-all pill shows only there.
void TestScreensQml::twoPanesFrom740()
{
    QFETCH(int, width);
    QFETCH(bool, wide);
    _source.setBatch(
        { make("a", TransferStatus::completed, false), make("b", TransferStatus::failed, false) }, false, "Bob");
    auto view = hostView(
        { { "page", "transfer" }, { "batchSource", QVariant::fromValue<QObject*>(&_source) } }, QSize(width, 700));
    QVERIFY(view);
    // QTRY because the layout is chosen after the view has its size; the other layout must then be
    // absent, not just hidden.
    QTRY_VERIFY(findItem(view.get(), wide ? "twoPanes" : "oneColumn"));
    QVERIFY(!findItem(view.get(), wide ? "oneColumn" : "twoPanes"));
    QCOMPARE(findItem(view.get(), "closeAllPill")->isVisible(), wide);
    if (wide) {
        QCOMPARE(findItem(view.get(), "summaryPane")->width(), 340.0);
        QVERIFY(findItem(view.get(), "twoPanes")->width() <= 1040);
    }
    QCOMPARE(findItem(view.get(), "title")->property("text").toString(), QStringLiteral("1 of 2 Sent"));
}

// 30 files of 195 KB at 8 Mbit/s through the real transfer state: each file
// starts with a report of no bytes and speed 0. The subtitle's slot keeps its
// height and the counters stay put; once the speed shows, it stays until the
// batch is done.
void TestScreensQml::smallFilesKeepTheSummaryStill()
{
    // The real TransferProvider runs on a fake clock, so elapsed time, and the speed derived from
    // it, move only when clock.advance is called.
    FakeTimerSource clock;
    TransferProvider provider(nullptr, &clock);
    // Adapts the real provider to the batchSource interface the transfer screen reads.
    TransferProviderSource source(&provider);
    // 195 KB is 199680 bytes, sent in 64 KB (65536-byte) chunks. The inner loop reports 65536,
    // 131072 and 196608 bytes, then a 3072-byte remainder precedes completion.
    constexpr qint64 kSize = 195 * 1024, kChunk = 64 * 1024;
    // 1e6 bytes per second is 8 Mbit/s. One chunk takes 65536 * 1000 / 1e6 = 65.536 ms, which
    // truncates to 65 ms on the clock.
    constexpr double kRate = 1e6; // bytes per second
    QList<FileTransfer> files;
    for (int i = 0; i < 30; ++i)
        files << FileTransfer(
            QStringLiteral("f%1").arg(i), QStringLiteral("photo_%1.jpg").arg(i), kSize, TransferStatus::pending, true);
    // All 30 files arrive as one incoming batch from a single peer, all pending, so the screen
    // shows one running batch.
    provider.handleIncomingBatch(NearbyDevice("p1", "Pixel 8", "10.0.0.2", 53318), files);
    auto view = hostView(
        { { "page", "transfer" }, { "batchSource", QVariant::fromValue<QObject*>(&source) } }, QSize(1040, 720));
    QVERIFY(view);
    QQuickItem* slot = findItem(view.get(), "subtitleSlot");
    QQuickItem* pill = findItem(view.get(), "speedPill");
    // The counters are made anew as their texts change: found each time.
    const auto counterY = [&] {
        QQuickItem* counter = findItem(view.get(), "filesCounter");
        return counter ? counter->mapToScene({}).y() : -1;
    };
    QVERIFY(slot && pill && counterY() > 0);
    // The first height and counter position are the baseline for every later look.
    const qreal height = slot->height(), firstCounterY = counterY();
    QStringList heights, moves, speedGaps;
    bool speedShown = false;
    // Processes events so the QML has reacted to the last report. It then records any change in
    // the slot's height or the counter's position. Speed gaps are checked only while the batch
    // runs, because after completion the pill may rightly go away.
    const auto look = [&](const QString& when) {
        QCoreApplication::processEvents();
        if (slot->height() != height)
            heights << when + QStringLiteral(": ") + QString::number(slot->height());
        if (counterY() != firstCounterY)
            moves << when + QStringLiteral(": ") + QString::number(counterY() - firstCounterY);
        if (provider.isBatchComplete())
            return;
        if (speedShown && !pill->isVisible())
            speedGaps << when;
        // Once the pill has been visible at any look, a later look with it hidden counts as a gap.
        speedShown = speedShown || pill->isVisible();
    };
    for (const FileTransfer& f : files) {
        // Each file opens with a report of 0 bytes and speed 0. This is the case that could hide
        // the speed pill or shrink the subtitle slot between files.
        provider.updateTransferProgress(f.id(), 0, kSize, 0);
        look(f.id() + QStringLiteral(" starts"));
        for (qint64 sent = kChunk; sent < kSize; sent += kChunk) {
            // Advances 65 ms before each 64 KB report, so the provider's measured rate stays near
            // kRate.
            clock.advance(qint64(kChunk * 1000 / kRate));
            provider.updateTransferProgress(f.id(), sent, kSize, kRate);
            look(f.id() + QStringLiteral(" at ") + QString::number(sent));
        }
        // The last partial chunk: 3072 * 1000 / 1e6 = 3.072, truncated to 3 ms, before the file is
        // marked done.
        clock.advance(qint64((kSize % kChunk) * 1000 / kRate));
        provider.markTransferCompleted(f.id(), QStringLiteral("/tmp/") + f.fileName());
        look(f.id() + QStringLiteral(" done"));
    }
    QVERIFY(provider.isBatchComplete());
    // Guards against a pass where the pill never showed at all, which would leave speedGaps empty
    // for the wrong reason.
    QVERIFY(speedShown);
    // Each list names the step where the problem appeared, for example "f3 starts: 18", so a
    // failure points at the report that caused it.
    QVERIFY2(heights.isEmpty(), qPrintable(heights.join(", ")));
    QVERIFY2(moves.isEmpty(), qPrintable(moves.join(", ")));
    QVERIFY2(speedGaps.isEmpty(), qPrintable(speedGaps.join(", ")));
}

// While any file is in progress or pending, Escape neither closes the session nor navigates. After
// every file completes, the same key closes the session, stops the device provider once and
// navigates back home.
void TestScreensQml::escapeClosesOnlyWhenComplete()
{
    _source.setBatch(
        { make("a", TransferStatus::inProgress, false), make("b", TransferStatus::pending, false) }, false, "Bob");
    auto view = hostView({ { "page", "transfer" }, { "batchSource", QVariant::fromValue<QObject*>(&_source) },
        { "deviceProvider", QVariant::fromValue<QObject*>(&_device) } });
    QVERIFY(view);
    QObject* host = view->rootObject();
    // Escape goes to the item with active focus, so the first key press waits until the transfer
    // screen holds it.
    QTRY_VERIFY(findItem(view.get(), "transferScreen")->hasActiveFocus());
    QTest::keyClick(view.get(), Qt::Key_Escape);
    QVERIFY(!_source.calls().contains("closeSession"));
    QVERIFY(host->property("navLog").toStringList().isEmpty());

    // The batch is replaced under the same open screen, which now reads as complete.
    _source.setBatch(
        { make("a", TransferStatus::completed, false), make("b", TransferStatus::completed, false) }, false, "Bob");
    const int stopsBefore = _device.stops;
    QTest::keyClick(view.get(), Qt::Key_Escape);
    QVERIFY(_source.calls().contains("closeSession"));
    QCOMPARE(_device.stops, stopsBefore + 1);
    // Two navigation steps in this order: first a pop naming main_menu, then popping until /home.
    QCOMPARE(host->property("navLog").toStringList(), (QStringList { "pop:main_menu", "popUntil:/home" }));
}

// ratingHooks counts per host view; the checks use the sum over both views. The first view counts
// r1 once. The second view, opened on r1, and the re-set of r1 add nothing. r2 adds one across
// both, giving 2, and an all-failed r3 leaves 2.
void TestScreensQml::ratingHookCountsABatchOnce()
{
    _source.setBatch({ make("r1", TransferStatus::completed, false) }, false, {});
    auto first = hostView({ { "page", "transfer" }, { "batchSource", QVariant::fromValue<QObject*>(&_source) } });
    QVERIFY(first);
    QTRY_COMPARE(first->rootObject()->property("ratingHooks").toInt(), 1);
    // A second screen on the same batch does not count it again; a new batch counts.
    auto second = hostView({ { "page", "transfer" }, { "batchSource", QVariant::fromValue<QObject*>(&_source) } });
    QVERIFY(second);
    _source.setBatch({ make("r1", TransferStatus::completed, false) }, false, {});
    // Lets both screens react to the repeated r1 before r2 replaces it; otherwise r1's repeat
    // might never be seen.
    QCoreApplication::processEvents();
    _source.setBatch({ make("r2", TransferStatus::completed, false) }, false, {});
    QTRY_COMPARE(
        second->rootObject()->property("ratingHooks").toInt() + first->rootObject()->property("ratingHooks").toInt(),
        2);
    // All failed: nothing to count.
    _source.setBatch({ make("r3", TransferStatus::failed, false) }, false, {});
    // QTRY cannot show that something did not happen; one round of events is given before the sum
    // is read.
    QCoreApplication::processEvents();
    QCOMPARE(
        second->rootObject()->property("ratingHooks").toInt() + first->rootObject()->property("ratingHooks").toInt(),
        2);
}

// Opens the received folder with two files and a subfolder. It cancels one delete and then
// confirms another. After the confirmed delete, the list reloads once and the header count drops.
void TestScreensQml::deleteAsksAndReloads()
{
    QTemporaryDir dir;
    writeFile(dir.filePath("a.txt"), "a");
    writeFile(dir.filePath("b.txt"), "bb");
    // Makes a.txt 10 seconds older than b.txt, so the order of the cards is fixed.
    setModified(dir.filePath("a.txt"), 10);
    QDir(dir.path()).mkdir("sub"); // folders are left out
    auto view = hostView({ { "page", "received" }, { "folder", dir.path() } });
    QVERIFY(view);
    QObject* screen = findItem(view.get(), "receivedFilesScreen");
    QObject* files = screen->property("files").value<QObject*>();
    // The folder loads asynchronously; the count is read only once loading is false.
    QTRY_COMPARE(files->property("loading").toBool(), false);
    QCOMPARE(files->property("count").toInt(), 2);
    QTRY_VERIFY(findItem(view.get(), "fileCard_a.txt"));

    auto deleteButtonOf
        = [&](const QString& name) { return findVisual(findItem(view.get(), "fileCard_" + name), "deleteButton"); };
    QVERIFY(clickItem(view.get(), deleteButtonOf("a.txt")));
    QTRY_VERIFY(findItem(view.get(), "deleteCancel") && findItem(view.get(), "deleteCancel")->isVisible());
    // U+2066 and U+2069 are Unicode's left-to-right isolate and its closing pop. They wrap the
    // file name so its characters cannot reorder the sentence around it.
    QCOMPARE(findItem(view.get(), "deleteText")->property("text").toString(),
        QStringLiteral("Are you sure you want to delete \"\u2066a.txt\u2069\"? This cannot be undone."));
    QVERIFY(clickItem(view.get(), findItem(view.get(), "deleteCancel")));
    QTRY_VERIFY(!findItem(view.get(), "deleteCancel")->isVisible());
    QVERIFY(QFile::exists(dir.filePath("a.txt")));
    // Cancel deletes nothing and leaves the count untouched.
    QCOMPARE(files->property("count").toInt(), 2);

    // The model is only known as QObject* here, so the spy connects by the old-style signal
    // signature.
    QSignalSpy reloaded(files, SIGNAL(loaded()));
    // The second click waits until the screen's _inputBlocked is false again after the first
    // dialog closed.
    QTRY_VERIFY(!screen->property("_inputBlocked").toBool());
    QVERIFY(clickItem(view.get(), deleteButtonOf("a.txt")));
    QTRY_VERIFY(findItem(view.get(), "deleteConfirm")->isVisible());
    QVERIFY(clickItem(view.get(), findItem(view.get(), "deleteConfirm")));
    // The confirmed delete causes exactly one reload, and count is read after it.
    QTRY_COMPARE(reloaded.count(), 1);
    QVERIFY(!QFile::exists(dir.filePath("a.txt")));
    QCOMPARE(files->property("count").toInt(), 1);
    // Only the first six characters are compared: "1 file" with whatever follows.
    QCOMPARE(findItem(view.get(), "countText")->property("text").toString().left(6), QStringLiteral("1 file"));
}

// A symbolic link whose target never existed is still listed as a file and can be deleted through
// the model.
void TestScreensQml::danglingLinkCanBeDeleted()
{
    QTemporaryDir dir;
    const QString link = dir.filePath("gone.txt");
    // moved-away.txt is never created, so gone.txt is a link with no target.
    QVERIFY(QFile::link(dir.filePath("moved-away.txt"), link));
    auto view = hostView({ { "page", "received" }, { "folder", dir.path() } });
    QVERIFY(view);
    QObject* files = findItem(view.get(), "receivedFilesScreen")->property("files").value<QObject*>();
    QTRY_COMPARE(files->property("count").toInt(), 1);
    QString error = QStringLiteral("not called");
    // deleteFile returns an error text, empty on success. It starts as "not called" so that a
    // failed invoke cannot pass as an empty error.
    QVERIFY(QMetaObject::invokeMethod(files, "deleteFile", Q_RETURN_ARG(QString, error), Q_ARG(QString, link)));
    QCOMPARE(error, QString());
    // QFileInfo::isSymLink is true for a dangling link too, so false here means the link itself
    // was removed.
    QVERIFY(!QFileInfo(link).isSymLink());
    QTRY_COMPARE(files->property("count").toInt(), 0);
}

void TestScreensQml::searchWithoutMatchSaysSo()
{
    QTemporaryDir dir;
    writeFile(dir.filePath("Holiday.JPG"), "x");
    writeFile(dir.filePath("notes.txt"), "y");
    // A Spanish UI, checked through both the empty-state title and the header count.
    auto view = hostView({ { "page", "received" }, { "folder", dir.path() }, { "language", "es" } });
    QVERIFY(view);
    QObject* files = findItem(view.get(), "receivedFilesScreen")->property("files").value<QObject*>();
    QTRY_COMPARE(files->property("count").toInt(), 2);
    QQuickItem* search = findItem(view.get(), "searchField");
    // Surrounding spaces are trimmed and case is ignored: "  holi " matches Holiday.JPG only, so
    // shownCount is 1 while count stays 2.
    search->setProperty("text", "  holi ");
    QTRY_COMPARE(files->property("shownCount").toInt(), 1); // trimmed, any case
    search->setProperty("text", "zzz");
    QTRY_VERIFY(findItem(view.get(), "emptyState")->isVisible());
    QCOMPARE(findItem(view.get(), "emptyTitle")->property("text").toString(),
        QStringLiteral("Ningún archivo coincide con tu búsqueda"));
    // The header still counts every file.
    QVERIFY(findItem(view.get(), "countText")->property("text").toString().startsWith("2 archivos"));
    // Clearing the field shows both files again.
    search->setProperty("text", "");
    QTRY_COMPARE(files->property("shownCount").toInt(), 2);
}

namespace {
// The first glyph of the icon font drawn inside item.
QQuickItem* iconIn(QQuickItem* item)
{
    if (!item)
        return nullptr;
    for (QQuickItem* child : item->childItems()) {
        if (child->property("font").value<QFont>().family() == QLatin1String("Material Icons"))
            return child;
        if (QQuickItem* found = iconIn(child))
            return found;
    }
    return nullptr;
}

// Reads a colour property by name, "color" unless told otherwise. A null item gives an invalid
// QColor, which fails the equality checks rather than crashing.
QColor colorOf(QObject* item, const char* name = "color")
{
    return item ? item->property(name).value<QColor>() : QColor();
}
} // namespace

// The transfer screen in its dark theme must draw rows, borders, subtitle, buttons and row
// controls with the dark palette's colours. A pending row and then a cancelled and a completed row
// are checked.
void TestScreensQml::themeColoursFollowTheDarkTheme()
{
    // The palette the checks compare against; every expected colour below is one of its fields.
    const ThemeData* dark = AppTheme::darkTheme(false);
    _source.setBatch({ make("w.txt", TransferStatus::pending, false) }, false, "Bob");
    auto view = hostView(
        { { "page", "transfer" }, { "dark", true }, { "batchSource", QVariant::fromValue<QObject*>(&_source) } });
    QVERIFY(view);
    QQuickItem* waiting = nullptr;
    QTRY_VERIFY((waiting = findItem(view.get(), "fileRow_w.txt")));
    // shownStatusColor is the colour the status line actually shows, checked for a waiting row.
    QCOMPARE(colorOf(findVisual(waiting, "statusLine"), "shownStatusColor"), dark->textSecondary);
    QCOMPARE(colorOf(waiting->property("border").value<QObject*>()), dark->subtleBorder);
    QCOMPARE(colorOf(findItem(view.get(), "subtitle")), dark->textSecondary);
    QCOMPARE(colorOf(findItem(view.get(), "button_minimize")), dark->textPrimary);

    // A second batch on the same view: one completed and one cancelled file.
    _source.setBatch(
        { make("a.pdf", TransferStatus::completed, false), make("c.txt", TransferStatus::cancelled, false) }, false,
        "Bob");
    QQuickItem* cancelled = nullptr;
    QTRY_VERIFY((cancelled = findItem(view.get(), "fileRow_c.txt")));
    QCOMPARE(colorOf(findVisual(cancelled, "statusLine"), "shownStatusColor"), dark->textSecondary);
    // iconIn finds the icon glyph inside each control, since the control's own colour property may
    // not be the one drawn.
    QCOMPARE(colorOf(iconIn(findVisual(cancelled, "control_cancel"))), dark->textSecondary);
    QCOMPARE(colorOf(iconIn(findVisual(findItem(view.get(), "fileRow_a.pdf"), "control_showInFolder"))),
        dark->textSecondary);
}

// One five-byte file of each listed kind is written in the dark theme. Every card's fallback box
// must be tinted with its row's colour from cases. An unlisted extension, blob.bin, takes the dark
// theme's secondary text colour.
void TestScreensQml::receivedFileIconsHaveTheirColours()
{
    QTemporaryDir dir;
    const QList<std::pair<QString, QColor>> cases { { "clip.mp4", QColor(0xFFFF9500) },
        { "song.mp3", QColor(0xFFAF52DE) }, { "bundle.zip", QColor(0xFFFF2D55) }, { "report.pdf", QColor(0xFF007AFF) },
        { "blob.bin", AppTheme::darkTheme(false)->textSecondary } };
    for (const auto& c : cases)
        writeFile(dir.filePath(c.first), "12345");
    auto view = hostView({ { "page", "received" }, { "folder", dir.path() }, { "dark", true } });
    QVERIFY(view);
    auto* files = qobject_cast<QAbstractItemModel*>(
        findItem(view.get(), "receivedFilesScreen")->property("files").value<QObject*>());
    // Waits until every file is listed before walking the rows.
    QTRY_COMPARE(files->rowCount(), int(cases.size()));
    for (int row = 0; row < files->rowCount(); ++row) {
        const QModelIndex index = files->index(row, 0);
        const QString name = index.data(ReceivedFilesModel::NameRole).toString();
        QCOMPARE(index.data(ReceivedFilesModel::SizeRole).toDouble(), 5.0);
        // find_if always succeeds here, because every listed name came from cases.
        const QColor want = std::find_if(cases.begin(), cases.end(), [&](auto& c) { return c.first == name; })->second;
        QQuickItem* card = nullptr;
        QTRY_VERIFY((card = findItem(view.get(), "fileCard_" + name)));
        // A video shows its thumbnail, which falls back to the same box when it has no frame.
        QQuickItem* box = nullptr;
        // QTRY because the card and its fallback box are built after the row appears in the model.
        QTRY_VERIFY((box = findVisual(card, "fallbackIcon")));
        QVERIFY2(colorOf(box, "tint") == want, qPrintable(name));
    }
}

// Three files in a French UI. Files that could run ask before opening: first Space on the newest,
// then the Open on a card. A plain text file opens with no question.
void TestScreensQml::fileThatWouldRunAsksFirst()
{
    QTemporaryDir dir;
    writeFile(dir.filePath("notes.txt"), "plain text\n");
    // A few binary bytes with the owner's execute bit set.
    writeFile(dir.filePath("tool"),
        "\x7f"
        "ELF",
        QFile::ExeOwner);
    writeFile(dir.filePath("run.sh"), "#!/bin/sh\necho hi\n");
    // notes.txt is 30 seconds back and tool 20, so run.sh, written last and left as is, is the
    // newest.
    setModified(dir.filePath("notes.txt"), 30);
    setModified(dir.filePath("tool"), 20);
    auto view = hostView({ { "page", "received" }, { "folder", dir.path() }, { "language", "fr" } });
    QVERIFY(view);
    QObject* files = findItem(view.get(), "receivedFilesScreen")->property("files").value<QObject*>();
    QTRY_COMPARE(files->property("count").toInt(), 3);

    // Space opens the newest, run.sh: the dialog (English in every language), and nothing opened.
    QTRY_VERIFY(findItem(view.get(), "receivedFilesScreen")->hasActiveFocus());
    QTest::keyClick(view.get(), Qt::Key_Space);
    QTRY_VERIFY(findItem(view.get(), "openConfirmOpen") && findItem(view.get(), "openConfirmOpen")->isVisible());
    QCOMPARE(findItem(view.get(), "openConfirmTitle")->property("text").toString(), QStringLiteral("Open this file?"));
    // The file named in straight quotes, as the viewer asks it.
    QCOMPARE(findItem(view.get(), "openConfirmText")->property("text").toString(),
        QStringLiteral(
            "\"\u2066run.sh\u2069\" can run programs on this computer. Open it only if you trust the sender."));
    // Nothing is opened while the question is shown.
    QVERIFY(_launcher.calls.isEmpty());
    // Show in Folder from the question reveals run.sh in its folder and does not open it.
    QVERIFY(clickItem(view.get(), findItem(view.get(), "openConfirmShowInFolder")));
    QTRY_COMPARE(_launcher.calls, QStringList { "showInFolder:" + dir.filePath("run.sh") });

    // The executable, by the card's Open: asked too; Open then opens it.
    QTRY_VERIFY(!findItem(view.get(), "receivedFilesScreen")->property("_inputBlocked").toBool());
    _launcher.calls.clear();
    QVERIFY(clickItem(view.get(), findVisual(findItem(view.get(), "fileCard_tool"), "openButton")));
    QTRY_VERIFY(findItem(view.get(), "openConfirmOpen")->isVisible());
    QVERIFY(_launcher.calls.isEmpty());
    // Open from the question is what finally asks the launcher to open the file.
    QVERIFY(clickItem(view.get(), findItem(view.get(), "openConfirmOpen")));
    QTRY_VERIFY(!_launcher.calls.isEmpty());
    QCOMPARE(_launcher.calls, QStringList { "openFile:" + dir.filePath("tool") });

    // A plain text file opens at once.
    QTRY_VERIFY(!findItem(view.get(), "receivedFilesScreen")->property("_inputBlocked").toBool());
    _launcher.calls.clear();
    QVERIFY(clickItem(view.get(), findVisual(findItem(view.get(), "fileCard_notes.txt"), "openButton")));
    QTRY_COMPARE(_launcher.calls, QStringList { "openFile:" + dir.filePath("notes.txt") });
    // No question is shown for the text file.
    QVERIFY(!findItem(view.get(), "openConfirmOpen")->isVisible());
}

// A completed incoming row for a script asks first, and Cancel opens nothing. Once the file is
// gone from disk, a click on the row shows an error bar instead.
void TestScreensQml::transferRowThatWouldRunAsksFirst()
{
    QTemporaryDir dir;
    writeFile(dir.filePath("setup.sh"), "#!/bin/sh\n");
    // The failed file keeps the batch at two files, so setup.sh has its own row rather than the
    // single-file view.
    _source.setBatch({ make("x", TransferStatus::completed, true, dir.filePath("setup.sh")),
                         make("y", TransferStatus::failed, true) },
        true, "Ann");
    auto view = hostView({ { "page", "transfer" }, { "batchSource", QVariant::fromValue<QObject*>(&_source) } });
    QVERIFY(view);
    QTRY_VERIFY(findItem(view.get(), "fileRow_setup.sh"));
    QVERIFY(clickItem(view.get(), findItem(view.get(), "fileRow_setup.sh")));
    QTRY_VERIFY(findItem(view.get(), "openConfirmOpen") && findItem(view.get(), "openConfirmOpen")->isVisible());
    QCOMPARE(findItem(view.get(), "openConfirmTitle")->property("text").toString(), QStringLiteral("Open this file?"));
    QVERIFY(_launcher.calls.isEmpty());
    QVERIFY(clickItem(view.get(), findItem(view.get(), "openConfirmCancel")));
    QTRY_VERIFY(!findItem(view.get(), "openConfirmOpen")->isVisible());
    QVERIFY(_launcher.calls.isEmpty());
    // A file deleted since: the red snack bar.
    QFile::remove(dir.filePath("setup.sh"));
    QTRY_VERIFY(!findItem(view.get(), "transferScreen")->property("_inputBlocked").toBool());
    QVERIFY(clickItem(view.get(), findItem(view.get(), "fileRow_setup.sh")));
    // snacks collects the bars the screen hands to its host.
    QTRY_COMPARE(
        view->rootObject()->property("snacks").toStringList(), QStringList { "File is not available on disk" });
}

void TestScreensQml::desktopThatOpensNothingSaysSo_data()
{
    // page picks the screen; language picks its translation.
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("language");
    // What is clicked: an item, or "card/button" for a button inside a card.
    QTest::addColumn<QString>("click");
    // asked is the start of the one launcher call expected; said is the bar's expected text.
    QTest::addColumn<QString>("asked");
    QTest::addColumn<QString>("said");
    struct Row {
        const char *name, *page, *language, *click, *asked, *said;
    };
    // Each row names the page, the item to click and what must follow. The transfer rows in French
    // and Arabic expect English text, while the other pages expect their own language.
    const Row rows[] = {
        { "received files: Open", "received", "fr", "fileCard_clip.mp4/openButton",
            "openFile:", "Aucune application ne peut ouvrir ce fichier" },
        { "received files: Open Folder", "received", "ar", "openFolderButton",
            "openFolder:", "لا يوجد تطبيق يمكنه فتح هذا المجلد" },
        { "transfer: a file's row", "transfer", "en", "fileRow_clip.mp4",
            "openFile:", "No application can open this file" },
        { "transfer: the single file's Open", "transfer", "ar", "spotlightOpen",
            "openFile:", "No application can open this file" },
        { "transfer: OPEN FOLDER", "transfer", "fr", "button_openFolder",
            "showInFolder:", "No application can open this folder" },
        { "settings: Open", "settings", "es", "openFolderButton",
            "openFolder:", "Ninguna aplicación puede abrir esta carpeta" },
        // "row>button": the row opens the picture viewer, then its button.
        { "transfer: the viewer's Show in Folder", "transfer", "en", "fileRow_shot.png>showInFolderButton",
            "showInFolder:", "No application can open this folder" },
        { "received files: the viewer's Open", "received", "ar", "fileCard_shot.png>openButton",
            "openFile:", "لا يوجد تطبيق يمكنه فتح هذا الملف" },
    };
    for (const Row& r : rows)
        QTest::newRow(r.name) << QString(r.page) << QString(r.language) << QString(r.click) << QString(r.asked)
                              << QString::fromUtf8(r.said);
}

// The desktop has no program for the file or folder: the screen the Open
// came from says so in a red bar, in its language where it has them.
void TestScreensQml::desktopThatOpensNothingSaysSo()
{
    // The recording launcher refuses at once.
    openAndWaitForTheBar(false);
}

void TestScreensQml::openerThatGivesUpLaterSaysSo_data()
{
    // The same rows, replayed against the real launcher.
    desktopThatOpensNothingSaysSo_data();
}

// xdg-open starts, then finds no program (exit 3): the screen that asked
// says so all the same, once the opener has ended.
void TestScreensQml::openerThatGivesUpLaterSaysSo()
{
    // A fake xdg-open that exits 3 stands first on PATH.
    openAndWaitForTheBar(true);
}

// Prepares a folder with clip.mp4 and notes.txt and builds a batch of incoming completed files
// from them. The chosen page is shown with either a refusing recording launcher or the real one
// using the fake xdg-open. The row's target is clicked, then the expected text must appear as an
// error bar. Scope guards restore the environment and clear the bars on every exit.
void TestScreensQml::openAndWaitForTheBar(bool realDesktop)
{
    QFETCH(QString, page);
    QFETCH(QString, language);
    QFETCH(QString, click);
    QFETCH(QString, asked);
    QFETCH(QString, said);
    QTemporaryDir dir;
    const QString clip = dir.filePath("clip.mp4");
    writeFile(clip, QByteArray(64, 'v'));
    const QString notes = dir.filePath("notes.txt");
    writeFile(notes, "n");
    // One file shows on its own (with its Open); two as rows.
    QList<FileTransfer> batch { make("c", TransferStatus::completed, true, clip) };
    // spotlightOpen exists only when the batch holds one file, so notes.txt is added for every
    // other row.
    if (click != "spotlightOpen")
        batch << make("n", TransferStatus::completed, true, notes);
    const QStringList steps = click.split('>');
    // A '>' in click means a picture row opens the viewer first, so the batch gets a picture to
    // open.
    if (steps.size() > 1) {
        QImage picture(32, 32, QImage::Format_RGB32);
        picture.fill(Qt::blue);
        QVERIFY(picture.save(dir.filePath("shot.png")));
        batch << make("s", TransferStatus::completed, true, dir.filePath("shot.png"));
    }
    _source.setBatch(batch, true, "Ann");
    // Fresh preferences for this row only.
    TempPreferences prefs;
    SnackBarQueue::instance()->clear();
    // Clears the shared bar queue on exit, so a later row cannot read this row's error.
    const auto clearBars = qScopeGuard([] { SnackBarQueue::instance()->clear(); });
    QTemporaryDir bin;
    // Saved before any change, so the guard below can restore them.
    const QByteArray savedPath = qgetenv("PATH"), savedBus = qgetenv("DBUS_SESSION_BUS_ADDRESS"),
                     savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    // Runs on every exit from this function, failed checks included. It restores PATH, the bus
    // address, the runtime directory and the downloads override, and puts the recording launcher
    // back.
    const auto restore = qScopeGuard([&] {
        qputenv("PATH", savedPath);
        qputenv("DBUS_SESSION_BUS_ADDRESS", savedBus);
        qputenv("XDG_RUNTIME_DIR", savedRuntime);
        FileHandler::setDownloadsDirectoryOverride({});
        DesktopLauncher::setInstance(&_launcher);
    });
    if (realDesktop) {
        // No session bus: showing a file in its folder opens the folder with xdg-open too.
        writeFile(bin.filePath("xdg-open"), "#!/bin/sh\nexit 3\n", QFile::ExeOwner);
        // Prepended, so this xdg-open is found before any real one.
        qputenv("PATH", bin.path().toUtf8() + ':' + savedPath);
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        qputenv("XDG_RUNTIME_DIR", bin.path().toUtf8());
        FileHandler::setDownloadsDirectoryOverride(dir.path());
        // Null makes the app use its own launcher, which reaches the fake xdg-open.
        DesktopLauncher::setInstance(nullptr);
    } else {
        // Every open then fails at once, and the call is still recorded.
        _launcher.refuses = true;
    }
    auto view = hostView({ { "page", page }, { "folder", dir.path() }, { "language", language },
        { "batchSource", QVariant::fromValue<QObject*>(&_source) },
        { "deviceProvider", QVariant::fromValue<QObject*>(&_device) } });
    QVERIFY(view);
    // The part before any '>' may be "card/button". For example, "fileCard_clip.mp4/openButton"
    // finds the card by name, then the openButton inside it.
    const QStringList path = steps.first().split('/');
    QQuickItem* target = nullptr;
    QTRY_VERIFY((target = findItem(view.get(), path.first())) && target->isVisible());
    if (path.size() > 1)
        QVERIFY((target = findVisual(target, path.last())));
    // The first click opens the viewer. The target becomes the viewer's own button, searched
    // inside its content item so the screen's button of the same name is skipped.
    if (steps.size() > 1) {
        QVERIFY(clickItem(view.get(), target));
        QObject* viewer = nullptr;
        QTRY_VERIFY(
            (viewer = view->rootObject()->findChild<QObject*>("mediaViewer")) && viewer->property("opened").toBool());
        auto* content = viewer->property("contentItem").value<QQuickItem*>();
        QVERIFY(content);
        QTRY_VERIFY((target = findVisual(content, steps.last())) && target->isVisible());
    }
    // The transfer and received-files screens hand their bars to the root; settings shows its own.
    const auto shown = [&] {
        // The text counts as shown if it is in the host's snacks list, or if the shared queue
        // holds it as an error.
        return view->rootObject()->property("snacks").toStringList().contains(said)
            || (SnackBarQueue::instance()->text() == said && SnackBarQueue::instance()->kind() == "error");
    };
    QVERIFY(clickItem(view.get(), target));
    if (realDesktop) {
        // The opener started: nothing is said until it has given up.
        QVERIFY(!shown());
    } else {
        // Exactly one call, of the kind the row expects: openFile, openFolder or showInFolder.
        QTRY_COMPARE(_launcher.calls.size(), 1);
        QVERIFY2(_launcher.calls.first().startsWith(asked), qPrintable(_launcher.calls.first()));
    }
    // On failure the message lists both places a bar could have gone.
    QTRY_VERIFY2(shown(),
        qPrintable(view->rootObject()->property("snacks").toStringList().join(" | ") + " / "
            + SnackBarQueue::instance()->text()));
}

// Tapping a picture row opens the viewer over the completed files only, starting at the tapped
// picture, and the launcher is never asked.
void TestScreensQml::pictureRowOpensTheViewerAtIt()
{
    QTemporaryDir dir;
    for (const char* name : { "one.png", "two.jpg" }) {
        QImage img(32, 32, QImage::Format_RGB32);
        img.fill(Qt::blue);
        QVERIFY(img.save(dir.filePath(name)));
    }
    // The failed file sits between the two pictures; it must be left out of the viewer's list.
    _source.setBatch(
        { make("p1", TransferStatus::completed, true, dir.filePath("one.png")), make("f", TransferStatus::failed, true),
            make("p2", TransferStatus::completed, true, dir.filePath("two.jpg")) },
        true, "Ann");
    auto view = hostView({ { "page", "transfer" }, { "batchSource", QVariant::fromValue<QObject*>(&_source) } });
    QVERIFY(view);
    QTRY_VERIFY(findItem(view.get(), "fileRow_two.jpg"));
    QVERIFY(clickItem(view.get(), findItem(view.get(), "fileRow_two.jpg")));
    // The viewer browses the completed files, starting at the tapped one.
    QTRY_VERIFY(!view->rootObject()->property("viewerItems").isNull());
    const QVariantMap shown = view->rootObject()->property("viewerItems").toMap();
    // Index 1 of 2: one.png is 0 and two.jpg is 1 once the failed file is dropped.
    QCOMPARE(shown.value("index").toInt(), 1);
    const QVariantList items = shown.value("items").toList();
    QCOMPARE(items.size(), 2);
    QCOMPARE(items[1].toMap().value("path").toString(), dir.filePath("two.jpg"));
    QObject* viewer = findItem(view.get(), "transferScreen")->findChild<QObject*>("mediaViewer");
    QVERIFY(viewer);
    QTRY_VERIFY(viewer->property("opened").toBool());
    QVERIFY(_launcher.calls.isEmpty());
}

// '#' and "%25" mean something in a URL: the picture is found by its path all the same.
void TestScreensQml::picturesNamedWithHashOrPercentShow()
{
    QTemporaryDir dir;
    for (const char* name : { "beach #2.png", "sale 100%25.jpg" }) {
        QImage img(32, 32, QImage::Format_RGB32);
        img.fill(Qt::blue);
        QVERIFY(img.save(dir.filePath(name)));
    }
    _source.setBatch({ make("p1", TransferStatus::completed, true, dir.filePath("beach #2.png")),
                         make("p2", TransferStatus::completed, true, dir.filePath("sale 100%25.jpg")) },
        true, "Ann");
    auto view = hostView({ { "page", "transfer" }, { "batchSource", QVariant::fromValue<QObject*>(&_source) } });
    QVERIFY(view);
    for (const char* name : { "fileRow_beach #2.png", "fileRow_sale 100%25.jpg" }) {
        QTRY_VERIFY(findItem(view.get(), name));
        // A hidden categoryBox means the row shows the picture itself, not its kind's icon.
        QTRY_VERIFY2(!findVisual(findItem(view.get(), name), "categoryBox")->isVisible(), name);
    }
    // One file: the big picture of the spotlight.
    _source.setBatch({ make("p1", TransferStatus::completed, true, dir.filePath("sale 100%25.jpg")) }, true, "Ann");
    QTRY_VERIFY(findItem(view.get(), "spotlightPicture"));
    QTRY_COMPARE(findItem(view.get(), "spotlightPicture")->property("status").toInt(), 1); // Image.Ready
}

// A picture moved away since it arrived: its row shows the kind's icon, as
// the single-file view does; moved back, the picture again.
void TestScreensQml::pictureMovedAwayShowsItsKind()
{
    QTemporaryDir dir, elsewhere;
    for (const char* name : { "a.png", "b.png" }) {
        QImage img(32, 32, QImage::Format_RGB32);
        img.fill(Qt::blue);
        QVERIFY(img.save(dir.filePath(name)));
    }
    _source.setBatch({ make("p1", TransferStatus::completed, true, dir.filePath("a.png")),
                         make("p2", TransferStatus::completed, true, dir.filePath("b.png")) },
        true, "Ann");
    auto view = hostView({ { "page", "transfer" }, { "batchSource", QVariant::fromValue<QObject*>(&_source) } });
    QVERIFY(view);
    // Null-safe on the row only: the row must have a categoryBox once it exists.
    const auto iconShown = [&](const char* row) {
        QQuickItem* item = findItem(view.get(), QStringLiteral("fileRow_") + row);
        return item && findVisual(item, "categoryBox")->isVisible();
    };
    QTRY_VERIFY(findItem(view.get(), "fileRow_a.png") && !iconShown("a.png") && !iconShown("b.png"));
    // Only a.png moves, so only its row may switch to the icon.
    QVERIFY(QFile::rename(dir.filePath("a.png"), elsewhere.filePath("a.png")));
    QTRY_VERIFY(iconShown("a.png"));
    QVERIFY(!iconShown("b.png"));
    QVERIFY(QFile::rename(elsewhere.filePath("a.png"), dir.filePath("a.png")));
    QTRY_VERIFY(!iconShown("a.png"));

    _source.setBatch({ make("p3", TransferStatus::completed, true, dir.filePath("b.png")) }, true, "Ann");
    QTRY_COMPARE(findItem(view.get(), "spotlightPicture")->property("status").toInt(), 1); // Image.Ready
    QVERIFY(QFile::remove(dir.filePath("b.png")));
    // Removing the file leaves the spotlight picture with an empty source.
    QTRY_VERIFY(findItem(view.get(), "spotlightPicture")->property("source").toUrl().isEmpty());
}

// The switch follows the stored autostart entry, not the click. A failed change leaves it checked,
// and a successful one unchecks it. The name field reports every edit, the empty text included.
void TestScreensQml::autostartSwitchMovesOnlyOnSuccess()
{
    // entry is the stored autostart state the query reports; succeed decides whether the setter
    // changes it.
    bool entry = true, succeed = false;
    QList<bool> asked;
    SettingsModel::autostartQuery() = [&] { return entry; };
    SettingsModel::autostartSetter() = [&](bool on) {
        asked << on;
        if (succeed)
            entry = on;
        return succeed;
    };
    auto view = hostView({ { "page", "settings" }, { "deviceProvider", QVariant::fromValue<QObject*>(&_device) } });
    QVERIFY(view);
    QQuickItem* sw = findItem(view.get(), "autostartSwitch");
    // Starts checked only once the query has answered true.
    QTRY_COMPARE(sw->property("checked").toBool(), true); // once the entry has answered
    QVERIFY(clickItem(view.get(), sw));
    QTRY_COMPARE(asked, QList<bool> { false });
    // The setter was asked for off, returned false, and the switch stayed on.
    QCOMPARE(sw->property("checked").toBool(), true); // the change failed
    succeed = true;
    QVERIFY(clickItem(view.get(), sw));
    QTRY_COMPARE(sw->property("checked").toBool(), false);
    // Both clicks asked for off, because the switch was still on before the second.
    QCOMPARE(asked, (QList<bool> { false, false }));

    // The name field passes every edit on, a cleared field too (the state ignores it).
    QQuickItem* name = findItem(view.get(), "nameField");
    QCOMPARE(name->property("text").toString(), QStringLiteral("Desk"));
    _device.names.clear();
    QVERIFY(clickItem(view.get(), name));
    // "Desk" is four characters: End then four Backspaces send "Des", "De", "D" and "".
    QTest::keyClick(view.get(), Qt::Key_End);
    for (int i = 0; i < 4; ++i)
        QTest::keyClick(view.get(), Qt::Key_Backspace);
    QTRY_COMPARE(_device.names.size(), 4);
    QCOMPARE(_device.names.last(), QString());
}

void TestScreensQml::languageThatCannotBeStoredSaysSo_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("error");
    // The bar's expected text per UI language.
    QTest::newRow("en") << "en"
                        << "Could not change the language: the settings cannot be saved";
    QTest::newRow("ar") << "ar" << QString::fromUtf8("تعذّر تغيير اللغة: لا يمكن حفظ الإعدادات");
}

// The preference folder cannot be made: the language stays, and an error says why.
void TestScreensQml::languageThatCannotBeStoredSaysSo()
{
    QFETCH(QString, language);
    QFETCH(QString, error);
    TempPreferences prefs;
    // Makes later saves fail; the check confirms the block took effect.
    QVERIFY(prefs.blockSaving());
    // The provider's system language list is English only.
    LocaleProvider locale([] { return QStringList { QStringLiteral("en") }; });
    SnackBarQueue* bars = SnackBarQueue::instance();
    bars->clear();
    const auto clear = qScopeGuard([bars] { bars->clear(); });
    auto view = hostView({ { "page", "settings" }, { "language", language },
        { "deviceProvider", QVariant::fromValue<QObject*>(&_device) },
        { "localeProvider", QVariant::fromValue<QObject*>(&locale) } });
    QVERIFY(view);
    QVERIFY(clickItem(view.get(), findItem(view.get(), "languageChip_fr")));
    QTRY_COMPARE(bars->text(), error);
    QCOMPARE(bars->kind(), QStringLiteral("error"));
    QCOMPARE(locale.currentCode(), QStringLiteral("system"));
    QVERIFY(findItem(view.get(), "languageChip_system")->property("selected").toBool());
}

// The splash replaces itself with /home 500 ms after the permission step finishes, whatever its
// answer. A splash removed before then never navigates.
void TestScreensQml::splashGoesHomeAfterThePermissionStep()
{
    QPromise<bool> permission;
    // Both seams are static: every splash created below uses this promise and this clock.
    SplashController::permissionStep() = [&] { return permission.future(); };
    FakeTimerSource clock;
    SplashController::timerSource() = &clock;
    // Started but not finished, so the step is pending when the splashes begin waiting.
    permission.start();
    // Two splash pages wait on the same step; the one removed first never navigates.
    auto kept = hostView({ { "page", "splash" } });
    auto removed = hostView({ { "page", "splash" } });
    QVERIFY(kept && removed);
    QObject* keptSplash = findItem(kept.get(), "splashScreen");
    QVERIFY(!keptSplash->property("permissionDone").toBool());
    // A full second passes with no navigation while the step is unfinished.
    clock.advance(1000);
    QVERIFY(kept->rootObject()->property("navLog").toStringList().isEmpty()); // still waiting for the step
    // Deactivating the second host's loader destroys its splash before the step ends.
    removed->rootObject()->property("loader").value<QObject*>()->setProperty("active", false);

    permission.addResult(false); // the answer is not looked at
    permission.finish();
    QTRY_VERIFY(keptSplash->property("permissionDone").toBool());
    // Then 500 ms more.
    clock.advance(499);
    QVERIFY(kept->rootObject()->property("navLog").toStringList().isEmpty());
    // One more millisecond reaches 500, and the kept splash replaces itself with /home.
    clock.advance(1);
    QTRY_COMPARE(kept->rootObject()->property("navLog").toStringList(), QStringList { "replace:/home" });
    QVERIFY(removed->rootObject()->property("navLog").toStringList().isEmpty());
    // Puts back a step that is already done and the system clock for any later test.
    SplashController::permissionStep() = [] { return QtFuture::makeReadyFuture(true); };
    SplashController::timerSource() = TimerSource::system();
}

// Settings and received files show the sheets' companion card and banner,
// with the answer of the installed check (asked again after a delete).
void TestScreensQml::companionCardAndBannerFollowTheAnswer()
{
    // Once with the installed answer false and once with true. The settings label must show the
    // matching text.
    for (const bool installed : { false, true }) {
        EcosystemService::installedAnswerForTesting() = installed;
        auto view = hostView({ { "page", "settings" }, { "deviceProvider", QVariant::fromValue<QObject*>(&_device) } });
        QVERIFY(view);
        QTRY_VERIFY(findItem(view.get(), "companionStoreLabel"));
        QCOMPARE(findItem(view.get(), "companionStoreLabel")->property("text").toString(),
            installed ? QStringLiteral("Installed \u2022 View on Google Play")
                      : QStringLiteral("Get Lumevra on Google Play"));
    }

    // Not installed, so the received-files banner shows.
    EcosystemService::installedAnswerForTesting() = false;
    QTemporaryDir dir;
    writeFile(dir.filePath("report.pdf"), "%PDF-1.4");
    writeFile(dir.filePath("old.txt"), "x");
    auto view = hostView({ { "page", "received" }, { "folder", dir.path() } });
    QVERIFY(view);
    QObject* screen = findItem(view.get(), "receivedFilesScreen");
    QTRY_COMPARE(screen->property("files").value<QObject*>()->property("count").toInt(), 2);
    QQuickItem* banner = findItem(view.get(), "companionBanner");
    QVERIFY(banner);
    QTRY_VERIFY(banner->isVisible());
    QVERIFY(clickItem(view.get(), findVisual(banner, "companionGetApp")));
    // The banner's button asks the launcher to open the store page link from ProductLinks.
    QTRY_COMPARE(_launcher.calls, QStringList { "openUrl:" + ProductLinks::lumevraStorePage });
    // The companion was installed meanwhile: the delete asks again.
    EcosystemService::installedAnswerForTesting() = true;
    // The delete checks the installed answer again, now true, which hides the banner.
    QMetaObject::invokeMethod(screen, "confirmDelete", Q_ARG(QVariant, dir.filePath("old.txt")));
    QTRY_VERIFY(!banner->isVisible());
}

// Escape closes the viewer only, then leaves the screen; after the rating
// dialog over settings, Escape leaves settings.
void TestScreensQml::escapeClosesOneThingAtATime()
{
    // Escape goes one layer at a time on received files and on settings: first the open viewer or
    // rating dialog, then the screen itself.
    QTemporaryDir dir;
    QImage img(32, 32, QImage::Format_RGB32);
    img.fill(Qt::blue);
    QVERIFY(img.save(dir.filePath("shot.png")));
    // Twice: the viewer holding the keyboard, and the screen still holding it
    // (the press reaches the screen first).
    for (const bool screenKeepsKeys : { false, true }) {
        const QString lang = screenKeepsKeys ? "ar" : "en";
        auto view = hostView({ { "page", "received" }, { "folder", dir.path() }, { "language", lang } });
        QVERIFY(view);
        QObject* host = view->rootObject();
        auto* screen = findItem(view.get(), "receivedFilesScreen");
        QTRY_VERIFY(findItem(view.get(), "fileCard_shot.png"));
        QVERIFY(clickItem(view.get(), findItem(view.get(), "fileCard_shot.png")));
        QObject* viewer = screen->findChild<QObject*>("mediaViewer");
        QVERIFY(viewer);
        QTRY_VERIFY(viewer->property("opened").toBool());
        // In the second pass the screen takes the keyboard back while the viewer is still open.
        if (screenKeepsKeys)
            screen->forceActiveFocus();
        QTest::keyClick(view.get(), Qt::Key_Escape);
        // The first Escape closes only the viewer and does not navigate.
        QTRY_VERIFY(!viewer->property("visible").toBool());
        QCoreApplication::processEvents();
        QVERIFY2(host->property("navLog").toStringList().isEmpty(), qPrintable(lang));
        QTRY_VERIFY(screen->hasActiveFocus());
        // The next key must wait until the screen has focus and input is no longer blocked.
        QTRY_VERIFY(!screen->property("_inputBlocked").toBool());
        QTest::keyClick(view.get(), Qt::Key_Escape);
        // The second Escape leaves the screen with a single pop.
        QCOMPARE(host->property("navLog").toStringList(), QStringList { "pop:" });
    }

    TempPreferences prefs;
    ScreenServices::setEnabled(true); // the rating card opens the real dialog
    const auto off = qScopeGuard([] { ScreenServices::setEnabled(false); });
    // Tall enough that the rating card is on screen without scrolling.
    auto view = hostView(
        { { "page", "settings" }, { "deviceProvider", QVariant::fromValue<QObject*>(&_device) } }, QSize(900, 2000));
    QVERIFY(view);
    QObject* host = view->rootObject();
    QTRY_VERIFY(findItem(view.get(), "settingsScreen")->hasActiveFocus());
    QVERIFY(clickItem(view.get(), findItem(view.get(), "rateCard")));
    QTRY_VERIFY(findItem(view.get(), "rateUsDialogPanel") && findItem(view.get(), "rateUsDialogPanel")->isVisible());
    QTest::keyClick(view.get(), Qt::Key_Escape);
    // Gone or hidden both count as closed.
    QTRY_VERIFY(!findItem(view.get(), "rateUsDialogPanel") || !findItem(view.get(), "rateUsDialogPanel")->isVisible());
    QVERIFY(host->property("navLog").toStringList().isEmpty());
    QTRY_VERIFY(findItem(view.get(), "settingsScreen")->hasActiveFocus());
    QTest::keyClick(view.get(), Qt::Key_Escape);
    // Only the second Escape navigates.
    QCOMPARE(host->property("navLog").toStringList(), QStringList { "pop:" });
}

void TestScreensQml::dialogsReadFromTheLeadingEdge_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("language");
    // The named items from the window's left edge to its right.
    QTest::addColumn<QStringList>("fromTheLeft");
    // The text that starts the dialog's reading (its title), at the leading edge.
    QTest::addColumn<QString>("leading");
    // Each list holds the buttons as they should stand from left to right in a left-to-right
    // language.
    const QStringList open { "openConfirmCancel", "openConfirmShowInFolder", "openConfirmOpen" };
    const QStringList del { "deleteCancel", "deleteConfirm" };
    const QStringList viewer { "closeButton", "showInFolderButton", "openButton" };
    // Takes its list by value, so the reversed copy leaves the original for the English rows.
    const auto reversed = [](QStringList l) {
        std::reverse(l.begin(), l.end());
        return l;
    };
    for (const char* language : { "en", "ar" }) {
        // Arabic rows expect the same buttons mirrored, the main button leftmost.
        const bool rtl = QByteArray(language) == "ar";
        QTest::newRow(qPrintable(QStringLiteral("received open-file question, %1").arg(language)))
            << "receivedOpen" << language << (rtl ? reversed(open) : open) << "openConfirmTitle";
        QTest::newRow(qPrintable(QStringLiteral("transfer open-file question, %1").arg(language)))
            << "transferOpen" << language << (rtl ? reversed(open) : open) << "openConfirmTitle";
        QTest::newRow(qPrintable(QStringLiteral("delete question, %1").arg(language)))
            << "delete" << language << (rtl ? reversed(del) : del) << "deleteTitle";
        QTest::newRow(qPrintable(QStringLiteral("viewer, %1").arg(language)))
            << "viewer" << language << (rtl ? reversed(viewer) : viewer) << "itemName";
    }
}

// The dialogs and the viewer sit in the window's overlay, outside the screen:
// in Arabic each reads from the right as the screen does, main button leftmost.
void TestScreensQml::dialogsReadFromTheLeadingEdge()
{
    // Opens one of the dialogs or the viewer on the received or transfer screen. It checks that
    // the named buttons stand in the given left-to-right order and that the title's words sit at
    // the reading's starting side.
    QFETCH(QString, dialog);
    QFETCH(QString, language);
    QFETCH(QStringList, fromTheLeft);
    QFETCH(QString, leading);
    QTemporaryDir dir;
    writeFile(dir.filePath("run.sh"), "#!/bin/sh\necho hi\n");
    QImage picture(32, 32, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    QVERIFY(picture.save(dir.filePath("beach.png")));
    // Space opens the newest: the picture for the viewer, else the script.
    setModified(dir.filePath(dialog == "viewer" ? "run.sh" : "beach.png"), 60);
    std::unique_ptr<QQuickView> view;
    if (dialog == "transferOpen") {
        _source.setBatch({ make("x", TransferStatus::completed, true, dir.filePath("run.sh")),
                             make("y", TransferStatus::failed, true) },
            true, "Ann");
        view = hostView({ { "page", "transfer" }, { "language", language },
            { "batchSource", QVariant::fromValue<QObject*>(&_source) } });
        QVERIFY(view);
        QTRY_VERIFY(findItem(view.get(), "fileRow_run.sh"));
        QVERIFY(clickItem(view.get(), findItem(view.get(), "fileRow_run.sh")));
    } else {
        view = hostView({ { "page", "received" }, { "folder", dir.path() }, { "language", language } });
        QVERIFY(view);
        QQuickItem* screen = findItem(view.get(), "receivedFilesScreen");
        QTRY_COMPARE(screen->property("files").value<QObject*>()->property("count").toInt(), 2);
        QTRY_VERIFY(screen->hasActiveFocus());
        // The delete question is opened directly through askDelete with the path and the shown
        // name.
        if (dialog == "delete")
            QMetaObject::invokeMethod(screen, "askDelete", Q_ARG(QVariant, dir.filePath("run.sh")),
                Q_ARG(QVariant, QStringLiteral("run.sh")));
        else
            QTest::keyClick(view.get(), Qt::Key_Space);
    }
    // The viewer's buttons by their names inside it (the screen has an "openButton" too).
    const auto find = [&](const QString& name) -> QQuickItem* {
        if (dialog != "viewer")
            return findItem(view.get(), name);
        QObject* viewer = findItem(view.get(), "receivedFilesScreen")->findChild<QObject*>("mediaViewer");
        auto* content = viewer ? qvariant_cast<QQuickItem*>(viewer->property("contentItem")) : nullptr;
        return content ? findVisual(content, name) : nullptr;
    };
    for (const QString& name : fromTheLeft)
        QTRY_VERIFY2(find(name) && find(name)->isVisible(), qPrintable(name));
    QTRY_VERIFY2(find(leading) && find(leading)->isVisible(), qPrintable(leading));
    // The scene x of the item's left edge.
    const auto left = [&](const QString& name) { return find(name)->mapToScene(QPointF(0, 0)).x(); };
    // Once laid out (a mirrored row is placed at its next polish).
    const auto order = [&] {
        QStringList seen;
        for (const QString& name : fromTheLeft)
            seen << QStringLiteral("%1 at %2").arg(name).arg(left(name));
        return seen.join(QStringLiteral(", "));
    };
    // True only when every left edge is strictly right of the one before; equal positions fail.
    const auto ordered = [&] {
        for (int i = 1; i < fromTheLeft.size(); ++i)
            if (left(fromTheLeft[i - 1]) >= left(fromTheLeft[i]))
                return false;
        return true;
    };
    // Retried, since a mirrored row is placed only at its next polish.
    QTRY_VERIFY2(ordered(), qPrintable(order()));
    // Where the leading text's words are drawn: right of the buttons' start in
    // Arabic, in the left half otherwise.
    QQuickItem* title = find(leading);
    const QRectF box = title->mapRectToScene(QRectF(0, 0, title->width(), title->height()));
    // contentWidth is the width of the drawn words, which may be narrower than the item.
    const qreal words = title->property("contentWidth").toReal();
    const bool right = title->property("effectiveHorizontalAlignment").toInt() == Qt::AlignRight;
    // Right-aligned words end at the box's right edge, so they start contentWidth before it.
    // Example: a box from 100 to 500 with 120 of words starts at 380; left-aligned, at 100.
    const qreal textLeft = right ? box.right() - words : box.left();
    // Arabic: the words must end past the middle and start right of the leftmost button. Otherwise
    // they must start in the left half.
    if (language == "ar")
        QVERIFY2(textLeft + words > view->width() / 2 && textLeft > left(fromTheLeft.first()),
            qPrintable(QStringLiteral("%1 .. %2").arg(textLeft).arg(textLeft + words)));
    else
        QVERIFY2(textLeft < view->width() / 2, qPrintable(QString::number(textLeft)));
}

int main(int argc, char** argv)
{
    // A plain QGuiApplication; every slot runs in this one process, in declaration order.
    QGuiApplication app(argc, argv);
    TestScreensQml tc;
    return QTest::qExec(&tc, argc, argv);
}
#include "test_screens_qml.moc"
