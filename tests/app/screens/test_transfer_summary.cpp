// The transfer screen's summary, rows and categories decided from lists of files.
#include "config/app_theme.h"
#include "screens/transfer/file_row_style.h"
#include "screens/transfer/transfer_screen_model.h"
#include "screens/transfer/transfer_summary.h"
#include "services/support/shown_name.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>

using namespace flurbeam;

namespace {
using S = TransferStatus;

// A batch file: status, size and bytes so far; incoming files get a saved path when done.
FileTransfer file(const QString& name, S status, bool incoming = false, qint64 size = 100, qint64 done = -1,
    double speed = 0, std::optional<QString> error = std::nullopt)
{
    FileTransferOptions o;
    // A negative done means not given: a completed file then counts its full size and any other
    // status counts zero, so file("a", S::completed) reports 100 of 100 bytes.
    o.transferredBytes = done >= 0 ? done : (status == S::completed ? size : 0);
    o.speed = speed;
    o.errorMessage = error;
    // Only incoming files that completed get a saved path, under the home folder's Downloads;
    // savedFolderText and the "Saved to" subtitles later read that path.
    if (incoming && status == S::completed)
        o.savedPath = QDir::homePath() + QStringLiteral("/Downloads/Flurbeam/") + name;
    // Outgoing files get a source path and incoming ones none, so a completed incoming file has a
    // saved path and no source path, which is the case the "incoming by its paths" row depends on.
    if (!incoming)
        o.filePath = QStringLiteral("/data/") + name;
    // The name goes in as both the first and second constructor arguments, so two files in one
    // batch differ only if their names differ.
    return FileTransfer(name, name, size, status, incoming, o);
}

// The colour a view draws, in the dark theme.
QColor shown(const ThemeColor& c)
{
    // Resolves through the dark theme built with false, the same theme the expected colours in the
    // data tables come from, so the colour columns only hold for that theme.
    return AppTheme::darkTheme(false)->resolve(c.toVariant());
}

// Flattens each button to "row:label:style" so a whole button layout, order included, compares as
// one QStringList.
QStringList labels(const TransferSummary& s)
{
    QStringList l;
    for (const SummaryButton& b : s.buttons)
        l << QStringLiteral("%1:%2:%3").arg(b.row).arg(b.label, b.style);
    return l;
}
} // namespace

// Runs as a Qt Test class: each private slot is a test, and a slot ending in _data fills the table
// that the slot of the same name without the suffix then runs once per row.
class TestTransferSummary : public QObject {
    Q_OBJECT
private slots:
    // Each _data/test pair must keep matching names, or QTest runs the test with no rows and
    // QFETCH fails.
    void summary_data();
    void summary();
    void whatHappened_data();
    void whatHappened();
    void runningSubtitles();
    void savedFolderNamesTheFolderUsed();
    void rows_data();
    void rows();
    void categoryByExtension_data();
    void categoryByExtension();
    void aLargeBatchIsRefreshedOncePerBurst();
    void twoSendersKeepTheirNamesOnTheirRows();
};

