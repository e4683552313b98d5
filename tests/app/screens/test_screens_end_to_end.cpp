// The screens in the app's real root view and window, under Xvfb, inside
// namespace B of a fresh pair: a flurbeam-peer in namespace A sends three
// files and cancels the second on its way; the transfer screen shows the batch
// running, then "2 of 3" with the cancelled row, and the received-files
// screen lists the two files that arrived. Then B sends to a flurbeam-peer in
// A with its transfer screen minimised: a send that arrives says nothing, one
// whose receiver vanishes says so on the home screen, whose bar leads back to
// the transfer screen. Without root it is skipped.
#include "config/preferences.h"
#include "providers/device_provider.h"
#include "providers/transfer_provider.h"
#include "root/flurbeam_app_state.h"
#include "screens/home/home_controller.h"
#include "screens_test_support.h"
#include "services/http/file_handler.h"
#include "services/nearby/nearby_service.h"
#include "support/await_future.h"
#include "support/files.h"
#include "support/netns.h"
#include "support/root_view.h"
#include "support/settled_frame.h"
#include "support/temp_preferences.h"
#include "support/xvfb.h"
#include "widgets/snack_bar_queue.h"

#include <QApplication>
#include <QDir>
#include <QQmlComponent>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <unistd.h>

Q_IMPORT_QML_PLUGIN(Flurbeam_AppPlugin)
Q_IMPORT_QML_PLUGIN(Flurbeam_SheetsPlugin)

using namespace flurbeam;
using namespace flurbeam::test;

namespace {
QString makeFile(const QTemporaryDir& dir, const QString& name, qint64 size)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write(QByteArray(size, 'x'));
    return path;
}

QString text(QQuickItem* item)
{
    return item ? item->property("text").toString() : QString();
}

QQuickItem* find(QQuickWindow* window, const QString& name)
{
    return findVisual(window->contentItem(), name);
}
} // namespace

class TestScreensEndToEnd : public QObject {
    Q_OBJECT
private slots:
    void batchWithACancelledFile();
    void minimisedSendThatFailsSaysSoAtHome();

private:
    TempPreferences _prefs;
};

void TestScreensEndToEnd::batchWithACancelledFile()
{
    RecordingLauncher launcher;
    DesktopLauncher::setInstance(&launcher);
    QTemporaryDir src, received(QDir::tempPath() + "/flurbeam-screens-XXXXXX");
    FileHandler::setDownloadsDirectoryOverride(received.path());
    const QString one = makeFile(src, "one.bin", 3 << 20);
    // Large enough that the sender's progress passes the cancel point before the end (sparse).
    const QString two = makeSparseFile(src.path(), QStringLiteral("two.bin"), qint64(256) << 20);
    QVERIFY(!two.isEmpty());
    const QString three = makeFile(src, "three.txt", 2000);

    FlurbeamAppState::Options o;
    o.showWindow = [] {};
    RootView root(o);
    QVERIFY2(root.app, qPrintable(root.errors));
    FlurbeamAppState& state = *root.state;
    QQuickWindow& window = root.window;
    std::unique_ptr<QQuickItem>& app = root.app;
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The splash gives way to the home route.
    QTRY_VERIFY_WITH_TIMEOUT(!find(&window, "splashScreen"), 5000);

    DeviceProvider& dp = *state.deviceProvider();
    awaitFuture(dp.toggleAdvertising(), 10000);
    QVERIFY(dp.isAdvertising());
    // The sender holds its batch a moment early on, and cancels the second file halfway.
    NamespacePeer sender(qEnvironmentVariable("FLURBEAM_NETNS_A"),
        { "send", "--to", qEnvironmentVariable("FLURBEAM_NETNS_IP_B"), "--name", "Laptop", "--pause-at", "1",
            "--pause-ms", "1500", "--cancel-index", "1", "--cancel-at", QString::number(1 << 16), one, two, three });

    // Running: the root pushed the transfer screen.
    QTRY_VERIFY_WITH_TIMEOUT(find(&window, "transferScreen"), 15000);
    QQuickItem* title = find(&window, "title");
    QTRY_COMPARE_WITH_TIMEOUT(text(title), QStringLiteral("Receiving Files..."), 10000);
    QObject* navigator = app->findChild<QObject*>("navigator");
    QTRY_VERIFY(!navigator->property("busy").toBool()); // the push has settled
    const QString shots = QCoreApplication::applicationDirPath() + "/screens_render";
    QDir().mkpath(shots);
    QVERIFY(window.grabWindow().save(shots + "/e2e_transfer_running.png"));

    QTRY_VERIFY_WITH_TIMEOUT(state.transferProvider()->isBatchComplete(), 30000);
    QTRY_COMPARE(text(find(&window, "title")), QStringLiteral("2 of 3 Received"));
    QCOMPARE(text(find(&window, "headline")), QStringLiteral("2 of 3 Files Received"));
    QVERIFY2(text(find(&window, "subtitle")).startsWith("1 cancelled"), qPrintable(text(find(&window, "subtitle"))));
    QQuickItem* cancelledRow = find(&window, "fileRow_two.bin");
    QVERIFY(cancelledRow);
    QCOMPARE(text(findVisual(cancelledRow, "statusLine")).contains("Cancelled"), true);
    QVERIFY(window.grabWindow().save(shots + "/e2e_transfer_partial.png"));

    // RECEIVED LIBRARY: the two files that arrived.
    QQuickItem* library = find(&window, "button_receivedLibrary");
    QVERIFY(library && library->isVisible());
    const QPointF centre = library->mapToScene(QPointF(library->width() / 2, library->height() / 2));
    QTest::mouseClick(&window, Qt::LeftButton, {}, centre.toPoint());
    QTRY_VERIFY_WITH_TIMEOUT(find(&window, "receivedFilesScreen"), 5000);
    QObject* files = find(&window, "receivedFilesScreen")->property("files").value<QObject*>();
    QTRY_COMPARE_WITH_TIMEOUT(files->property("count").toInt(), 2, 5000);
    QTRY_VERIFY(find(&window, "fileCard_one.bin") && find(&window, "fileCard_three.txt"));
    QTRY_VERIFY(!navigator->property("busy").toBool());
    QVERIFY(!find(&window, "fileCard_two.bin"));
    QVERIFY(window.grabWindow().save(shots + "/e2e_received_files.png"));

    QCOMPARE(sender.finish(), 0);
    app.reset();
    FlurbeamAppState::setInstance(nullptr);
    awaitFuture(dp.nearbyService()->stopAll(false));
    FileHandler::setDownloadsDirectoryOverride({});
    DesktopLauncher::setInstance(nullptr);
}

