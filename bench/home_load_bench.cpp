// The home screen of the real program under discovery load: flurbeam runs
// under its own Xvfb in namespace B (scripts/netns.sh; needs root) while this
// program, from namespace A, sends real ANNOUNCE datagrams from one address
// per device: one device (the first shown: cards and dock are built then),
// then 50, 100, 200 and 256 devices announcing once a second, 20
// devices with 60,000-character names, then a random-id ANNOUNCE flood from
// 50 addresses while a genuine peer keeps announcing. The program is given a
// file to send in a second run, so its home screen lists the devices as
// cards. Per phase it prints the frame rate (the UI probe's frame counter; the radar keeps drawing) and the
// longest round trip of a probe request, which the GUI thread answers between
// events as it does input; after the flood, how long the first request took
// and whether the genuine peer is still listed. Asserts nothing.
//   <build>/bench/home_load_bench [SECONDS [plain|cards|both]]   (10 s per phase, both)
#include "real_program_bench.h"
#include "support/gui_driver.h"
#include "support/netns.h"
#include "support/skip.h"
#include "support/xvfb.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

using namespace flurbeam::test;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kDiscoveryPort = 53317;
const std::string kGenuineId = "9e9e9e9e";

std::string addressOf(int subnet, int k) // 10.78.<subnet + k / 250>.<1 + k % 250>
{
    return "10.78." + std::to_string(subnet + k / 250) + "." + std::to_string(1 + k % 250);
}

std::string announce(const std::string& id, const std::string& name, const std::string& ip)
{
    return "{\"protocol\":\"flurbeam-v1\",\"type\":\"ANNOUNCE\",\"role\":\"receiver\",\"device\":{\"id\":\"" + id
        + "\",\"name\":\"" + name + "\",\"ip\":\"" + ip
        + "\",\"port\":53318,\"deviceType\":\"linux\",\"serviceId\":\"com.orbalindrexia.flurbeam\","
          "\"connectionType\":\"lan\"}}";
}

std::string hexId(quint32 v)
{
    char buf[9];
    std::snprintf(buf, sizeof buf, "%08x", v);
    return buf;
}

bool run(const QStringList& args)
{
    return QProcess::execute(QStringLiteral("ip"), args) == 0;
}

// What the sender thread does in the current phase.
struct Phase {
    int devices = 0; // announcing once a second each
    int nameLength = 0; // 0: "Peer <n>"
    bool flood = false; // random ids from 50 addresses, as fast as they go
    bool genuine = false; // the genuine peer announces once a second
};