// Columns give the batch, its direction and peer, then every summary field the screen shows;
// buttons use the row:label:style form built by labels.
void TestTransferSummary::summary_data()
{
    QTest::addColumn<QList<FileTransfer>>("files");
    QTest::addColumn<bool>("incoming");
    QTest::addColumn<QString>("peer");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("ring");
    QTest::addColumn<QString>("percent");
    QTest::addColumn<QString>("headline");
    QTest::addColumn<QString>("subtitle");
    QTest::addColumn<QColor>("subtitleColor");
    QTest::addColumn<QStringList>("buttons");

    // The secondary colour is the theme's text colour, while green, orange and red are the fixed
    // transfer colours, so subtitles that report a state differ from the neutral ones.
    const QColor secondary = AppTheme::darkTheme(false)->textSecondary, green = TransferColors::green,
                 orange = TransferColors::orange, red = TransferColors::red;
    // With no files the summary still has a title, a running ring at 0% and a headline, but no
    // subtitle and no buttons.
    QTest::newRow("empty") << QList<FileTransfer> {} << false << ""
                           << "Transfer" << int(RingCase::running) << "0%"
                           << "No active transfers"
                           << "" << secondary << QStringList {};
    // A single running file: 40 of 100 bytes gives 40%, the headline is the name wrapped in
    // isolate characters, and a lone file gets CANCEL rather than CANCEL ALL.
    QTest::newRow("one outgoing running")
        << QList<FileTransfer> { file("a.pdf", S::inProgress, false, 100, 40) } << false << ""
        << "Sending Files..." << int(RingCase::running) << "40%"
        << QStringLiteral("\u2066a.pdf\u2069") // the file's name, isolated
        << "Keep both devices nearby until finished" << secondary
        << QStringList { "0:PAUSE:tinted", "0:CANCEL:tinted", "1:MINIMIZE:neutral" };
    // The name carries control characters and a newline; the expected headline keeps only the
    // visible name inside isolates, and the paused subtitle omits the peer even though one is
    // given.
    QTest::newRow("one outgoing paused") << QList<FileTransfer> { file(QStringLiteral("a.pdf\u202E\n"), S::paused,
        false, 100, 40) } << false << "Bob"
                                         << "Transfer Paused" << int(RingCase::paused) << "40%"
                                         << QStringLiteral("\u2066a.pdf\u2069") // without its controls
                                         << "Transfer paused" << orange
                                         << QStringList { "0:RESUME:tinted", "0:CANCEL:tinted", "1:MINIMIZE:neutral" };
    // Bytes add up across the batch: 100 + 50 + 0 of 300 is 50%; "2 of 3" is the position of the
    // running file, and several files turn CANCEL into CANCEL ALL.
    QTest::newRow("three outgoing, second running")
        << QList<FileTransfer> { file("a", S::completed), file("b", S::inProgress, false, 100, 50),
               file("c", S::pending) }
        << false << "Bob"
        << "Sending Files..." << int(RingCase::running) << "50%"
        << "Sending 2 of 3..."
        << "Sending to Bob" << secondary
        << QStringList { "0:PAUSE:tinted", "0:CANCEL ALL:tinted", "1:MINIMIZE:neutral" };
    // The receiving side can stop the batch too, beside MINIMIZE.
    QTest::newRow("incoming running") << QList<FileTransfer> { file("a", S::inProgress, true, 100, 10),
        file("b", S::pending, true) } << true
                                      << "Ann"
                                      << "Receiving Files..." << int(RingCase::running) << "5%"
                                      << "Receiving 1 of 2..."
                                      << "Receiving from Ann" << secondary
                                      << QStringList { "0:MINIMIZE:neutral", "0:CANCEL ALL:tinted" };
    // Percent still counts bytes here: 30 + 0 of 200 is 15%; two cancelled files give a counted
    // headline and the CLOSE ALL button instead of the single-file DONE label.
    QTest::newRow("all cancelled") << QList<FileTransfer> { file("a", S::cancelled, false, 100, 30),
        file("b", S::cancelled) } << false
                                   << ""
                                   << "Transfer Cancelled" << int(RingCase::cancelled) << "15%"
                                   << "2 Files Cancelled"
                                   << "Transfer was cancelled." << orange
                                   << QStringList { "0:CLOSE ALL & MAIN MENU:mainBlue" };
    // A single cancelled file keeps the title as its headline and gets the DONE · MAIN MENU
    // button.
    QTest::newRow("one cancelled") << QList<FileTransfer> { file("a", S::cancelled) } << false << ""
                                   << "Transfer Cancelled" << int(RingCase::cancelled) << "0%"
                                   << "Transfer Cancelled"
                                   << "Transfer was cancelled." << orange
                                   << QStringList { "0:DONE · MAIN MENU:mainBlue" };
    // When one file failed and the other was cancelled, the batch reads as failed, in red with the
    // failed ring, not as cancelled.
    QTest::newRow("failed and cancelled")
        << QList<FileTransfer> { file("a", S::failed), file("b", S::cancelled) } << false << ""
        << "Transfer Failed" << int(RingCase::failed) << "0%"
        << "2 Files Failed"
        << "Transfer failed. Check connection and try again." << red
        << QStringList { "0:CLOSE ALL & MAIN MENU:mainBlue" };
    // A batch with failures is no success: how many went, how many did not.
    QTest::newRow("two sent, one failed")
        << QList<FileTransfer> { file("a", S::completed), file("b", S::completed),
               file("c", S::failed, false, 100, 60) }
        << false << "Bob"
        << "2 of 3 Sent" << int(RingCase::partial) << "2/3"
        << "2 of 3 Files Sent"
        << "1 failed • To Bob" << orange << QStringList { "0:CLOSE ALL & MAIN MENU:mainBlue" };
    // A partial batch shows counts, "2/3", instead of a byte percent; an incoming one adds OPEN
    // FOLDER and RECEIVED LIBRARY on rows 0 and 1, and its subtitle joins the cancelled count, the
    // save folder and the sender with bullets.
    QTest::newRow("two received, one cancelled by the sender")
        << QList<FileTransfer> { file("a", S::completed, true), file("b", S::cancelled, true),
               file("c", S::completed, true) }
        << true << "Ann"
        << "2 of 3 Received" << int(RingCase::partial) << "2/3"
        << "2 of 3 Files Received"
        << "1 cancelled • Saved to Downloads/Flurbeam • From Ann" << orange
        << QStringList { "0:OPEN FOLDER:surface", "1:RECEIVED LIBRARY:surface", "2:CLOSE ALL & MAIN MENU:mainBlue" };
    // Failed and cancelled counts are joined by a comma, failed first; with an empty peer no "To"
    // part follows.
    QTest::newRow("one of four, failed and cancelled")
        << QList<FileTransfer> { file("a", S::completed), file("b", S::failed), file("c", S::failed),
               file("d", S::cancelled) }
        << false << ""
        << "1 of 4 Sent" << int(RingCase::partial) << "1/4"
        << "1 of 4 Files Sent"
        << "2 failed, 1 cancelled" << orange << QStringList { "0:CLOSE ALL & MAIN MENU:mainBlue" };
    // One received file: green subtitle with the folder and sender, and a green DONE button on the
    // third row under the two folder buttons.
    QTest::newRow("single incoming done")
        << QList<FileTransfer> { file("pic.png", S::completed, true) } << true << "Ann"
        << "Transfer Complete" << int(RingCase::done) << "100%"
        << "File Received"
        << "Saved to Downloads/Flurbeam • From Ann" << green
        << QStringList { "0:OPEN FOLDER:surface", "1:RECEIVED LIBRARY:surface", "2:DONE · MAIN MENU:mainGreen" };
    // An outgoing success gets only the close button and no folder buttons.
    QTest::newRow("three sent") << QList<FileTransfer> { file("a", S::completed), file("b", S::completed),
        file("c", S::completed) }
                                << false << ""
                                << "Transfer Complete" << int(RingCase::done) << "100%"
                                << "3 Files Sent"
                                << "Sent successfully!" << green << QStringList { "0:CLOSE ALL & MAIN MENU:mainGreen" };
    // A file with a saved path and no source path counts as received, whatever the batch flag says.
    QTest::newRow("incoming by its paths")
        << QList<FileTransfer> { file("a", S::completed, true), file("b", S::completed, true) } << false << ""
        << "Transfer Complete" << int(RingCase::done) << "100%"
        << "2 Files Received"
        << "Saved to Downloads/Flurbeam" << green
        << QStringList { "0:OPEN FOLDER:surface", "1:RECEIVED LIBRARY:surface", "2:CLOSE ALL & MAIN MENU:mainGreen" };
}