void TestScreensEndToEnd::minimisedSendThatFailsSaysSoAtHome()
{
    RecordingLauncher launcher;
    DesktopLauncher::setInstance(&launcher);
    // The rating question was answered already: it does not come up over the home screen.
    {
        const auto prefs = Preferences::open();
        prefs->setValue("flurbeam_has_rated_app", true);
        QVERIFY(Preferences::commit(*prefs));
    }
    QTemporaryDir src, inbox(QDir::tempPath() + "/flurbeam-screens-XXXXXX");
    const QString note = makeFile(src, "note.txt", 2000);
    const QString film = makeSparseFile(src.path(), QStringLiteral("film.mkv"), qint64(256) << 20);
    QVERIFY(!film.isEmpty());
    FlurbeamAppState::Options o;
    o.showWindow = [] {};
    RootView root(o);
    QVERIFY2(root.app, qPrintable(root.errors));
    FlurbeamAppState& state = *root.state;
    QQuickWindow& window = root.window;
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY_WITH_TIMEOUT(!find(&window, "splashScreen") && find(&window, "homeScreen"), 5000);
    QObject* navigator = root.app->findChild<QObject*>("navigator");
    auto* home = qobject_cast<HomeController*>(find(&window, "homeScreen")->property("controller").value<QObject*>());
    QVERIFY(home);
    QSignalSpy incomplete(home, &HomeController::batchEndedIncomplete);
    SnackBarQueue* bars = SnackBarQueue::instance();
    bars->clear();
    // What the tray is told, against the real window's visibility.
    HomeController::TrayNotices& tray = HomeController::trayNotices();
    const HomeController::TrayNotices real = tray;
    QStringList notices;
    QList<QStringList> notified;
    tray.windowOutOfSight = [&window] { return !window.isVisible(); };
    tray.setNotice = [&](const QString& text) { notices << text; };
    tray.notify = [&](const QString& title, const QString& message) { notified << QStringList { title, message }; };
    const auto restore = qScopeGuard([&] { tray = real; });
    DeviceProvider& dp = *state.deviceProvider();
    TransferProvider& transfers = *state.transferProvider();

    NamespacePeer receiver(
        qEnvironmentVariable("FLURBEAM_NETNS_A"), { "receive", "--dir", inbox.path(), "--name", "Desk" });
    const auto listening = receiver.waitFor("listening");
    QVERIFY(listening);
    const NearbyDevice desk(listening->value("device").toObject().value("id").toString(), "Desk",
        qEnvironmentVariable("FLURBEAM_NETNS_IP_A"), listening->value("port").toInt());

    // Behind the home screen, a send that arrives says nothing.
    QVERIFY(awaitFuture(transfers.sendFiles(desk, { note }, dp.nearbyService()), 30000));
    QTRY_VERIFY(transfers.isBatchComplete());
    QCOMPARE(transfers.completedBatchCount(), 1);
    QVERIFY(!find(&window, "incompleteBar")->isVisible());
    QCOMPARE(incomplete.count(), 0);
    QVERIFY(notices.isEmpty() && notified.isEmpty());

    // The receiver stops answering while the send runs on its screen; the
    // screen is minimised, the window hidden to the tray, then the receiver
    // is gone.
    QVERIFY(receiver.signal(SIGSTOP));
    state.pushRoute("/transfer");
    QTRY_VERIFY(find(&window, "transferScreen") && transfers.transferScreenVisible());
    QTRY_VERIFY(!navigator->property("busy").toBool());
    const QFuture<bool> sent = transfers.sendFiles(desk, { film }, dp.nearbyService());
    QTRY_VERIFY(transfers.hasActiveBatch());
    QMetaObject::invokeMethod(find(&window, "transferScreen"), "minimize");
    QTRY_VERIFY(!transfers.transferScreenVisible());
    QTRY_VERIFY(!navigator->property("busy").toBool());
    window.hide();
    QVERIFY(receiver.signal(SIGKILL));
    QVERIFY(!awaitFuture(sent, 60000));
    // The tray tells while the window is hidden.
    QTRY_COMPARE_WITH_TIMEOUT(notified.size(), 1, 10000);
    QCOMPARE(notified.first(),
        (QStringList { "Transfer incomplete", "1 file not transferred. Open Flurbeam to see which." }));
    QCOMPARE(notices, QStringList { "Transfer incomplete: 1 file not transferred" });
    QCOMPARE(transfers.failedBatchCount(), 1);
    QCOMPARE(incomplete.count(), 1);

    // Opened again later: the bar is there, and stays.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QQuickItem* bar = find(&window, "incompleteBar");
    QTRY_VERIFY(bar->isVisible() && find(&window, "homeScreen")->isVisible());
    QCOMPARE(text(findVisual(bar, "incompleteBarText")), QStringLiteral("Transfer incomplete: 1 file not transferred"));
    QQuickItem* action = findVisual(bar, "incompleteBarView");
    QVERIFY(action && action->isVisible());
    const QString shots = QCoreApplication::applicationDirPath() + "/screens_render";
    QDir().mkpath(shots);
    QTRY_VERIFY(waitForSettledFrame(&window));
    QVERIFY(window.grabWindow().save(shots + "/e2e_home_send_failed.png"));

    // VIEW: the transfer screen again, with the failed file; the tray is told it was seen.
    const QPointF centre = action->mapToScene(QPointF(action->width() / 2, action->height() / 2));
    QTest::mouseClick(&window, Qt::LeftButton, {}, centre.toPoint());
    QTRY_VERIFY(find(&window, "transferScreen") && transfers.transferScreenVisible());
    QTRY_VERIFY(!bar->isVisible());
    QCOMPARE(notices.last(), QString());
    QTRY_VERIFY(find(&window, "fileRow_film.mkv"));
    QTRY_VERIFY(!navigator->property("busy").toBool());
    QVERIFY(window.grabWindow().save(shots + "/e2e_transfer_after_view.png"));

    root.app.reset();
    FlurbeamAppState::setInstance(nullptr);
    awaitFuture(dp.nearbyService()->stopAll(false));
    DesktopLauncher::setInstance(nullptr);
}

int main(int argc, char** argv)
{
    reexecInNamespacePairIfOutside(netnsScript(), argc, argv);
    if (const int rc = reexecUnderXvfb(argc, argv); rc >= 0)
        return rc;
    // The code under test runs in this process: into namespace B with it,
    // before any socket or thread exists.
    if (!enterNamespaceB())
        return 1;
    QApplication app(argc, argv);
    loadScreenFonts();
    TestScreensEndToEnd test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_screens_end_to_end.moc"
