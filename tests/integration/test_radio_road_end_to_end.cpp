// The road without a common network: two real flurbeam programs, each in a
// network namespace of its own that shares no link with the other, each under
// its own Xvfb with its own home folder, on one simulated radio medium. B taps
// RECEIVE and brings up its hotspot; A finds B's card from the hotspot's
// Bluetooth LE advertisement and taps it; A's join of B's hotspot is reported
// by the medium, and only then does this test make the link the join stands
// for (a veth pair whose B end is the hotspot's gateway); the file goes over
// HTTP and arrives byte for byte.
#include "support/files.h"
#include "support/gui_driver.h"
#include "support/json_lines.h"
#include "support/netns.h"
#include "support/skip.h"
#include "support/xvfb.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

using namespace flurbeam::test;

namespace {

constexpr int kLongWait = 90000;
// Where B's hotspot says its clients reach it; B's end of the link made at the join.
const QString kHotspotAddress = QStringLiteral("192.168.137.1");

bool isComplete(const ProbeItem& screen)
{
    return screen.props.value(QStringLiteral("model.complete")).toBool()
        && !screen.props.value(QStringLiteral("model.empty")).toBool()
        && screen.props.value(QStringLiteral("model.completedCount")).toInt()
        == screen.props.value(QStringLiteral("model.fileCount")).toInt();
}

const QStringList kTransferProps { QStringLiteral("model.complete"), QStringLiteral("model.empty"),
    QStringLiteral("model.completedCount"), QStringLiteral("model.fileCount") };

// Plays the radio's link layer: watches the medium's join reports and makes
// (or removes) the veth pair between the joiner's and the owner's namespace.
class LinkMaker {
public:
    LinkMaker(QString medium, QMap<QString, QString> namespaces)
        : _medium(std::move(medium))
        , _namespaces(std::move(namespaces))
        , _thread([this] { run(); })
    {
    }
    ~LinkMaker()
    {
        _stop = true;
        _thread.join();
    }
    int joins() const { return _joins; }
    QStringList errors() const
    {
        std::lock_guard lock(_m);
        return _errors;
    }
    // The medium's reports so far (joins, leaves, probes).
    QList<QJsonObject> reports() const
    {
        QFile f(_medium + QStringLiteral("/links.jsonl"));
        return f.open(QIODevice::ReadOnly) ? jsonLines(f.readAll()) : QList<QJsonObject>();
    }

private:
    void run()
    {
        qsizetype handled = 0;
        while (!_stop) {
            const QList<QJsonObject> lines = reports();
            for (; handled < lines.size(); ++handled)
                apply(lines.at(handled));
            // The medium writes a line per join or leave; look again shortly.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    void apply(const QJsonObject& report)
    {
        const QString event = report.value(QStringLiteral("event")).toString();
        const QString joinerNode = report.value(QStringLiteral("joiner")).toString();
        const QString joiner = _namespaces.value(joinerNode);
        const QString owner = _namespaces.value(report.value(QStringLiteral("owner")).toString());
        if (owner.isEmpty() || (joiner.isEmpty() && event != QLatin1String("down")))
            return fail(QStringLiteral("a report of an unknown node"));
        if (event == QLatin1String("down")) {
            // The hotspot's clients lose their link with it.
            const QString link = owner + QLatin1Char(' ') + report.value(QStringLiteral("gateway")).toString();
            for (const QString& node : _linked.keys(link)) {
                if (netns({ QStringLiteral("unlink"), _namespaces.value(node) }))
                    _linked.remove(node);
            }
            return;
        }
        if (event != QLatin1String("join") && event != QLatin1String("leave"))
            return; // a probe's outcome: for the test to read
        const QString link = owner + QLatin1Char(' ') + report.value(QStringLiteral("gateway")).toString();
        // Joining the same hotspot again keeps the link; another one replaces it.
        if (event == QLatin1String("join") && _linked.value(joinerNode) == link)
            return;
        if (_linked.contains(joinerNode)) {
            if (!netns({ QStringLiteral("unlink"), joiner }))
                return;
            _linked.remove(joinerNode);
        }
        if (event != QLatin1String("join"))
            return;
        if (!netns({ QStringLiteral("link"), joiner,
                report.value(QStringLiteral("client")).toString() + QStringLiteral("/24"), owner,
                report.value(QStringLiteral("gateway")).toString() + QStringLiteral("/24") }))
            return;
        _linked.insert(joinerNode, link);
        ++_joins;
    }
    bool netns(const QStringList& args)
    {
        if (QProcess::execute(QStringLiteral("bash"), QStringList { netnsScript() } + args) == 0)
            return true;
        fail(QStringLiteral("netns.sh failed: ") + args.join(u' '));
        return false;
    }
    void fail(const QString& why)
    {
        std::lock_guard lock(_m);
        _errors.append(why);
    }

    QString _medium;
    QMap<QString, QString> _namespaces;
    std::atomic<bool> _stop { false };
    std::atomic<int> _joins { 0 };
    QMap<QString, QString> _linked; // joiner node -> "owner-namespace gateway", on the thread only
    mutable std::mutex _m;
    QStringList _errors;
    std::thread _thread;
};

QJsonObject readJsonObject(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).object() : QJsonObject();
}

// The IPv4 addresses in a namespace, loopback left out.
QStringList addressesIn(const QString& ns)
{
    QProcess ip;
    ip.start(QStringLiteral("ip"),
        { QStringLiteral("-n"), ns, QStringLiteral("-4"), QStringLiteral("-o"), QStringLiteral("addr"),
            QStringLiteral("show") });
    ip.waitForFinished(10000);
    QStringList out;
    for (const QByteArray& line : ip.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> cols = line.simplified().split(' ');
        if (cols.size() > 3 && cols.at(1) != "lo")
            out.append(QString::fromLatin1(cols.at(3)));
    }
    return out;
}

} // namespace

class TestRadioRoadEndToEnd : public QObject {
    Q_OBJECT
private slots:
    void fileGoesOverTheJoinedHotspot();

private:
    QString shot(GuiProgram& program, const QString& step);
    // The program's output beside the screenshots.
    void keepOutput(GuiProgram& program, const QString& name);