// Builds the summary from the row's batch and checks each shown field against its column; colours
// go through shown so themed and fixed colours compare alike.
void TestTransferSummary::summary()
{
    QFETCH(QList<FileTransfer>, files);
    QFETCH(bool, incoming);
    QFETCH(QString, peer);
    const TransferSummary s = TransferSummary::of(files, incoming, peer);
    QTEST(s.title, "title");
    QTEST(int(s.ringCase), "ring");
    QTEST(s.percentText, "percent");
    QTEST(s.headline, "headline");
    QTEST(s.subtitle, "subtitle");
    QTEST(shown(s.subtitleColor), "subtitleColor");
    QTEST(labels(s), "buttons");
    // Never called a success while something did not arrive.
    const BatchFacts f = BatchFacts::of(files, incoming, peer);
    // Checked against every row regardless of its columns: any failed file in BatchFacts forbids
    // the complete title and any "successfully" in the subtitle.
    if (f.failed > 0) {
        QVERIFY(s.title != QLatin1String("Transfer Complete"));
        QVERIFY(!s.subtitle.contains(QLatin1String("successfully")));
    }
}

// A batch that did not go says why, from its files' reasons: their one
// reason, the cause the others followed, or that they differ.
void TestTransferSummary::whatHappened_data()
{
    // Each row holds only the batch and the subtitle expected for it; whatHappened builds every
    // batch as outgoing with no peer.
    QTest::addColumn<QList<FileTransfer>>("files");
    QTest::addColumn<QString>("subtitle");

    // Both helpers make outgoing files with no bytes sent, zero speed and the given reason as the
    // error message.
    const auto failed
        = [](const QString& name, const QString& why) { return file(name, S::failed, false, 100, 0, 0, why); };
    const auto cancelled
        = [](const QString& name, const QString& why) { return file(name, S::cancelled, false, 100, 0, 0, why); };
    // The generic text used for connection losses and for files that give no usable reason.
    const QString checkConnection = QStringLiteral("Transfer failed. Check connection and try again.");
    // The second reason is a follow-on of the first, so only the first is shown, with a full stop
    // added.
    QTest::newRow("full disk, the rest given up") << QList<FileTransfer> {
        failed("a", "Receiving device refused the file: No space left on the receiving device"),
        failed("b", "Transfer cancelled after the receiving device refused a file")
    } << "Receiving device refused the file: No space left on the receiving device.";
    // Identical reasons collapse to one, again ending with a full stop.
    QTest::newRow("expired") << QList<FileTransfer> { failed("a", "Transfer expired on the receiving device"),
        failed("b", "Transfer expired on the receiving device") }
                             << "Transfer expired on the receiving device.";
    // A long declined reason with a colon is kept whole; only the final full stop is added.
    QTest::newRow("declined") << QList<FileTransfer> { failed("a",
                                                           "Target device declined: The receiving device has "
                                                           "too many transfers open; try again later"),
        failed("b", "Target device declined: The receiving device has too many transfers open; try again later") }
                              << "Target device declined: The receiving device has too many transfers open; try "
                                 "again later.";
    // A plain "Cancelled" on the other file does not count as a differing reason, so the failed
    // file's reason stands alone.
    QTest::newRow("receiver's folder gone, cancelled by its sender") << QList<FileTransfer> {
        failed("a", "The receive folder was moved or renamed while the file was arriving"), cancelled("b", "Cancelled")
    } << "The receive folder was moved or renamed while the file was arriving.";
    // A lost connection maps to the generic check-connection text rather than its own wording,
    // even with a follow-on reason beside it.
    QTest::newRow("connection lost") << QList<FileTransfer> { failed("a", "Connection lost during transfer"),
        failed("b", "Transfer cancelled after connection error") }
                                     << checkConnection;
    // A single "Connection lost:" reason with a detail after the colon also gives the generic
    // text.
    QTest::newRow("receiver's link lost")
        << QList<FileTransfer> { failed("a", "Connection lost: Connection timed out") } << checkConnection;
    // Two unrelated reasons give neither one, only a note that each file says why.
    QTest::newRow("reasons differ") << QList<FileTransfer> { failed("a", "No space left on the receiving device"),
        failed("b", "The sender stopped sending") }
                                    << "The files ended for different reasons; each file says why.";
    // An empty reason plus a plain "Cancelled" leaves nothing to report, so the generic text is
    // used.
    QTest::newRow("nothing says why") << QList<FileTransfer> { failed("a", ""), cancelled("b", "Cancelled") }
                                      << checkConnection;
    // All cancelled: by whom, when the files say.
    QTest::newRow("receiver stopped receiving") << QList<FileTransfer> {
        cancelled("a", "The receiver stopped receiving"), cancelled("b", "The receiver stopped receiving")
    } << "The receiver stopped receiving.";
    // When every file just says "Cancelled", the subtitle is the plain cancelled sentence rather
    // than the reason itself.
    QTest::newRow("cancelled here") << QList<FileTransfer> { cancelled("a", "Cancelled"), cancelled("b", "Cancelled") }
                                    << "Transfer was cancelled.";
    // Some went: how many did not, and why.
    QTest::newRow("one sent, the rest stopped by the receiver") << QList<FileTransfer> { file("a", S::completed),
        cancelled("b", "The receiver stopped receiving"), cancelled("c", "The receiver stopped receiving") }
                                                                << "2 cancelled • The receiver stopped receiving";
    // Some files went: the subtitle is the count of those that did not, then the leading reason
    // after a bullet, with no full stop added.
    QTest::newRow("one sent, one lost") << QList<FileTransfer> { file("a", S::completed),
        failed("b", "Connection lost during transfer"), failed("c", "Transfer cancelled after connection error") }
                                        << "2 failed • Connection lost during transfer";
    // When the reasons differ in a partial batch, only the count is shown.
    QTest::newRow("one sent, reasons differ") << QList<FileTransfer> { file("a", S::completed),
        failed("b", "No space left on the receiving device"), failed("c", "The sender stopped sending") }
                                              << "2 failed";
}