class Sender {
public:
    explicit Sender(QByteArray ns)
        : _ns(std::move(ns))
    {
    }
    ~Sender() { stop(); }
    bool start(const std::string& to)
    {
        _to = to;
        _thread = std::thread([this] { _run(); });
        while (!_ready && !_failed)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return !_failed;
    }
    void set(const Phase& p)
    {
        _devices = p.devices, _nameLength = p.nameLength, _flood = p.flood, _genuine = p.genuine;
    }
    void stop()
    {
        _stop = true;
        if (_thread.joinable())
            _thread.join();
    }
    long long sent() const { return _sent; }

private:
    int _socketAt(const std::string& ip)
    {
        const int fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in from {};
        from.sin_family = AF_INET;
        inet_pton(AF_INET, ip.c_str(), &from.sin_addr);
        if (bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
            std::perror(("bind " + ip).c_str());
            close(fd);
            return -1;
        }
        return fd;
    }
    void _send(int fd, const std::string& payload)
    {
        if (sendto(fd, payload.data(), payload.size(), 0, reinterpret_cast<const sockaddr*>(&_target), sizeof _target)
            > 0)
            ++_sent;
    }
    void _run()
    {
        const int nsFd = ::open(("/run/netns/" + _ns).constData(), O_RDONLY | O_CLOEXEC);
        if (nsFd < 0 || setns(nsFd, CLONE_NEWNET) != 0) {
            std::perror("enter namespace A");
            _failed = true;
            return;
        }
        ::close(nsFd);
        _target.sin_family = AF_INET;
        _target.sin_port = htons(kDiscoveryPort);
        inet_pton(AF_INET, _to.c_str(), &_target.sin_addr);
        std::vector<int> devices, flooders;
        for (int k = 0; k < 256; ++k)
            devices.push_back(_socketAt(addressOf(0, k)));
        for (int k = 0; k < 50; ++k)
            flooders.push_back(_socketAt(addressOf(2, k)));
        const int genuine = _socketAt(addressOf(3, 0));
        if (std::count(devices.begin(), devices.end(), -1) || std::count(flooders.begin(), flooders.end(), -1)
            || genuine < 0) {
            _failed = true;
            return;
        }
        _ready = true;
        auto& rng = *QRandomGenerator::global();
        const auto t0 = Clock::now();
        long long slot = 0; // device announcements sent so far, in order
        int slotsFor = 0; // the device count slot counts for
        long long genuineSent = 0;
        while (!_stop) {
            const double s = std::chrono::duration<double>(Clock::now() - t0).count();
            bool idle = true;
            const int n = _devices;
            if (n != slotsFor) {
                // A new count starts from now, not from where the last one left off.
                slot = (long long)(s * n);
                slotsFor = n;
            }
            // Device k announces at whole seconds plus k/n of a second.
            if (n > 0 && slot < (long long)(s * n)) {
                const int k = int(slot % n);
                const std::string name = _nameLength > 0 ? std::string(size_t(_nameLength), char('a' + k % 26))
                                                         : "Peer " + std::to_string(k);
                _send(devices[size_t(k)], announce(hexId(0xd0000000u + quint32(k)), name, addressOf(0, k)));
                ++slot;
                idle = false;
            }
            if (_genuine && genuineSent < (long long)s + 1) {
                _send(genuine, announce(kGenuineId, "0Genuine", addressOf(3, 0)));
                ++genuineSent;
            }
            if (_flood) {
                for (int j = 0; j < 50; ++j)
                    _send(flooders[size_t(j)], announce(hexId(rng.generate()), "Flood", addressOf(2, j)));
                idle = false;
            }
            if (idle)
                std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
        for (int fd : devices)
            close(fd);
        for (int fd : flooders)
            close(fd);
        close(genuine);
    }

    QByteArray _ns;
    std::string _to;
    sockaddr_in _target {};
    std::thread _thread;
    std::atomic<bool> _ready { false }, _failed { false }, _stop { false };
    std::atomic<int> _devices { 0 }, _nameLength { 0 };
    std::atomic<bool> _flood { false }, _genuine { false };
    std::atomic<long long> _sent { 0 };
};

struct Figures {
    double fps = 0;
    double maxRoundTripMs = 0;
    double medianRoundTripMs = 0;
};

// Probes the window every 100 ms for `seconds`. FLURBEAM_BENCH_SLOW_MS=N
// prints each round trip longer than N ms with its start on CLOCK_MONOTONIC
// (as `perf record -k CLOCK_MONOTONIC` stamps samples), to find it in a trace.
Figures measure(GuiDriver& gui, double seconds)
{
    static const double slowMs = qEnvironmentVariableIntValue("FLURBEAM_BENCH_SLOW_MS");
    std::vector<double> trips;
    QElapsedTimer phase;
    phase.start();
    qint64 firstFrames = -1, lastFrames = 0;
    double firstAt = 0, lastAt = 0;
    while (phase.elapsed() < seconds * 1000) {
        timespec startedAt {};
        clock_gettime(CLOCK_MONOTONIC, &startedAt);
        QElapsedTimer trip;
        trip.start();
        const QJsonObject w = gui.request({ { QStringLiteral("window"), true } }, 600000);
        trips.push_back(double(trip.nsecsElapsed()) / 1e6);
        if (slowMs > 0 && trips.back() > slowMs)
            std::fprintf(stderr, "slow round trip %.1f ms from %ld.%06ld\n", trips.back(), long(startedAt.tv_sec),
                long(startedAt.tv_nsec / 1000));
        const qint64 frames = w.value(QStringLiteral("frames")).toInteger();
        const double at = double(phase.nsecsElapsed()) / 1e9;
        if (firstFrames < 0)
            firstFrames = frames, firstAt = at;
        lastFrames = frames, lastAt = at;
        QTest::qWait(100);
    }
    Figures f;
    f.fps = lastAt > firstAt ? double(lastFrames - firstFrames) / (lastAt - firstAt) : 0;
    std::sort(trips.begin(), trips.end());
    f.maxRoundTripMs = trips.empty() ? 0 : trips.back();
    f.medianRoundTripMs = trips.empty() ? 0 : trips[trips.size() / 2];
    return f;
}

void print(const char* what, const Figures& f, const QString& note = {})
{
    std::printf("%-40s %6.1f fps   input round trip median %8.1f ms, longest %9.1f ms%s%s\n", what, f.fps,
        f.medianRoundTripMs, f.maxRoundTripMs, note.isEmpty() ? "" : "   ", qPrintable(note));
    std::fflush(stdout);
}

// The genuine peer is on screen (its name sorts first): its card, or its
// dock segment when there are no cards.
QString genuineListed(GuiDriver& gui, bool cards)
{
    const bool shown = cards
        ? gui.find(QStringLiteral("deviceList/deviceName_0Genuine")).visible
        : gui.find(QStringLiteral("edgeDock/segment0/segmentName")).text.contains(u"0Genuine", Qt::CaseInsensitive);
    return shown ? QStringLiteral("yes") : QStringLiteral("no");
}

int runPhases(const QString& a, double seconds, bool cards);

int runBench(double seconds, const QString& mode)
{
    const QString a = qEnvironmentVariable("FLURBEAM_NETNS_A");
    const QString b = qEnvironmentVariable("FLURBEAM_NETNS_B");
    // One source address per device on A's side; B routes back to them.
    for (int subnet : { 0, 1, 2, 3 }) {
        for (int k = 0; k < 250; ++k) {
            if ((subnet == 2 && k >= 50) || (subnet == 3 && k >= 1) || (subnet == 1 && k >= 6))
                break;
            if (!run({ "-n", a, "addr", "add", QString::fromStdString(addressOf(subnet, k)) + "/16", "dev", "eth0" }))
                return 1;
        }
    }
    if (!run({ "-n", b, "addr", "add", "10.78.255.254/16", "dev", "eth0" }))
        return 1;
    int rc = 0;
    for (const bool cards : { false, true }) {
        if ((cards && mode == QLatin1String("plain")) || (!cards && mode == QLatin1String("cards")))
            continue;
        if ((rc = runPhases(a, seconds, cards)) != 0)
            break;
    }
    return rc;
}

// One program from start to end: without a file to send the home screen
// shows the radar and the dock only; with one, the devices as cards too.
int runPhases(const QString& a, double seconds, bool cards)
{
    QTemporaryDir tmp;
    const QString file = tmp.filePath(QStringLiteral("payload.bin"));
    {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly) || f.write(QByteArray(1024, 'p')) != 1024)
            return 1;
    }
    GuiProgram app;
    const QString b = qEnvironmentVariable("FLURBEAM_NETNS_B");
    if (!app.start({ .name = QStringLiteral("home"),
            .netns = b,
            .args = cards ? QStringList { file } : QStringList {},
            .displayName = QStringLiteral("Bench") })) {
        std::fprintf(stderr, "app: %s\n", qPrintable(app.error()));
        return 1;
    }
    GuiDriver& gui = app.gui();
    if (!gui.waitFor(QStringLiteral("homeScreen"), 60000)) {
        std::fprintf(stderr, "no home screen\n");
        return 1;
    }
    Sender sender(a.toLocal8Bit());
    if (!sender.start(qEnvironmentVariable("FLURBEAM_NETNS_IP_B").toStdString()))
        return 1;

    std::printf("home screen under discovery load, real program in a namespace, %.0f s per phase, %s\n", seconds,
        cards ? "devices shown as cards" : "no cards (nothing to send)");
    print("idle", measure(gui, seconds));
    // The first device shown builds the cards and the dock for the first
    // time (with a software renderer, its shaders too): apart from the load.
    sender.set({ .devices = 1 });
    print("1 device, the first one shown", measure(gui, seconds));
    for (int n : { 50, 100, 200, 256 }) {
        sender.set({ .devices = n });
        const QByteArray label = QByteArray::number(n) + " devices announcing once a second";
        print(label.constData(), measure(gui, seconds));
        if (const QString shots = qEnvironmentVariable("FLURBEAM_BENCH_SHOTS"); !shots.isEmpty())
            gui.screenshot(shots + QStringLiteral("/%1-%2.png").arg(cards ? "cards" : "plain").arg(n));
    }
    sender.set({});
    // Let those leave the list before the next phase.
    QTest::qWait(int(seconds * 1000));
    sender.set({ .devices = 20, .nameLength = 60000 });
    print("20 devices, 60,000-character names", measure(gui, seconds));
    sender.set({ .genuine = true });
    QTest::qWait(3000);
    const QString listedBefore = genuineListed(gui, cards);
    sender.set({ .flood = true, .genuine = true });
    const long long before = sender.sent();
    const Figures during = measure(gui, seconds);
    const long long flooded = sender.sent() - before;
    const QString listedDuring = genuineListed(gui, cards);
    sender.set({ .genuine = true });
    QElapsedTimer after;
    after.start();
    gui.request({ { QStringLiteral("window"), true } }, 600000);
    const double firstAfterMs = double(after.nsecsElapsed()) / 1e6;
    print("random-id ANNOUNCE flood, 50 addresses", during,
        QStringLiteral("%1 datagrams; genuine listed before %2, at its end %3")
            .arg(flooded)
            .arg(listedBefore, listedDuring));
    const Figures settle = measure(gui, seconds);
    print("after the flood", settle,
        QStringLiteral("first request %1 ms; genuine listed %2")
            .arg(firstAfterMs, 0, 'f', 1)
            .arg(genuineListed(gui, cards)));
    sender.stop();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (const int rc = enterRealProgramBench(argc, argv); rc >= 0)
        return rc;
    QGuiApplication app(argc, argv);
    const double seconds = argc > 1 ? std::max(1.0, atof(argv[1])) : 10.0;
    return runBench(seconds, argc > 2 ? QString::fromLatin1(argv[2]) : QStringLiteral("both"));
}
