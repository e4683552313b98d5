// The real program in send mode, in namespace B under its own Xvfb, lists
// stand-in devices that announce themselves from namespace A (ANNOUNCE
// datagrams, one address each). With the pointer resting on a card (a real
// pointer move), a device that sorts first arrives: the click then connects
// to the card aimed at, in English and in Arabic.
#include "support/gui_driver.h"
#include "support/netns.h"
#include "support/skip.h"
#include "support/xvfb.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace flurbeam::test;

namespace {

constexpr int kLongWait = 90000;
constexpr int kDiscoveryPort = 53317;

struct StandIn {
    std::string id, name, ip;
};
const StandIn kAlpha { "a1a1a1a1", "Alpha", "10.77.0.11" };
const StandIn kCharlie { "c3c3c3c3", "Charlie", "10.77.0.13" };
const StandIn kDelta { "d4d4d4d4", "Delta", "10.77.0.14" };
const StandIn kEcho { "e5e5e5e5", "Echo", "10.77.0.15" };

std::string announce(const StandIn& d)
{
    return "{\"protocol\":\"flurbeam-v1\",\"type\":\"ANNOUNCE\",\"role\":\"receiver\",\"device\":{\"id\":\"" + d.id
        + "\",\"name\":\"" + d.name + "\",\"ip\":\"" + d.ip
        + "\",\"port\":53318,\"deviceType\":\"linux\",\"serviceId\":\"com.orbalindrexia.flurbeam\","
          "\"connectionType\":\"lan\"}}";
}

// Devices announcing twice a second from namespace A, each from its own
// address there, to B's discovery port; which ones announce can change.
bool addAddresses(const QString& ns, const std::vector<StandIn>& devices)
{
    for (const StandIn& d : devices)
        if (QProcess::execute(
                QStringLiteral("ip"), { "-n", ns, "addr", "add", QString::fromStdString(d.ip) + "/24", "dev", "eth0" })
            != 0)
            return false;
    return true;
}

class StandInDevices {
public:
    ~StandInDevices() { stop(); }
    // The addresses must be A's already (addAddresses).
    bool start(const QString& ns, const QString& to, const std::vector<StandIn>& all)
    {
        _thread = std::thread([this, ns = ns.toStdString(), to = to.toStdString(), all] { _run(ns, to, all); });
        while (!_ready && !_failed)
            std::this_thread::yield();
        return !_failed;
    }
    void announceOnly(const std::vector<StandIn>& devices)
    {
        std::lock_guard lock(_mutex);
        _announcing = devices;
    }
    void stop()
    {
        _stop = true;
        if (_thread.joinable())
            _thread.join();
    }

private:
    void _run(const std::string& ns, const std::string& to, const std::vector<StandIn>& all)
    {
        const int nsFd = ::open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
        if (nsFd < 0 || setns(nsFd, CLONE_NEWNET) != 0) {
            _failed = true;
            return;
        }
        ::close(nsFd);
        sockaddr_in target {};
        target.sin_family = AF_INET;
        target.sin_port = htons(kDiscoveryPort);
        inet_pton(AF_INET, to.c_str(), &target.sin_addr);
        std::vector<std::pair<std::string, int>> sockets; // by address
        for (const StandIn& d : all) {
            const int fd = socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in from {};
            from.sin_family = AF_INET;
            inet_pton(AF_INET, d.ip.c_str(), &from.sin_addr);
            if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
                _failed = true;
                return;
            }
            sockets.emplace_back(d.ip, fd);
        }
        _ready = true;
        while (!_stop) {
            std::vector<StandIn> now;
            {
                std::lock_guard lock(_mutex);
                now = _announcing;
            }
            for (const StandIn& d : now) {
                for (const auto& [ip, fd] : sockets) {
                    if (ip != d.ip)
                        continue;
                    const std::string payload = announce(d);
                    sendto(fd, payload.data(), payload.size(), 0, reinterpret_cast<const sockaddr*>(&target),
                        sizeof target);
                }
            }
            // The pace of the announcements, not a wait for a state.
            for (int i = 0; i < 10 && !_stop; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        for (const auto& [ip, fd] : sockets)
            ::close(fd);
    }

    std::thread _thread;
    std::mutex _mutex;
    std::vector<StandIn> _announcing;
    std::atomic<bool> _ready { false }, _failed { false }, _stop { false };
};

QString cardName(const StandIn& d)
{
    return QStringLiteral("deviceList/deviceName_") + QString::fromStdString(d.name);
}

} // namespace

class TestHomeDeviceRow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void aDeviceArrivingUnderThePointerKeepsTheCardAimedAt_data();
    void aDeviceArrivingUnderThePointerKeepsTheCardAimedAt();

private:
    QTemporaryDir _files;
    QString _shots;
};