// Passes outgoing with an empty peer, so none of the expected subtitles carries a "To" part.
void TestTransferSummary::whatHappened()
{
    QFETCH(QList<FileTransfer>, files);
    QTEST(TransferSummary::of(files, false, {}).subtitle, "subtitle");
}

// A running file with 1 MiB of 4 MiB sent and a speed of 1.5 × 1048576 bytes per second.
void TestTransferSummary::runningSubtitles()
{
    // Bytes flowing: the speed pill, with the peer after it.
    TransferSummary s = TransferSummary::of(
        { file("a", S::inProgress, false, 4 << 20, 1 << 20, 1.5 * 1048576) }, false, QStringLiteral("Bob"));
    // A non-zero speed switches the subtitle to the speed pill followed by the peer, and the ring
    // takes the fixed blue.
    QVERIFY(s.speedPill);
    QCOMPARE(s.subtitle, QStringLiteral("1.5 MB/s • Bob"));
    // While running, the close control only minimizes; once done it closes everything, as checked
    // a few lines below.
    QCOMPARE(s.closeTooltip, QStringLiteral("Minimize to background"));
    QCOMPARE(s.ringColor, TransferColors::blue);
    // Speed units step by 1024: 512 stays in B/s with no decimal, 2048 shows as 2.0 KB/s and
    // 1048576 as 1.0 MB/s.
    QCOMPARE(speedPillText(512), QStringLiteral("512 B/s"));
    QCOMPARE(speedPillText(2048), QStringLiteral("2.0 KB/s"));
    QCOMPARE(speedPillText(1048576), QStringLiteral("1.0 MB/s"));
    // Reassigns s to a finished single-file batch to check the done state.
    s = TransferSummary::of({ file("a", S::completed) }, false, {});
    QCOMPARE(s.closeTooltip, QStringLiteral("Close all & return to main menu"));
    // A completed batch fills the ring fully, and the counter reads done over total with spaced
    // slashes.
    QCOMPARE(s.ringValue, 1.0);
    QCOMPARE(s.filesCounter, QStringLiteral("1 / 1"));
}