    QString _shots;
};

QString TestRadioRoadEndToEnd::shot(GuiProgram& program, const QString& step)
{
    const QString path = _shots + QLatin1Char('/') + step + QStringLiteral(".png");
    program.gui().screenshot(path);
    return path;
}

void TestRadioRoadEndToEnd::keepOutput(GuiProgram& program, const QString& name)
{
    QFile f(_shots + QLatin1Char('/') + name + QStringLiteral(".log"));
    if (f.open(QIODevice::WriteOnly))
        f.write(program.output());
}

void TestRadioRoadEndToEnd::fileGoesOverTheJoinedHotspot()
{
    _shots = QCoreApplication::applicationDirPath() + QStringLiteral("/radio_road");
    QDir().mkpath(_shots);
    const QString nsA = qEnvironmentVariable("FLURBEAM_NETNS_A"), nsB = qEnvironmentVariable("FLURBEAM_NETNS_B");
    QVERIFY(!nsA.isEmpty() && !nsB.isEmpty());
    QVERIFY2(addressesIn(nsA).isEmpty() && addressesIn(nsB).isEmpty(), "the namespaces must start without a link");

    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString medium = work.filePath(QStringLiteral("medium"));
    QByteArray bytes(256 * 1024 + 17, Qt::Uninitialized);
    for (char& c : bytes)
        c = char(QRandomGenerator::global()->bounded(256));
    const QString file = work.filePath(QStringLiteral("radio.bin"));
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
    }
    LinkMaker links(medium, { { QStringLiteral("a"), nsA }, { QStringLiteral("b"), nsB } });
    const QString mediumArg = QStringLiteral("--radio-medium=") + medium;

    GuiProgram b;
    QVERIFY2(b.start({ .name = QStringLiteral("b"),
                 .netns = nsB,
                 .args = { mediumArg, QStringLiteral("--radio-node=b"),
                     QStringLiteral("--radio-address=") + kHotspotAddress },
                 .displayName = QStringLiteral("Bravo") }),
        qPrintable(b.error()));
    // Not before the splash has made way: until then the home screen slides in.
    QVERIFY2(b.gui().waitForGone(QStringLiteral("splashScreen"), kLongWait), qPrintable(b.output()));
    QVERIFY2(b.gui().waitFor(QStringLiteral("homeScreen/readyState"), kLongWait), qPrintable(b.output()));
    QVERIFY2(b.gui().click(QStringLiteral("homeScreen/receiveButton"), kLongWait), qPrintable(b.output()));
    QVERIFY2(b.gui().waitSettled(QStringLiteral("homeScreen/receiveCard"), kLongWait), qPrintable(b.output()));
    QVERIFY(b.gui().waitForGone(QStringLiteral("homeScreen/readyState"), kLongWait));
    // Receive mode brought the hotspot up: it is on the air, without any LAN address.
    QTRY_VERIFY_WITH_TIMEOUT(
        !readJsonObject(medium + QStringLiteral("/b.air.json")).value(QStringLiteral("hotspot")).isUndefined(),
        kLongWait);
    shot(b, QStringLiteral("1_b_receiving_with_hotspot"));

