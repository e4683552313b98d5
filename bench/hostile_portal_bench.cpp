// The real program's frame rate while a hostile device floods its portal
// socket: flurbeam runs under its own Xvfb in namespace A (scripts/netns.sh;
// needs root) with one file selected; in namespace B, flurbeam-hostile-receiver
// listens at 10.77.0.9:53400 and a datagram announces it as "Hostile" once a
// second, beside a genuine receiver (flurbeam-peer receive, "Genuine"). A
// first row hovers the genuine device (a hover's own cost); then, per
// flood (a message that never ends, pings whose pongs are never read, a
// small-frame flood, one 64 MiB frame) the file card is dragged onto the
// hostile device's dock segment and held there, then let go away from the
// dock; it prints the frame rate (the UI probe's frame counter) before, during
// and after the hover, the program's peak RSS, and whether the flooder was cut
// off. At the end the card is dropped on the genuine device's segment: does
// the file arrive? Asserts nothing.
//   <build>/bench/hostile_portal_bench [SECONDS]   (default 8 per phase)
// bench/hostile_bench.sh runs it in its sender-side part.
#include "real_program_bench.h"
#include "support/gui_driver.h"
#include "support/netns.h"
#include "support/skip.h"
#include "support/xvfb.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <optional>

using namespace flurbeam::test;

namespace {

const QString kHostileIp = QStringLiteral("10.77.0.9");
constexpr int kHostilePort = 53400;

bool run(const QStringList& args)
{
    return QProcess::execute(QStringLiteral("ip"), args) == 0;
}

// A process inside a namespace, its output kept.
class NsProcess {
public:
    NsProcess(const QString& ns, const QStringList& command)
    {
        _process.setProcessChannelMode(QProcess::MergedChannels);
        _process.start(netnsScript(), QStringList { "exec", ns } + command);
    }
    ~NsProcess() { stop(); }
    void stop()
    {
        if (_process.state() == QProcess::NotRunning)
            return;
        _process.terminate();
        if (!_process.waitForFinished(5000)) {
            _process.kill();
            _process.waitForFinished(3000);
        }
    }
    QByteArray output()
    {
        _out += _process.readAll();
        return _out;
    }
    bool waitFor(const QByteArray& text, int timeoutMs = 20000)
    {
        QElapsedTimer t;
        t.start();
        while (!output().contains(text)) {
            if (t.elapsed() > timeoutMs || _process.state() == QProcess::NotRunning)
                return false;
            QTest::qWait(50);
        }
        return true;
    }

private:
    QProcess _process;
    QByteArray _out;
};

// The app's pid: the newest process whose command line starts with the runner.
qint64 appPid()
{
    const QString runner = qEnvironmentVariable("FLURBEAM_BIN_DIR") + QStringLiteral("/flurbeam");
    qint64 best = -1;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (!ok)
            continue;
        QFile cmd(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (cmd.open(QIODevice::ReadOnly) && QString::fromLocal8Bit(cmd.readAll().split('\0').first()) == runner)
            best = std::max(best, pid);
    }
    return best;
}

double statusMiB(qint64 pid, const QByteArray& key)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key + ':'))
            return line.mid(key.size() + 1).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

// Frames per second over `seconds`, the pointer moved 2 px each 100 ms when
// `wiggle` is set (a held drag sends frames as it moves).
double fps(GuiDriver& gui, double seconds, std::optional<QPoint> wiggle = {})
{
    QElapsedTimer phase;
    phase.start();
    qint64 firstFrames = -1, lastFrames = 0;
    double firstAt = 0, lastAt = 0;
    for (int i = 0; phase.elapsed() < seconds * 1000; ++i) {
        if (wiggle)
            gui.moveTo(*wiggle + QPoint(i % 2 ? 2 : -2, 0));
        const QJsonObject w = gui.request({ { QStringLiteral("window"), true } }, 600000);
        const qint64 frames = w.value(QStringLiteral("frames")).toInteger();
        const double at = double(phase.nsecsElapsed()) / 1e9;
        if (firstFrames < 0)
            firstFrames = frames, firstAt = at;
        lastFrames = frames, lastAt = at;
        QTest::qWait(100);
    }
    return lastAt > firstAt ? double(lastFrames - firstFrames) / (lastAt - firstAt) : 0;
}