// Saved paths are built by hand here so the folder can lie outside the default download location.
void TestTransferSummary::savedFolderNamesTheFolderUsed()
{
    FileTransferOptions o;
    o.savedPath = QStringLiteral("/srv/inbox/a.txt");
    const FileTransfer elsewhere(QStringLiteral("1"), QStringLiteral("a.txt"), 5, S::completed, true, o);
    // A folder outside the given home stays absolute, both from savedFolderText and in the
    // received subtitle.
    QCOMPARE(savedFolderText({ elsewhere }, QDir::homePath()), QStringLiteral("/srv/inbox"));
    QCOMPARE(TransferSummary::of({ elsewhere }, true, {}).subtitle, QStringLiteral("Saved to /srv/inbox"));
    o.savedPath = QStringLiteral("/home/u/Documents/Flurbeam/b.txt");
    const FileTransfer documents(QStringLiteral("2"), QStringLiteral("b.txt"), 5, S::completed, true, o);
    // A folder under the given home is shown relative to it, without the file name.
    QCOMPARE(savedFolderText({ documents }, QStringLiteral("/home/u")), QStringLiteral("Documents/Flurbeam"));
    // A failed file's path does not count.
    QCOMPARE(savedFolderText({ file("x", S::failed, true) }, QStringLiteral("/home/u")), QString());
}