    GuiProgram a;
    QVERIFY2(a.start({ .name = QStringLiteral("a"),
                 .netns = nsA,
                 .args = { mediumArg, QStringLiteral("--radio-node=a"), file },
                 .displayName = QStringLiteral("Alpha") }),
        qPrintable(a.error()));
    // B's card comes from the Bluetooth LE advertisement alone: its id is the
    // advertised device address, and no link exists yet.
    QVERIFY2(a.gui().waitForGone(QStringLiteral("splashScreen"), kLongWait), qPrintable(a.output()));
    QStringList cards;
    QTRY_VERIFY_WITH_TIMEOUT(!(cards = a.gui().list(QStringLiteral("deviceCard_ble-"))).isEmpty(), kLongWait);
    QCOMPARE(links.joins(), 0);
    QVERIFY(addressesIn(nsA).isEmpty());
    const QString card = QStringLiteral("deviceList/") + cards.first();
    QVERIFY2(a.gui().scrollIntoView(card, kLongWait), qPrintable(a.gui().error()));
    shot(a, QStringLiteral("2_a_sees_b_over_bluetooth"));

    QVERIFY2(a.gui().click(card), qPrintable(a.gui().error()));
    for (const auto& [p, name] : { std::pair { &a, "a" }, std::pair { &b, "b" } }) {
        const auto done = p->gui().waitFor(QStringLiteral("transferScreen"), kLongWait, isComplete, kTransferProps);
        const auto title = p->gui().waitFor(QStringLiteral("transferScreen/title"), kLongWait,
            [](const ProbeItem& t) { return t.text == QLatin1String("Transfer Complete"); });
        p->gui().waitSettled(QStringLiteral("transferScreen/title"), kLongWait);
        shot(*p, QStringLiteral("3_complete_") + QLatin1String(name));
        keepOutput(*p, QLatin1String(name));
        QVERIFY2(done, qPrintable(p->output().right(1500)));
        QVERIFY(title);
    }
    QVERIFY2(links.errors().isEmpty(), qPrintable(links.errors().join(u'\n')));
    // One join, through B's hotspot: the gateway A's join reached is B's end of
    // the link, and the join's probe of it went over that link.
    QList<QJsonObject> joins;
    bool probeAnswered = false;
    for (const QJsonObject& report : links.reports()) {
        const QString event = report.value(QStringLiteral("event")).toString();
        if (event == QLatin1String("probe"))
            probeAnswered = probeAnswered
                || (report.value(QStringLiteral("answered")).toBool()
                    && report.value(QStringLiteral("gateway")).toString() == kHotspotAddress);
        else if (event != QLatin1String("down"))
            joins.append(report);
    }
    QCOMPARE(joins.size(), 1);
    QCOMPARE(joins.first().value(QStringLiteral("event")).toString(), QStringLiteral("join"));
    QCOMPARE(joins.first().value(QStringLiteral("gateway")).toString(), kHotspotAddress);
    QCOMPARE(addressesIn(nsB), QStringList { kHotspotAddress + QStringLiteral("/24") });
    QVERIFY2(probeAnswered, "no probe of the hotspot's gateway was answered over the link");

    const QString received = findFileBelow(b.home(), QStringLiteral("radio.bin"));
    QVERIFY2(received.contains(QStringLiteral("/Downloads/")), qPrintable(received));
    QCOMPARE(sha256Of(received), sha256Of(file));

    // Done on B ends receive mode: its hotspot leaves the air, and A's link with it.
    QVERIFY2(b.gui().click(QStringLiteral("transferScreen/button_closeAll"), kLongWait), qPrintable(b.gui().error()));
    QTRY_VERIFY_WITH_TIMEOUT(
        readJsonObject(medium + QStringLiteral("/b.air.json")).value(QStringLiteral("hotspot")).isUndefined(),
        kLongWait);
    QTRY_VERIFY_WITH_TIMEOUT(addressesIn(nsA).isEmpty(), kLongWait);
    QVERIFY2(links.errors().isEmpty(), qPrintable(links.errors().join(u'\n')));
    a.stop();
    b.stop();
}

// The programs start discovery: only inside namespaces made for them, here
// two that share no link until the join.
int main(int argc, char** argv)
{
    return runGuiTestInNamespacePair<TestRadioRoadEndToEnd>(argc, argv, "--apart");
}

#include "test_radio_road_end_to_end.moc"
