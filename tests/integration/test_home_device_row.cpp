// The real program in send mode, in namespace B under its own Xvfb, lists
// stand-in devices that announce themselves from namespace A (ANNOUNCE
// datagrams, one address each), with real pointer moves and drags (XTEST):
// - the pointer resting on a card when a device that sorts first arrives:
//   the click connects to the card aimed at;
// - a newcomer that moves no card under the pointer shows at once: on the
//   row's empty part, and after the card pointed at;
// - the file card held beside a dock segment when a device that sorts first
//   arrives: the segments keep their devices and places for the whole drag,
//   and the drop goes to the one aimed at.
#include "support/files.h"
#include "support/gui_driver.h"
#include "support/looks.h"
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
const StandIn kAaa { "aa0000aa", "Aaa", "10.77.0.21" };
const StandIn kDate { "da7eda7e", "Date", "10.77.0.22" };
const StandIn kFig { "f1f1f1f1", "Fig", "10.77.0.23" };
const StandIn kKiwi { "c1c1c1c1", "Kiwi", "10.77.0.24" };
const StandIn kLime { "11ae11ae", "Lime", "10.77.0.25" };
const std::vector<StandIn> kAll { kAlpha, kCharlie, kDelta, kEcho, kAaa, kDate, kFig, kKiwi, kLime };
// A newcomer that may show goes with the list the dock shows at once: a
// little longer than the next frames.
constexpr int kShownWait = 10000;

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
    // Starts from A's namespace to B with only `shown` announcing.
    bool startShowing(const std::vector<StandIn>& shown)
    {
        announceOnly(shown);
        return start(qEnvironmentVariable("FLURBEAM_NETNS_A"), qEnvironmentVariable("FLURBEAM_NETNS_IP_B"), kAll);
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

QString cardOf(const StandIn& d)
{
    return QStringLiteral("deviceList/deviceCard_") + QString::fromStdString(d.id);
}

// The name a dock segment shows, without the isolate marks.
QString segmentText(GuiDriver& gui, int segment)
{
    QString text = gui.find(QStringLiteral("edgeDock/segment%1/segmentName").arg(segment)).text;
    text.remove(QChar(0x2066)).remove(QChar(0x2069));
    return text;
}

// The dock's segment names from the first, e.g. "FIG,KIWI".
QString segmentTexts(GuiDriver& gui)
{
    QStringList names;
    for (int i = 0; i < 4 && gui.find(QStringLiteral("edgeDock/segment%1").arg(i)).found; ++i)
        names.append(segmentText(gui, i));
    return names.join(u',');
}

// The program in send mode with one file selected, in a language and a theme.
bool startSending(GuiProgram& app, const QString& file, const QString& language, bool dark)
{
    return app.start({ .name = QStringLiteral("row"),
        .netns = qEnvironmentVariable("FLURBEAM_NETNS_B"),
        .args = { file },
        .displayName = QStringLiteral("Sender"),
        .preferences = lookPreferences(language, dark) });
}

} // namespace

class TestHomeDeviceRow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void aDeviceArrivingUnderThePointerKeepsTheCardAimedAt_data();
    void aDeviceArrivingUnderThePointerKeepsTheCardAimedAt();
    void aNewcomerThatMovesNoCardShowsAtOnce_data();
    void aNewcomerThatMovesNoCardShowsAtOnce();
    void theDockKeepsItsSegmentsForTheWholeDrag_data();
    void theDockKeepsItsSegmentsForTheWholeDrag();

private:
    QTemporaryDir _files;
    QString _shots;
};