// Each row is one file and its direction, then its status text, status colour, whether a progress
// bar shows, and its controls in the form rows builds.
void TestTransferSummary::rows_data()
{
    QTest::addColumn<FileTransfer>("transfer");
    QTest::addColumn<bool>("incoming");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QColor>("color");
    QTest::addColumn<bool>("bar");
    QTest::addColumn<QStringList>("controls");

    // The running blue is the theme's primaryText, not TransferColors::blue, which only the ring
    // uses.
    const QColor secondary = AppTheme::darkTheme(false)->textSecondary, blue = AppTheme::darkTheme(false)->primaryText;
    // Pictures, jpg and heic alike, get a view control, an open control shown only from a window
    // width of 430, and show-in-folder; a pdf gets just open and show-in-folder.
    QTest::newRow("completed picture") << file("a.jpg", S::completed) << false << "Ready to view"
                                       << TransferColors::green << false
                                       << QStringList { "View file", "Open in default app@430", "Show in folder" };
    QTest::newRow("completed heic") << file("a.heic", S::completed) << false << "Ready to view" << TransferColors::green
                                    << false
                                    << QStringList { "View file", "Open in default app@430", "Show in folder" };
    QTest::newRow("completed pdf") << file("a.pdf", S::completed) << false << "Ready to view" << TransferColors::green
                                   << false << QStringList { "Open file", "Show in folder" };
    // 50 of 200 bytes is 25%, and the 2048 B/s speed appears as 2.0 KB/s inside isolate
    // characters.
    QTest::newRow("outgoing running") << file("a", S::inProgress, false, 200, 50, 2048) << false
                                      << "25% • \u20662.0 KB/s\u2069" << blue << true
                                      << QStringList { "Pause file", "Cancel file" };
    // Paused with no bytes sent shows no percent and no bar; the 40% row below shows both.
    QTest::newRow("outgoing paused, not started")
        << file("a", S::paused, false, 100, 0) << false << "Paused" << TransferColors::orange << false
        << QStringList { "Resume file", "Cancel file" };
    QTest::newRow("outgoing paused at 40%")
        << file("a", S::paused, false, 100, 40) << false << "Paused • 40%" << TransferColors::orange << true
        << QStringList { "Resume file", "Cancel file" };
    // A pending outgoing file already offers pause and cancel, in the secondary colour with no
    // bar.
    QTest::newRow("outgoing pending") << file("a", S::pending) << false << "Waiting..." << secondary << false
                                      << QStringList { "Pause file", "Cancel file" };
    // Incoming rows carry a single status chip instead of per-file controls; here the chip shows
    // the percent.
    QTest::newRow("incoming running") << file("a", S::inProgress, true, 100, 70, 512) << true
                                      << "70% • \u2066512 B/s\u2069" << blue << true << QStringList { "chip 70%" };
    // No bytes of late: the provider's speed fell to 0.
    QTest::newRow("outgoing waiting for bytes")
        << file("a", S::inProgress, false, 200, 30) << false << "15% • Waiting..." << blue << true
        << QStringList { "Pause file", "Cancel file" };
    // A running file whose speed is zero shows "Waiting..." after its percent but keeps the bar.
    QTest::newRow("incoming waiting for bytes") << file("a", S::inProgress, true, 100, 70) << true << "70% • Waiting..."
                                                << blue << true << QStringList { "chip 70%" };
    // An incoming paused file keeps its bar at 70% and its chip switches to "Paused".
    QTest::newRow("incoming paused") << file("a", S::paused, true, 100, 70) << true << "Paused • 70%"
                                     << TransferColors::orange << true << QStringList { "chip Paused" };
    // An incoming pending file has no bar and a "Waiting" chip.
    QTest::newRow("incoming pending") << file("a", S::pending, true) << true << "Waiting..." << secondary << false
                                      << QStringList { "chip Waiting" };
    // A cancelled file with no message says "Cancelled"; the next row shows a message replacing
    // that word.
    QTest::newRow("cancelled") << file("a", S::cancelled) << false << "Cancelled" << secondary << false
                               << QStringList { "icon cancel" };
    QTest::newRow("cancelled by the receiver")
        << file("a", S::cancelled, false, 100, 30, 0, QStringLiteral("Cancelled by the receiver")) << false
        << "Cancelled by the receiver" << secondary << false << QStringList { "icon cancel" };
    // A failed file with no message falls back to "Failed"; with a message, as in the next row,
    // the message is shown, in red either way.
    QTest::newRow("failed, no text") << file("a", S::failed) << false << "Failed" << TransferColors::red << false
                                     << QStringList { "icon error" };
    QTest::newRow("failed with text") << file("a", S::failed, false, 100, 0, 0, QStringLiteral("Disk full")) << false
                                      << "Disk full" << TransferColors::red << false << QStringList { "icon error" };
}