// The dock segment showing `name`, once it is there and visible.
std::optional<ProbeItem> segmentOf(GuiDriver& gui, const QString& name, int timeoutMs = 60000)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        for (int i = 0; i < 8; ++i) {
            const ProbeItem s = gui.find(QStringLiteral("edgeDock/segment%1").arg(i), { QStringLiteral("deviceName") });
            if (s.found && s.visible && !s.box.isEmpty() && s.opacity > 0.5
                && s.props.value(QStringLiteral("deviceName")).toString() == name)
                return s;
        }
        QTest::qWait(200);
    }
    return std::nullopt;
}

int runBench(double seconds)
{
    const QString a = qEnvironmentVariable("FLURBEAM_NETNS_A");
    const QString b = qEnvironmentVariable("FLURBEAM_NETNS_B");
    const QString bin = qEnvironmentVariable("FLURBEAM_BIN_DIR");
    QTemporaryDir work(QDir::tempPath() + QStringLiteral("/flurbeam-portal-bench-XXXXXX"));
    const QString file = work.filePath(QStringLiteral("portal.bin"));
    {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly) || f.write(QByteArray(256 * 1024, 'p')) != 256 * 1024)
            return 1;
    }
    if (!run({ "-n", b, "addr", "add", kHostileIp + "/24", "dev", "eth0" }))
        return 1;
    struct Cleanup {
        QString ns;
        ~Cleanup() { run({ "-n", ns, "addr", "del", kHostileIp + "/24", "dev", "eth0" }); }
    } cleanup { b };

    QDir().mkpath(work.filePath(QStringLiteral("recv")));
    NsProcess genuine(
        b, { bin + "/flurbeam-peer", "receive", "--dir", work.filePath(QStringLiteral("recv")), "--name", "Genuine" });
    if (!genuine.waitFor("\"event\":\"listening\"")) {
        std::fprintf(stderr, "genuine receiver did not start\n%s\n", genuine.output().constData());
        return 1;
    }
    // The hostile device announces itself as a receiver at its own address.
    const QString announce = QStringLiteral(
        "import socket,time\n"
        "s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM)\n"
        "s.bind(('%1',0))\n"
        "m=b'{\"protocol\":\"flurbeam-v1\",\"type\":\"ANNOUNCE\",\"role\":\"receiver\",\"device\":{\"id\":\"4057117e\","
        "\"name\":\"Hostile\",\"ip\":\"%1\",\"port\":%2,\"deviceType\":\"linux\","
        "\"serviceId\":\"com.orbalindrexia.flurbeam\",\"connectionType\":\"lan\"}}'\n"
        "while True:\n"
        "  s.sendto(m,('%3',53317))\n"
        "  time.sleep(1)\n")
                                 .arg(kHostileIp)
                                 .arg(kHostilePort)
                                 .arg(qEnvironmentVariable("FLURBEAM_NETNS_IP_A"));
    NsProcess announcer(b, { "python3", "-c", announce });

    GuiProgram app;
    if (!app.start({ .name = QStringLiteral("portal"),
            .netns = a,
            .args = { file },
            .displayName = QStringLiteral("Bench"),
            .preferences = { { QStringLiteral("flurbeam_has_rated_app"), QStringLiteral("true") } } })) {
        std::fprintf(stderr, "app: %s\n", qPrintable(app.error()));
        return 1;
    }
    GuiDriver& gui = app.gui();
    const auto card = gui.waitSettled(QStringLiteral("fileToken/fileCard:portal.bin"), 60000);
    const auto hostile = segmentOf(gui, QStringLiteral("Hostile"));
    const auto genuineSegment = segmentOf(gui, QStringLiteral("Genuine"));
    if (!card || !hostile || !genuineSegment) {
        std::fprintf(stderr, "no file card or no dock segments (card %d, Hostile %d, Genuine %d)\n%s\n", bool(card),
            bool(hostile), bool(genuineSegment), app.output().right(4000).constData());
        return 1;
    }
    const qint64 pid = appPid();

    std::printf("\nthe real program hovering a file over a hostile device's portal, %.0f s per phase "
                "(its peak RSS before the floods: %.0f MB)\n",
        seconds, pid > 0 ? statusMiB(pid, "VmHWM") : -1.0);
    std::printf(
        "%-34s %9s %9s %9s %9s  %s\n", "portal flood", "fps idle", "fps hover", "fps after", "peak RSS", "flooder");
    std::fflush(stdout);
    // The first row hovers the genuine device: what a hover costs without a flood.
    const QList<std::pair<QString, QString>> floods { { "none (genuine device)", "" },
        { "message that never ends", "ws-fragments" }, { "pings, pongs never read", "ws-pings" },
        { "small-frame flood", "ws-frames" }, { "one 64 MiB frame", "ws-huge" } };
    const QString only = qEnvironmentVariable("FLURBEAM_BENCH_ONLY");
    for (const auto& [name, kind] : floods) {
        if (!only.isEmpty() && !QString(QStringLiteral("portal: ") + name).contains(QRegularExpression(only)))
            continue;
        const bool flood = !kind.isEmpty();
        std::optional<NsProcess> flooder;
        if (flood) {
            flooder.emplace(b,
                QStringList { bin + "/flurbeam-hostile-receiver", "--bind", kHostileIp, "--port",
                    QString::number(kHostilePort), "--kind", kind, "--seconds",
                    QString::number(int(seconds * 3 + 30)) });
            if (!flooder->waitFor("\"event\":\"listening\"")) {
                std::fprintf(stderr, "flooder did not start\n%s\n", flooder->output().constData());
                return 1;
            }
        }
        const double idle = fps(gui, seconds);
        const auto from = gui.waitSettled(QStringLiteral("fileToken/fileCard:portal.bin"), 30000);
        const auto onto = segmentOf(gui, flood ? QStringLiteral("Hostile") : QStringLiteral("Genuine"), 30000);
        if (!from || !onto) {
            std::printf("%-34s (no card or no segment)\n", qPrintable(name));
            continue;
        }
        gui.drag(from->centre(), onto->centre(), 40, 15, true);
        const double hover = fps(gui, seconds, onto->centre());
        const bool cutDuringHover = flood && flooder->output().contains("\"closedBySender\":true");
        // Let go where the card came from: no drop, the drag just ends.
        gui.drag(onto->centre(), from->centre(), 20, 15, true);
        gui.release();
        const double after = fps(gui, seconds);
        // The program's peak so far: the floods before this one count too.
        const double peak = pid > 0 ? statusMiB(pid, "VmHWM") : -1;
        QByteArray out;
        if (flood) {
            flooder->stop();
            out = flooder->output();
        }
        const QString verdict = !flood                 ? QStringLiteral("-")
            : cutDuringHover                           ? QStringLiteral("closed during the hover")
            : out.contains("\"closedBySender\":true")  ? QStringLiteral("closed when the drag ended")
            : out.contains("\"event\":\"connection\"") ? QStringLiteral("kept open to the end")
                                                       : QStringLiteral("never connected");
        std::printf("%-34s %9.1f %9.1f %9.1f %6.0f MB  %s\n", qPrintable(QStringLiteral("portal: ") + name), idle,
            hover, after, peak, qPrintable(verdict));
        std::fflush(stdout);
    }

    // Then the genuine device: dropped on its segment, does the file arrive?
    const auto from = gui.waitSettled(QStringLiteral("fileToken/fileCard:portal.bin"), 30000);
    const auto onto = segmentOf(gui, QStringLiteral("Genuine"), 30000);
    bool arrived = false;
    if (from && onto) {
        gui.drag(from->centre(), onto->centre(), 40, 15, true);
        for (int i = 0; i < 20; ++i) {
            gui.moveTo(onto->centre() + QPoint(i % 2 ? 2 : -2, 0));
            QTest::qWait(50);
        }
        gui.release();
        arrived = genuine.waitFor("\"event\":\"received\"", 60000);
    }
    std::printf("then a drop on the genuine device's segment: %s\n", arrived ? "file received" : "NOT received");
    std::fflush(stdout);
    app.stop();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (const int rc = enterRealProgramBench(argc, argv); rc >= 0)
        return rc;
    QGuiApplication app(argc, argv);
    const double seconds = argc > 1 ? std::max(1.0, atof(argv[1])) : 8.0;
    return runBench(seconds);
}