void TestHomeDeviceRow::initTestCase()
{
    QVERIFY(_files.isValid());
    _shots = QCoreApplication::applicationDirPath() + QStringLiteral("/home_device_row");
    QDir().mkpath(_shots);
    QVERIFY(addAddresses(qEnvironmentVariable("FLURBEAM_NETNS_A"), kAll));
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
    const QString file = makeSmallFile(QDir(_files.path()), QStringLiteral("aimed.txt"));
    QVERIFY(!file.isEmpty());
    StandInDevices devices;
    QVERIFY(devices.startShowing({ kCharlie, kDelta, kEcho }));

    GuiProgram app;
    QVERIFY2(startSending(app, file, language, dark), qPrintable(app.error()));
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

void TestHomeDeviceRow::aNewcomerThatMovesNoCardShowsAtOnce_data()
{
    addLookRows();
}

// The pointer rests on the row's empty part, beyond Fig and Kiwi: Date,
// which sorts first, gets its card at once, none under the pointer. Then
// the pointer rests on Kiwi, the last card: Lime, which sorts after it,
// gets its card at once and Kiwi stays where it is.
void TestHomeDeviceRow::aNewcomerThatMovesNoCardShowsAtOnce()
{
    QFETCH(QString, language);
    QFETCH(bool, dark);
    const bool rtl = language == QLatin1String("ar");
    const QString tag = language + (dark ? QStringLiteral("_dark") : QStringLiteral("_light"));
    const QString file = makeSmallFile(QDir(_files.path()), QStringLiteral("picked.txt"));
    QVERIFY(!file.isEmpty());
    StandInDevices devices;
    QVERIFY(devices.startShowing({ kFig, kKiwi }));
    GuiProgram app;
    QVERIFY2(startSending(app, file, language, dark), qPrintable(app.error()));
    GuiDriver& gui = app.gui();
    for (const StandIn& d : { kFig, kKiwi })
        QVERIFY2(gui.waitFor(cardName(d), kLongWait), qPrintable(logOf(app)));
    QVERIFY2(gui.scrollIntoView(QStringLiteral("homeScreen/searchCard"), kLongWait), qPrintable(gui.error()));
    QVERIFY2(gui.waitSettled(cardOf(kKiwi), kLongWait), qPrintable(gui.error()));
    const auto row = gui.waitSettled(QStringLiteral("homeScreen/deviceRow"), kLongWait);
    QVERIFY2(row, qPrintable(gui.error()));
    // The row's far end, well past the last card.
    const QPoint empty(int(rtl ? row->box.left() + 8 : row->box.right() - 8), int(row->box.center().y()));
    gui.moveTo(empty);
    gui.waitForPaint();
    gui.screenshot(_shots + QStringLiteral("/row_%1_empty_1_pointer_on_empty_part.png").arg(tag));

    devices.announceOnly({ kDate, kFig, kKiwi });
    QVERIFY2(gui.waitFor(QStringLiteral("edgeDock/segment0/segmentName"), kLongWait,
                 [](const ProbeItem& name) { return name.text.contains(QStringLiteral("DATE")); }),
        qPrintable(logOf(app)));
    QVERIFY2(gui.waitFor(cardName(kDate), kShownWait), "the newcomer waited for the pointer to leave the row");
    for (const StandIn& d : { kDate, kFig, kKiwi }) {
        const auto card = gui.waitSettled(cardOf(d), kLongWait);
        QVERIFY2(card, qPrintable(gui.error()));
        QVERIFY2(!card->box.contains(empty), qPrintable(QString::fromStdString(d.name)));
    }
    gui.waitForPaint();
    gui.screenshot(_shots + QStringLiteral("/row_%1_empty_2_newcomer_shown_at_once.png").arg(tag));

    const auto kiwi = gui.waitSettled(cardOf(kKiwi), kLongWait);
    QVERIFY2(kiwi, qPrintable(gui.error()));
    gui.moveTo(kiwi->centre());
    devices.announceOnly({ kDate, kFig, kKiwi, kLime });
    QVERIFY2(gui.waitFor(QStringLiteral("edgeDock/segment3/segmentName"), kLongWait,
                 [](const ProbeItem& name) { return name.text.contains(QStringLiteral("LIME")); }),
        qPrintable(logOf(app)));
    QVERIFY2(gui.waitFor(cardName(kLime), kShownWait), "the newcomer waited for the pointer to leave the row");
    const auto still = gui.waitSettled(cardOf(kKiwi), kLongWait);
    QVERIFY2(still, qPrintable(gui.error()));
    QCOMPARE(still->box, kiwi->box);
    gui.waitForPaint();
    gui.screenshot(_shots + QStringLiteral("/row_%1_empty_3_pointer_on_kiwi_lime_shown.png").arg(tag));
    devices.stop();
    QVERIFY(app.stop());
}

void TestHomeDeviceRow::theDockKeepsItsSegmentsForTheWholeDrag_data()
{
    aNewcomerThatMovesNoCardShowsAtOnce_data();
}

// The file card held just beside Fig's segment (not over it) when Aaa, which
// sorts first, arrives: the row shows it, the dock keeps Fig and Kiwi where
// they were; the drop on the segment beside the card goes to Fig, and then
// the dock shows Aaa.
void TestHomeDeviceRow::theDockKeepsItsSegmentsForTheWholeDrag()
{
    QFETCH(QString, language);
    QFETCH(bool, dark);
    const bool rtl = language == QLatin1String("ar");
    const QString tag = language + (dark ? QStringLiteral("_dark") : QStringLiteral("_light"));
    const QString file = makeSmallFile(QDir(_files.path()), QStringLiteral("dragged.txt"));
    QVERIFY(!file.isEmpty());
    StandInDevices devices;
    QVERIFY(devices.startShowing({ kFig, kKiwi }));
    GuiProgram app;
    QVERIFY2(startSending(app, file, language, dark), qPrintable(app.error()));
    GuiDriver& gui = app.gui();
    QVERIFY2(gui.waitFor(QStringLiteral("edgeDock/segment1/segmentName"), kLongWait,
                 [](const ProbeItem& name) { return name.text.contains(QStringLiteral("KIWI")); }),
        qPrintable(logOf(app)));
    QCOMPARE(segmentTexts(gui), QStringLiteral("FIG,KIWI"));
    // The row in view under the file card, for the eye.
    QVERIFY2(gui.waitFor(cardName(kKiwi), kLongWait), qPrintable(logOf(app)));
    QVERIFY2(gui.scrollIntoView(QStringLiteral("homeScreen/searchCard"), kLongWait), qPrintable(gui.error()));
    const auto card = gui.waitSettled(QStringLiteral("fileToken/fileCard:dragged.txt"), kLongWait);
    QVERIFY2(card, qPrintable(gui.error()));
    const auto fig = gui.waitFor(QStringLiteral("edgeDock/segment0"), kLongWait);
    QVERIFY2(fig, qPrintable(gui.error()));
    const QRectF window = gui.window();
    // Beside Fig's segment, off the dock: the segments breathe up to 86 wide.
    const int x = int(rtl ? window.left() + 130 : window.right() - 130);
    const QPoint beside(x, int(fig->box.top() + fig->box.height() / 4));
    gui.drag(card->centre(), beside, 30, 15, true);
    gui.waitForPaint();
    QCOMPARE(gui.find(QStringLiteral("edgeDock/segment0/segmentArrow")).visible, false);
    gui.screenshot(_shots + QStringLiteral("/dock_%1_1_held_beside_fig.png").arg(tag));

    devices.announceOnly({ kAaa, kFig, kKiwi });
    // Known: the row, which nothing holds now, shows it.
    QVERIFY2(gui.waitFor(cardName(kAaa), kLongWait), qPrintable(logOf(app)));
    gui.waitForPaint();
    gui.screenshot(_shots + QStringLiteral("/dock_%1_2_aaa_arrived_segments_kept.png").arg(tag));
    QCOMPARE(segmentTexts(gui), QStringLiteral("FIG,KIWI"));
    QCOMPARE(gui.find(QStringLiteral("edgeDock/segment0")).box.top(), fig->box.top());

    // On to the segment beside the card, and dropped there.
    const QPoint onFig(int(rtl ? window.left() + 30 : window.right() - 30), beside.y());
    for (int i = 1; i <= 10; ++i) {
        gui.moveTo(beside + (onFig - beside) * i / 10);
        QTest::qWait(15); // the pace of a hand, as drag() moves
    }
    QVERIFY2(gui.waitFor(QStringLiteral("edgeDock/segment0/segmentArrow"), kLongWait), qPrintable(gui.error()));
    gui.release();
    QVERIFY2(app.waitForOutput("[HomeScreen] Connecting to ", kLongWait), qPrintable(logOf(app)));
    const QRegularExpression connecting(QStringLiteral(R"(\[HomeScreen\] Connecting to (\S+))"));
    QCOMPARE(connecting.match(QString::fromUtf8(app.output())).captured(1), QString::fromStdString(kFig.id));
    // The drag over, the dock shows the devices as they are.
    QVERIFY2(gui.waitFor(QStringLiteral("edgeDock/segment0/segmentName"), kLongWait,
                 [](const ProbeItem& name) { return name.text.contains(QStringLiteral("AAA")); }),
        qPrintable(segmentTexts(gui)));
    QCOMPARE(segmentTexts(gui), QStringLiteral("AAA,FIG,KIWI"));
    devices.stop();
    QVERIFY(app.stop());
}

// Discovery runs in the program: only inside a pair of namespaces made for it.
int main(int argc, char** argv)
{
    return runGuiTestInNamespacePair<TestHomeDeviceRow>(argc, argv);
}

#include "test_home_device_row.moc"