// Builds the row state and renders each control as text: chips as "chip" plus their text, controls
// with no tooltip as "icon" plus their icon, others as their tooltip.
void TestTransferSummary::rows()
{
    QFETCH(FileTransfer, transfer);
    QFETCH(bool, incoming);
    const FileRowState r = FileRowState::of(transfer, incoming);
    QTEST(r.statusText, "status");
    QTEST(shown(r.statusColor), "color");
    QTEST(r.showBar, "bar");
    QStringList controls;
    for (const RowControl& c : r.controls) {
        // Checks kind first so a chip is never read by its tooltip; only tooltipped controls can
        // carry a width limit.
        if (c.kind == QLatin1String("chip"))
            controls << QStringLiteral("chip ") + c.text;
        else if (c.tooltip.isEmpty())
            controls << QStringLiteral("icon ") + c.icon;
        else
            controls << c.tooltip + (c.minWindowWidth ? QStringLiteral("@%1").arg(c.minWindowWidth) : QString());
    }
    QTEST(controls, "controls");
}

// Expected icons and colour values by file name; the colour column is compared as a QRgb including
// alpha.
void TestTransferSummary::categoryByExtension_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<QRgb>("color");
    // Extensions match regardless of case, as the upper-case JPEG and PDF rows show.
    QTest::newRow("jpeg upper") << "IMG.JPEG"
                                << "image" << 0xFF2B50ECu;
    QTest::newRow("svg") << "a.svg"
                         << "image" << 0xFF2B50ECu;
    QTest::newRow("webm") << "clip.webm"
                          << "video_file" << 0xFFFF4081u;
    QTest::newRow("opus") << "v.opus"
                          << "audio_file" << 0xFFFF9800u;
    QTest::newRow("pdf") << "doc.PDF"
                         << "picture_as_pdf" << 0xFFFF5252u;
    // A double extension goes by its last part, so .tar.gz lands in the archive category.
    QTest::newRow("tar.gz") << "a.tar.gz"
                            << "folder_zip" << 0xFF673AB7u;
    QTest::newRow("csv") << "t.csv"
                         << "description" << 0xFF448AFFu;
    // Names with no extension, names that only start with a dot, and unknown extensions all fall
    // back to the generic file icon, with the same colour value as the image rows.
    QTest::newRow("no extension") << "Makefile"
                                  << "insert_drive_file" << 0xFF2B50ECu;
    QTest::newRow("dot file") << ".bashrc"
                              << "insert_drive_file" << 0xFF2B50ECu;
    QTest::newRow("exe") << "setup.exe"
                         << "insert_drive_file" << 0xFF2B50ECu;
}

// Compares rgba so an alpha difference also fails the row.
void TestTransferSummary::categoryByExtension()
{
    QFETCH(QString, name);
    const FileCategoryStyle s = FileCategoryStyle::forFile(name);
    QTEST(s.icon, "icon");
    QTEST(s.color.rgba(), "color");
}