void TestHomeDeviceRow::initTestCase()
{
    QVERIFY(_files.isValid());
    _shots = QCoreApplication::applicationDirPath() + QStringLiteral("/home_device_row");
    QDir().mkpath(_shots);
    QVERIFY(addAddresses(qEnvironmentVariable("FLURBEAM_NETNS_A"), { kAlpha, kCharlie, kDelta, kEcho }));
}

void TestHomeDeviceRow::aDeviceArrivingUnderThePointerKeepsTheCardAimedAt_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("dark");
    QTest::newRow("en light") << "en" << false;
    QTest::newRow("ar dark") << "ar" << true;
}

void TestHomeDeviceRow::aDeviceArrivingUnderThePointerKeepsTheCardAimedAt()
{
    QFETCH(QString, language);
    QFETCH(bool, dark);
    const QString tag = language + (dark ? QStringLiteral("_dark") : QStringLiteral("_light"));
    const QString file = _files.filePath(QStringLiteral("aimed.txt"));
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write("aimed") == 5);
    }
    StandInDevices devices;
    devices.announceOnly({ kCharlie, kDelta, kEcho });
    QVERIFY(devices.start(qEnvironmentVariable("FLURBEAM_NETNS_A"), qEnvironmentVariable("FLURBEAM_NETNS_IP_B"),
        { kAlpha, kCharlie, kDelta, kEcho }));

    GuiProgram app;
    QVERIFY2(
        app.start({ .name = QStringLiteral("row"),
            .netns = qEnvironmentVariable("FLURBEAM_NETNS_B"),
            .args = { file },
            .displayName = QStringLiteral("Sender"),
            .preferences = { { QStringLiteral("flurbeam_has_rated_app"), QStringLiteral("true") },
                { QStringLiteral("selected_language"), language },
                { QStringLiteral("flurbeam_dark_mode"), dark ? QStringLiteral("true") : QStringLiteral("false") } } }),
        qPrintable(app.error()));
    GuiDriver& gui = app.gui();
    for (const StandIn& d : { kCharlie, kDelta, kEcho })
        QVERIFY2(gui.waitFor(cardName(d), kLongWait), qPrintable(logOf(app)));
    // The row whole in the window: the search card under it in view.
    QVERIFY2(gui.scrollIntoView(QStringLiteral("homeScreen/searchCard"), kLongWait), qPrintable(gui.error()));
    QVERIFY2(gui.scrollIntoView(cardName(kDelta), kLongWait), qPrintable(gui.error()));
    const auto aimed = gui.waitSettled(cardName(kDelta), kLongWait);
    QVERIFY2(aimed, qPrintable(gui.error()));
    const QPoint at = aimed->centre();
    gui.moveTo(at);
    gui.screenshot(_shots + QStringLiteral("/row_%1_1_pointer_on_delta.png").arg(tag));

    devices.announceOnly({ kAlpha, kCharlie, kDelta, kEcho });
    // Alpha is known once the dock, which lists every device, leads with it.
    QVERIFY2(
        gui.waitFor(QStringLiteral("edgeDock/segment0/segmentName"), kLongWait,
            [](const ProbeItem& name) { return name.text.contains(QStringLiteral("Alpha"), Qt::CaseInsensitive); }),
        qPrintable(logOf(app)));
    gui.waitForPaint();
    gui.screenshot(_shots + QStringLiteral("/row_%1_2_alpha_arrived.png").arg(tag));
    gui.clickAt(at);
    QVERIFY2(app.waitForOutput("[HomeScreen] Connecting to ", kLongWait), qPrintable(logOf(app)));
    const QRegularExpression connecting(QStringLiteral(R"(\[HomeScreen\] Connecting to (\S+))"));
    const QString id = connecting.match(QString::fromUtf8(app.output())).captured(1);
    QCOMPARE(id, QString::fromStdString(kDelta.id));

    // Away from the row, the newcomer gets its card.
    gui.moveTo(QPoint(2, 2));
    QVERIFY2(gui.waitFor(cardName(kAlpha), kLongWait), qPrintable(logOf(app)));
    gui.waitForPaint();
    gui.screenshot(_shots + QStringLiteral("/row_%1_3_pointer_away.png").arg(tag));
    devices.stop();
    QVERIFY(app.stop());
}

// Discovery runs in the program: only inside a pair of namespaces made for it.
int main(int argc, char** argv)
{
    return runGuiTestInNamespacePair<TestHomeDeviceRow>(argc, argv);
}

#include "test_home_device_row.moc"
