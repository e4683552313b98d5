// The application's start and the state objects' cost, under Xvfb inside a
// network namespace (bench/app_state_bench.sh sets both up):
//   start [RUNS]      cold starts of the real runner: time from exec to the
//                     window shown on its first frame (median of RUNS, the
//                     first run discarded), and the RSS after start
//   idle [SECONDS]    the root view in this process with warm discovery on:
//                     CPU over SECONDS as a share of one core
//   incoming [FILES] [BATCH]
//                     FILES incoming files in batches of BATCH through the
//                     transfer state (request, progress, completion): RSS growth
#include "providers/device_provider.h"
#include "providers/transfer_provider.h"
#include "root/flurbeam_app_state.h"
#include "support/root_view.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <malloc.h>
#include <sys/resource.h>
#include <vector>

// Links the static QML modules into this binary so the root view can load their types.
Q_IMPORT_QML_PLUGIN(Flurbeam_UiPlugin)
Q_IMPORT_QML_PLUGIN(Flurbeam_AppPlugin)

using namespace flurbeam;

namespace {

// coldStart recognizes the runner's window only by this exact WM_NAME.
const QByteArray kTitle = "Flurbeam - Fast Nearby File Share";

// Returns the VmRSS value in kB from /proc/<pid>/status, or -1 if the file cannot be read or has
// no such line. "VmRSS:   123456 kB" gives 123456 after dropping the 6-character prefix.
qint64 rssKiB(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

QByteArray windowName(xcb_connection_t* c, xcb_window_t w)
{
    // Asks for up to 1024 32-bit units of WM_NAME of any type; a failed request gives a null reply
    // and so an empty name.
    auto cookie = xcb_get_property(c, 0, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, nullptr);
    QByteArray name;
    if (reply)
        name
            = QByteArray(static_cast<const char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
    free(reply);
    return name;
}

// One cold start: ms from exec to the runner's window being mapped, and the RSS 1 s later.
bool coldStart(const QString& runner, double* ms, qint64* rss)
{
    // A separate connection to $DISPLAY that watches the root's substructure, so every top-level
    // window the runner maps sends a MapNotify here.
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c))
        return false;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    // The flush puts the event mask on the server before the runner starts, so its first map
    // cannot slip past.
    xcb_flush(c);

    // A fresh HOME and config folder make each start cold, with no saved settings.
    QTemporaryDir home;
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    process.start(runner, {});
    bool shown = false;
    // Polls without blocking and sleeps 200 µs when idle, so the 20 s limit is still checked; this
    // adds at most about 0.2 ms to a reading.
    while (!shown && clock.elapsed() < 20000) {
        xcb_generic_event_t* e = xcb_poll_for_event(c);
        if (!e) {
            usleep(200);
            continue;
        }
        // Masking the high bit also matches events delivered through SendEvent.
        if ((e->response_type & ~0x80) == XCB_MAP_NOTIFY) {
            auto* map = reinterpret_cast<xcb_map_notify_event_t*>(e);
            // Windows with any other name are ignored; the name must equal kTitle byte for byte.
            if (windowName(c, map->window) == kTitle) {
                *ms = double(clock.nsecsElapsed()) / 1e6;
                shown = true;
            }
        }
        free(e);
    }
    xcb_disconnect(c);
    if (shown) {
        // Waits 1 s after the map before sampling RSS, so the figure is taken after start-up.
        QTest::qWait(1000);
        *rss = rssKiB(process.processId());
    }
    // Asks the runner to quit, then kills it if it is still running after 5 s.
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
    return shown;
}

int start(int runs)
{
    // The runner is looked up in bin beside this binary's folder.
    const QString runner = QCoreApplication::applicationDirPath() + "/../bin/flurbeam";
    std::vector<double> times;
    std::vector<qint64> rss;
    // One extra run, the first, which is printed but left out of the figures.
    for (int i = 0; i < runs + 1; ++i) {
        double ms = 0;
        qint64 kib = 0;
        if (!coldStart(runner, &ms, &kib)) {
            std::printf("start: run %d: the window was not shown\n", i);
            return 1;
        }
        std::printf("start: run %d: %.1f ms to the first frame, RSS %.1f MiB%s\n", i, ms, kib / 1024.0,
            i == 0 ? " (discarded)" : "");
        if (i == 0)
            continue;
        times.push_back(ms);
        rss.push_back(kib);
    }
    std::sort(times.begin(), times.end());
    std::sort(rss.begin(), rss.end());
    // The median is the element at size / 2: with 10 runs, the 6th fastest.
    std::printf("start: median %.1f ms over %d cold starts (best %.1f, worst %.1f); target < 500 ms\n",
        times[times.size() / 2], runs, times.front(), times.back());
    std::printf("start: RSS after start, median %.1f MiB\n", rss[rss.size() / 2] / 1024.0);
    std::fflush(stdout);
    return 0;
}

double cpuSeconds()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

int idle(int seconds)
{
    QTemporaryDir home;
    // Set before the root view is built, so no settings from the user's real config are loaded.
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
    FlurbeamAppState::Options o;
    // The showWindow callback does nothing here.
    o.showWindow = [] {};
    flurbeam::test::RootView root(o);
    if (!root.app) {
        std::printf("idle: %s\n", qPrintable(root.errors));
        return 1;
    }
    DeviceProvider* device = root.state->deviceProvider();
    device->initWarmDiscovery();
    QTest::qWait(3000); // start burst and first frames
    if (!device->isWarmDiscovering()) {
        std::printf("idle: warm discovery did not start\n");
        return 1;
    }
    const double before = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    QTest::qWait(seconds * 1000);
    const double used = cpuSeconds() - before;
    // CPU over wall seconds: 0.3 s of CPU in 60 s gives 0.5 %.
    const double share = 100.0 * used / (double(wall.elapsed()) / 1000.0);
    std::printf("idle: %.3f s CPU over %.1f s with warm discovery on: %.2f %% of one core; target < 1 %%\n", used,
        wall.elapsed() / 1000.0, share);
    std::printf(
        "idle: RSS of this process with the root view %.1f MiB\n", rssKiB(QCoreApplication::applicationPid()) / 1024.0);
    std::fflush(stdout);
    return 0;
}

int incoming(int files, int batch)
{
    TransferProvider transfers;
    const NearbyDevice sender("bench-peer", "Bench Peer", "10.77.0.1", 53318);
    // malloc_trim hands freed heap back to the system before each RSS reading, so the growth shows
    // kept records rather than allocator caching.
    malloc_trim(0);
    const qint64 before = rssKiB(QCoreApplication::applicationPid());
    QElapsedTimer clock;
    clock.start();
    int made = 0;
    // The last batch may be smaller: 2500 files with batch 1000 give 1000, 1000 and 500.
    for (int b = 0; made < files; ++b) {
        QList<FileTransfer> list;
        const QString session = QStringLiteral("sess_%1").arg(b);
        // Ids join a per-batch number with the index in the batch, so they are unique across
        // batches; file names count up over all files.
        for (int i = 0; i < batch && made < files; ++i, ++made)
            list.append(FileTransfer(QStringLiteral("%1_%2").arg(1700000000000LL + b).arg(i),
                QStringLiteral("IMG_%1.jpg").arg(made), 2'500'000, TransferStatus::pending, true));
        transfers.handleIncomingBatch(sender, list, session);
        for (const FileTransfer& f : list) {
            // Progress in quarters of the 2.5 MB size: 625000, 1250000, 1875000, then 2500000
            // bytes.
            for (int step = 1; step <= 4; ++step)
                transfers.updateTransferProgress(f.id(), f.fileSize() * step / 4, f.fileSize(), 5e7, session);
            transfers.markTransferCompleted(f.id(), "/home/user/Downloads/Flurbeam/" + f.fileName(), session);
        }
        // Records stay in transferCount after each session closes, and the RSS figure measures
        // exactly that.
        transfers.closeSession();
    }
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    malloc_trim(0);
    const qint64 after = rssKiB(QCoreApplication::applicationPid());
    std::printf("incoming: %d files in batches of %d (request, 4 progress steps, completion each) in %.0f ms\n", files,
        batch, ms);
    std::printf("incoming: %d records kept; RSS %.1f -> %.1f MiB: growth %.2f MiB (%.0f bytes per record)\n",
        transfers.transferCount(), before / 1024.0, after / 1024.0, (after - before) / 1024.0,
        (after - before) * 1024.0 / std::max(1, transfers.transferCount()));
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const QString mode = args.value(0, QStringLiteral("all"));
    // Reads argument i as an int, or the fallback if it is absent; a non-number gives 0.
    const auto number = [&](int i, int fallback) { return args.size() > i ? args.at(i).toInt() : fallback; };
    if (mode == QLatin1String("start"))
        return start(number(1, 10));
    if (mode == QLatin1String("idle"))
        return idle(number(1, 60));
    if (mode == QLatin1String("incoming"))
        return incoming(number(1, 10000), number(2, 1000));
    if (mode == QLatin1String("all"))
        return start(10) || idle(60) || incoming(10000, 1000);
    std::fprintf(stderr, "usage: bench_app_state start [RUNS] | idle [SECONDS] | incoming [FILES] [BATCH] | all\n");
    return 2;
}