// Feeds a memory source into the screen model and counts changed signals to see when the model
// refreshes.
void TestTransferSummary::aLargeBatchIsRefreshedOncePerBurst()
{
    MemoryBatchSource source;
    TransferScreenModel model;
    model.setSource(&source);
    QSignalSpy refreshed(&model, &TransferScreenModel::changed);
    // A small batch is shown at every change.
    source.setBatch({ file("a.txt", S::pending, true) }, true, "Phone");
    source.setBatch({ file("a.txt", S::completed, true) }, true, "Phone");
    QCOMPARE(refreshed.count(), 2);
    QCOMPARE(model.completedCount(), 1);

    // A large one: a burst of file events is one refresh, with the last state.
    QList<FileTransfer> batch;
    // Builds a batch exactly kGatherFromFiles long; the loop below indexes up to 299, so this test
    // needs kGatherFromFiles to be at least 300.
    for (int i = 0; i < TransferScreenModel::kGatherFromFiles; ++i)
        batch << file(QString("f%1.txt").arg(i), S::pending, true);
    source.setBatch(batch, true, "Phone");
    // Cleared after the large batch is first set, so only the burst of updates is counted.
    refreshed.clear();
    for (int i = 0; i < 300; ++i) {
        batch[i] = file(QString("f%1.txt").arg(i), S::completed, true);
        source.setBatch(batch, true, "Phone");
    }
    // The 300 updates run without returning to the event loop, so at most one refresh may have
    // come out of them so far.
    QVERIFY(refreshed.count() <= 1);
    // QTRY_COMPARE spins the event loop until the deferred refresh lands with the last state, 300
    // completed; after it exactly one signal has been sent.
    QTRY_COMPARE(model.completedCount(), 300);
    QCOMPARE(refreshed.count(), 1);
}

// Two senders' files on one screen: each row names its own sender, the
// summary both; files of one sender alone leave the rows as they are.
void TestTransferSummary::twoSendersKeepTheirNamesOnTheirRows()
{
    // Drives the model through a memory source that also takes one sender name per file.
    MemoryBatchSource source;
    TransferScreenModel model;
    model.setSource(&source);
    // Reads each row's sender text through the rows model's SenderTextRole, in row order.
    const auto senders = [&model] {
        QStringList out;
        for (int r = 0; r < model.rows()->rowCount(); ++r)
            out << model.rows()->index(r, 0).data(TransferRowsModel::SenderTextRole).toString();
        return out;
    };
    const QList<FileTransfer> files { file("a.txt", S::completed, true), file("b.txt", S::completed, true),
        file("c.txt", S::inProgress, true, 100, 40) };
    // The fourth argument gives each file's sender in order; the third is the batch peer.
    source.setBatch(files, true, "Bravo", { "Alpha", "Alpha", "Bravo" });
    // Expectations go through shownPeerName, so they follow however the app formats a peer name.
    const QString alpha = shownPeerName("Alpha"), bravo = shownPeerName("Bravo");
    // With two senders, each row names its own sender after "From ".
    QCOMPARE(senders(), (QStringList { "From " + alpha, "From " + alpha, "From " + bravo }));
    // The summary peer joins the distinct senders in order of first appearance, and the subtitle
    // reuses that joined text.
    QCOMPARE(model.summary().value("peer").toString(), alpha + ", " + bravo);
    QCOMPARE(model.summary().value("subtitle").toString(), "Receiving from " + alpha + ", " + bravo);
    // One sender: its name in the summary only.
    source.setBatch(files, true, "Alpha", { "Alpha", "Alpha", "Alpha" });
    // When every file has the same sender, the rows carry empty sender text and only the summary
    // names it.
    QCOMPARE(senders(), (QStringList { "", "", "" }));
    QCOMPARE(model.summary().value("peer").toString(), alpha);
    // Many senders: the summary names three and counts the rest.
    QList<FileTransfer> five;
    QStringList names;
    for (int i = 0; i < 5; ++i) {
        five << file(QString("f%1.txt").arg(i), S::completed, true);
        names << QString("Peer%1").arg(i);
    }
    // Five distinct senders: the summary names the first three and adds "+2" for the rest.
    source.setBatch(five, true, "Peer4", names);
    QCOMPARE(model.summary().value("peer").toString(),
        shownPeerName("Peer0") + ", " + shownPeerName("Peer1") + ", " + shownPeerName("Peer2") + " +2");
    // Even when the summary shortens the list, each row keeps its own sender's name.
    QCOMPARE(senders().last(), "From " + shownPeerName("Peer4"));
}

// Runs the tests without a GUI application; the moc include is needed because the Q_OBJECT class
// is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestTransferSummary)
#include "test_transfer_summary.moc"
