// Two real flurbeam programs, each in its own network namespace with its own
// home folder and its own Xvfb, driven only by real pointer and key events at
// the items their UI probes report: B receives, A sends by a tap on B's card,
// by a drag onto B's dock segment, after scanning B's QR code (the one
// stand-in: a picture of B's QR instead of a camera) and, with B moved behind
// a router where discovery cannot reach it, after typing B's address. The
// keyboard works from the start, without a click.
#include "support/files.h"
#include "support/gui_driver.h"
#include "support/netns.h"
#include "support/skip.h"
#include "support/xvfb.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

using namespace flurbeam::test;

namespace {

constexpr int kLongWait = 90000;
const QString kReceiverName = QStringLiteral("Bravo");
const QString kSenderName = QStringLiteral("Alpha");
// Both users have answered the rating question already: it does not come up between the steps.
const QMap<QString, QString> kAnsweredRating { { QStringLiteral("flurbeam_has_rated_app"), QStringLiteral("true") } };
const QString kReceiverCard = QStringLiteral("deviceList/deviceName_Bravo");

bool isComplete(const ProbeItem& screen)
{
    return screen.props.value(QStringLiteral("model.complete")).toBool()
        && !screen.props.value(QStringLiteral("model.empty")).toBool()
        && screen.props.value(QStringLiteral("model.completedCount")).toInt()
        == screen.props.value(QStringLiteral("model.fileCount")).toInt();
}

// A helper's failed check ends the calling test function too.
#define STEP(...)                                                                                                      \
    do {                                                                                                               \
        __VA_ARGS__;                                                                                                   \
        if (QTest::currentTestFailed())                                                                                \
            return;                                                                                                    \
    } while (false)

const QStringList kTransferProps { QStringLiteral("model.complete"), QStringLiteral("model.empty"),
    QStringLiteral("model.completedCount"), QStringLiteral("model.fileCount") };

// B's address behind the router, and one nobody has there.
const QString kRoutedIpB = QStringLiteral("10.78.0.2");
const QString kNobodyIp = QStringLiteral("10.78.0.99");

// Moves B out of A's network: B's end of their link goes to a new namespace
// R, which routes between 10.77.0.0/24 (A, R at .254) and 10.78.0.0/24 (B at
// .2). Broadcasts, multicast and A's sweep of its own /24 no longer reach B;
// its typed address does. Empty, or the error.
QString putBehindARouter(const QString& router)
{
    const QString script = QStringLiteral(R"(set -eu
A=$1 B=$2 R=$3
ip -n "$B" link set eth0 netns "$R"
ip -n "$R" addr add 10.77.0.254/24 dev eth0
ip -n "$R" link set eth0 up
ip link add eth1 netns "$R" type veth peer name eth0 netns "$B"
ip -n "$R" addr add 10.78.0.254/24 dev eth1
ip -n "$R" link set eth1 up
ip -n "$B" addr add 10.78.0.2/24 brd + dev eth0
ip -n "$B" link set eth0 up
ip -n "$B" route add default via 10.78.0.254
ip netns exec "$R" sysctl -qw net.ipv4.ip_forward=1
ip -n "$A" route add 10.78.0.0/24 via 10.77.0.254
)");
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("bash"),
        { QStringLiteral("-c"), script, QStringLiteral("route"), qEnvironmentVariable("FLURBEAM_NETNS_A"),
            qEnvironmentVariable("FLURBEAM_NETNS_B"), router });
    if (!p.waitForFinished(20000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QStringLiteral("cannot route: ") + QString::fromUtf8(p.readAll());
    return {};
}

// A fresh namespace of the test's own, by netns.sh (deleted with it).
QString makeNamespace()
{
    QProcess p;
    p.start(QStringLiteral("bash"),
        { netnsScript(), QStringLiteral("create"), QStringLiteral("--apart"), QStringLiteral("--owner"),
            QString::number(QCoreApplication::applicationPid()) });
    if (!p.waitForFinished(20000) || p.exitCode() != 0)
        return {};
    const QStringList names = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    if (names.size() != 2)
        return {};
    QProcess::execute(QStringLiteral("bash"), { netnsScript(), QStringLiteral("delete"), names[1] });
    return names[0];
}

} // namespace

class TestHomeEndToEnd : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void tapOnTheReceiversCardSendsBothFiles();
    void dropOnTheDockSegmentShowsTheGhostCardAndSends();
    void scannedQrCodeConnectsAndSends();
    void typedAddressConnectsAndSends();
    void escapeWorksWithoutAClick();
    void dialogsKeepTheirInput();
    void cleanupTestCase();

private:
    QString makeFile(const QString& name, int size);
    QString shot(GuiProgram& program, const QString& step);
    void receiverReady();
    void startSender(const QStringList& files, const QMap<QString, QString>& env = {});
    void bothComplete(const QString& step);
    void closeTransferScreens(bool senderByEscape = false);
    void arrivedIntact(const QStringList& files);
    void legEnds(const QString& step, const QStringList& files, bool senderByEscape = false);

    QTemporaryDir _files;
    QString _shots;
    GuiProgram _a, _b;
    bool _senderStarted = false;
    QString _router;
};

void TestHomeEndToEnd::initTestCase()
{
    QVERIFY(_files.isValid());
    _shots = QCoreApplication::applicationDirPath() + QStringLiteral("/home_end_to_end");
    QDir().mkpath(_shots);
    QVERIFY2(_b.start({ .name = QStringLiteral("b"),
                 .netns = qEnvironmentVariable("FLURBEAM_NETNS_B"),
                 .displayName = kReceiverName,
                 .preferences = kAnsweredRating }),
        qPrintable(_b.error()));
    QVERIFY2(_b.gui().waitFor(QStringLiteral("homeScreen/readyState"), kLongWait), qPrintable(logOf(_b)));
}

QString TestHomeEndToEnd::makeFile(const QString& name, int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& c : bytes)
        c = char(QRandomGenerator::global()->bounded(256));
    const QString path = _files.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != size)
        return {};
    return path;
}

QString TestHomeEndToEnd::shot(GuiProgram& program, const QString& step)
{
    const QString path = _shots + QLatin1Char('/') + step + QStringLiteral(".png");
    program.gui().screenshot(path);
    return path;
}

namespace {

bool advertising(const ProbeItem& home)
{
    return home.props.value(QStringLiteral("advertising")).toBool();
}

} // namespace

// B on the home screen in receive mode (RECEIVE tapped when it is not).
void TestHomeEndToEnd::receiverReady()
{
    GuiDriver& b = _b.gui();
    const QStringList props { QStringLiteral("advertising") };
    QVERIFY2(b.waitFor(QStringLiteral("homeScreen"), kLongWait,
                 [&b](const ProbeItem&) { return b.showsScreen(QStringLiteral("homeScreen")); }),
        qPrintable(b.currentScreen()));
    if (!advertising(b.find(QStringLiteral("homeScreen"), props)))
        QVERIFY2(b.click(QStringLiteral("homeScreen/receiveButton"), kLongWait), qPrintable(b.error()));
    QVERIFY2(b.waitFor(QStringLiteral("homeScreen"), kLongWait, advertising, props), qPrintable(logOf(_b)));
    QVERIFY(b.waitSettled(QStringLiteral("homeScreen/receiveCard"), kLongWait));
}

// A (re)started with files on its command line, showing B's card.
void TestHomeEndToEnd::startSender(const QStringList& files, const QMap<QString, QString>& env)
{
    if (_senderStarted)
        _a.stop();
    GuiProgram::Options options { .name = QStringLiteral("a"),
        .netns = qEnvironmentVariable("FLURBEAM_NETNS_A"),
        .args = files,
        .displayName = kSenderName,
        .preferences = kAnsweredRating,
        .env = env };
    if (_senderStarted) {
        QVERIFY(_a.restart(files, env));
    } else {
        QVERIFY2(_a.start(options), qPrintable(_a.error()));
        _senderStarted = true;
    }
    QVERIFY2(_a.gui().waitFor(QStringLiteral("homeScreen/fileToken"), kLongWait), qPrintable(logOf(_a)));
}

void TestHomeEndToEnd::bothComplete(const QString& step)
{
    for (GuiProgram* p : { &_a, &_b }) {
        const auto done = p->gui().waitFor(QStringLiteral("transferScreen"), kLongWait, isComplete, kTransferProps);
        p->gui().waitSettled(QStringLiteral("transferScreen/closeButton"));
        shot(*p, step + QLatin1Char('_') + (p == &_a ? QStringLiteral("a") : QStringLiteral("b")));
        QVERIFY2(done, qPrintable(logOf(*p)));
        QCOMPARE(p->gui().find(QStringLiteral("transferScreen/title")).text, QStringLiteral("Transfer Complete"));
    }
}

// Each side closes its transfer screen and is back home; the sender by
// Escape when asked (its screen has the keyboard after the connecting sheet).
void TestHomeEndToEnd::closeTransferScreens(bool senderByEscape)
{
    for (GuiProgram* p : { &_a, &_b }) {
        GuiDriver& gui = p->gui();
        const ProbeItem before = gui.find(QStringLiteral("navigator"), { QStringLiteral("depth") });
        if (senderByEscape && p == &_a)
            QVERIFY(gui.waitSettled(QStringLiteral("transferScreen/closeButton")) && gui.key(QStringLiteral("Escape")));
        else
            QVERIFY2(gui.click(QStringLiteral("transferScreen/closeButton")), qPrintable(gui.error()));
        QVERIFY2(gui.waitFor(QStringLiteral("homeScreen"), kLongWait,
                     [&gui](const ProbeItem&) { return gui.showsScreen(QStringLiteral("homeScreen")); }),
            qPrintable(QStringLiteral("%1 shows %2 (screens before the close: %3, now: %4)\n%5")
                           .arg(p->display(), gui.currentScreen())
                           .arg(before.props.value(QStringLiteral("depth")).toInt())
                           .arg(gui.find(QStringLiteral("navigator"), { QStringLiteral("depth") })
                                    .props.value(QStringLiteral("depth"))
                                    .toInt())
                           .arg(logOf(*p))));
    }
}

// Both transfer screens complete, the files arrived intact, both sides back home.
void TestHomeEndToEnd::legEnds(const QString& step, const QStringList& files, bool senderByEscape)
{
    STEP(bothComplete(step));
    STEP(arrivedIntact(files));
    closeTransferScreens(senderByEscape);
}

void TestHomeEndToEnd::arrivedIntact(const QStringList& files)
{
    for (const QString& file : files) {
        const QString name = QFileInfo(file).fileName();
        const QString received = findFileBelow(_b.home(), name);
        QVERIFY2(!received.isEmpty(), qPrintable(name + QStringLiteral(" is not in B's home folder")));
        QVERIFY2(received.contains(QStringLiteral("/Downloads/")), qPrintable(received));
        QCOMPARE(sha256Of(received), sha256Of(file));
    }
}

void TestHomeEndToEnd::tapOnTheReceiversCardSendsBothFiles()
{
    const QStringList files { makeFile(QStringLiteral("one.bin"), 300 * 1024),
        makeFile(QStringLiteral("two.txt"), 4096) };
    shot(_b, QStringLiteral("tap_0_b_ready"));
    STEP(receiverReady());
    shot(_b, QStringLiteral("tap_1_b_receiving"));
    STEP(startSender(files));
    GuiDriver& a = _a.gui();
    QVERIFY2(a.scrollIntoView(kReceiverCard, kLongWait), qPrintable(a.list(QStringLiteral("deviceName_")).join(u',')));
    shot(_a, QStringLiteral("tap_2_a_sees_b"));
    QVERIFY(a.click(kReceiverCard));
    legEnds(QStringLiteral("tap_3_complete"), files, true);
}

void TestHomeEndToEnd::dropOnTheDockSegmentShowsTheGhostCardAndSends()
{
    const QString file = makeFile(QStringLiteral("portal.bin"), 200 * 1024);
    STEP(receiverReady());
    STEP(startSender({ file }));
    GuiDriver& a = _a.gui();
    QVERIFY(a.waitFor(kReceiverCard, kLongWait));
    const auto card = a.waitSettled(QStringLiteral("fileToken/fileCard:portal.bin"), kLongWait);
    // The dock's segments breathe: their place, not a still box, is what counts.
    const auto segment = a.waitFor(QStringLiteral("edgeDock/segment0"), kLongWait,
        [](const ProbeItem& s) { return !s.box.isEmpty() && s.opacity > 0.5; });
    QVERIFY2(card && segment, qPrintable(a.error()));

    // Onto the segment and held there: the preview starts once the portal
    // socket is open, with the next move of the pointer.
    const QPoint target = segment->centre();
    a.drag(card->centre(), target, 40, 15, true);
    std::optional<ProbeItem> ghost;
    for (int i = 0; i < 400 && !ghost; ++i) {
        a.moveTo(target + QPoint(i % 2 ? 2 : -2, 0));
        ghost = _b.gui().waitFor(QStringLiteral("homeScreen/ghostCard"), 50, {}, { QStringLiteral("title") });
    }
    shot(_a, QStringLiteral("portal_1_a_hovering"));
    shot(_b, QStringLiteral("portal_1_b_ghost_card"));
    if (!ghost)
        a.release();
    QVERIFY2(ghost, "B never showed the ghost card while A hovered its segment");
    QCOMPARE(ghost->props.value(QStringLiteral("title")).toString(), QStringLiteral("portal.bin"));
    a.release();
    legEnds(QStringLiteral("portal_2_complete"), { file });
}

// B's typed address is the only way A can know it: B stands behind a router,
// out of reach of discovery and the sweep. An address where nobody answers
// says so once its ping has given up; B's address lists B and sends to it.
void TestHomeEndToEnd::typedAddressConnectsAndSends()
{
    const QString file = makeFile(QStringLiteral("typed.txt"), 20 * 1024);
    STEP(receiverReady());
    _router = makeNamespace();
    QVERIFY2(!_router.isEmpty(), "cannot make the router's namespace");
    const QString routed = putBehindARouter(_router);
    QVERIFY2(routed.isEmpty(), qPrintable(routed));
    STEP(startSender({ file }));
    GuiDriver& a = _a.gui();
    const auto typeAddress = [&a, this](const QString& address) {
        QVERIFY(a.click(QStringLiteral("searchCard/connectByIpButton"), kLongWait));
        QVERIFY(a.click(QStringLiteral("manualIpField")));
        QVERIFY(a.typeText(address));
        QVERIFY(a.waitFor(QStringLiteral("manualIpField"), 10000,
            [&address](const ProbeItem& field) { return field.text == address; }));
        shot(_a, QStringLiteral("typed_1_a_") + address);
        QVERIFY(a.click(QStringLiteral("manualIpConnect")));
        QVERIFY(a.waitForGone(QStringLiteral("manualIpField")));
    };
    QVERIFY(a.click(QStringLiteral("searchCard/searchCardHeader"), kLongWait));
    STEP(typeAddress(kNobodyIp));
    const auto snack = a.waitFor(QStringLiteral("snackBarText"), 30000, [](const ProbeItem& text) {
        return text.visible && text.text == QStringLiteral("Could not reach device at ") + kNobodyIp;
    });
    QVERIFY2(snack, qPrintable(a.find(QStringLiteral("snackBarText")).text));
    QVERIFY2(a.list(QStringLiteral("deviceName_")).isEmpty(), "A knows B without its address");
    STEP(typeAddress(kRoutedIpB));
    QVERIFY2(a.scrollIntoView(kReceiverCard, kLongWait), qPrintable(logOf(_a)));
    QVERIFY(a.click(kReceiverCard, kLongWait));
    legEnds(QStringLiteral("typed_2_complete"), { file });
}

// Right after a start with files, and after RECEIVE, the keyboard is the home
// screen's: Escape leaves the busy state with no click first.
void TestHomeEndToEnd::escapeWorksWithoutAClick()
{
    STEP(startSender({ makeFile(QStringLiteral("keys.txt"), 1024) }));
    GuiDriver& a = _a.gui();
    const QStringList props { QStringLiteral("busy"), QStringLiteral("advertising") };
    const auto busy = [](const ProbeItem& home) { return home.props.value(QStringLiteral("busy")).toBool(); };
    const auto ready = [](const ProbeItem& home) { return !home.props.value(QStringLiteral("busy")).toBool(); };
    QVERIFY(a.waitFor(QStringLiteral("homeScreen"), kLongWait, busy, props));
    QVERIFY(a.key(QStringLiteral("Escape")));
    QVERIFY2(
        a.waitFor(QStringLiteral("homeScreen"), 10000, ready, props), "Escape after a start with files did nothing");
    QVERIFY(a.click(QStringLiteral("homeScreen/readyState/receiveButton"), kLongWait));
    QVERIFY(a.waitFor(QStringLiteral("homeScreen"), kLongWait, advertising, props));
    QVERIFY(a.key(QStringLiteral("Escape")));
    QVERIFY2(a.waitFor(QStringLiteral("homeScreen"), 10000, ready, props), "Escape after RECEIVE did nothing");
}

void TestHomeEndToEnd::scannedQrCodeConnectsAndSends()
{
    const QString file = makeFile(QStringLiteral("scanned.bin"), 64 * 1024);
    STEP(receiverReady());
    // B's own QR sheet, as the screen shows it, is the picture A's scanner sees.
    GuiDriver& b = _b.gui();
    QVERIFY(b.click(QStringLiteral("receiveCard/qrCodeButton")));
    // The picture is drawn once the image is ready and the sheet has slid all
    // the way in (a slow frame can look settled half-way).
    const QRectF window = b.window();
    QVERIFY(b.waitFor(QStringLiteral("receiverQrImage"), kLongWait,
        [&window](const ProbeItem& image) {
            return image.props.value(QStringLiteral("status")).toString() == QStringLiteral("Ready")
                && window.contains(image.box);
        },
        { QStringLiteral("status") }));
    const auto code = b.waitSettled(QStringLiteral("receiverQrImage"), kLongWait);
    QVERIFY2(code, qPrintable(b.error()));
    const QString screen = shot(_b, QStringLiteral("qr_1_b_own_code"));
    const QString picture = _files.filePath(QStringLiteral("b_qr.png"));
    QVERIFY(QImage(screen).copy(code->box.toRect().adjusted(-20, -20, 20, 20)).save(picture));
    QVERIFY(b.key(QStringLiteral("Escape")));
    QVERIFY(b.waitForGone(QStringLiteral("receiverQrImage")));

    STEP(startSender({ file }, { { QStringLiteral("FLURBEAM_QR_FRAME_FILE"), picture } }));
    GuiDriver& a = _a.gui();
    QVERIFY(a.click(QStringLiteral("searchCard/searchCardHeader"), kLongWait));
    QVERIFY(a.click(QStringLiteral("searchCard/scanQrButton")));
    // The scanner reads the picture at once and closes; a send started by a
    // scan asks first.
    const bool asked = a.click(QStringLiteral("confirmYes"), kLongWait);
    shot(_a, QStringLiteral("qr_2_a_asked"));
    QVERIFY2(asked, qPrintable(logOf(_a)));
    legEnds(QStringLiteral("qr_3_complete"), { file });
}

// Escape closes the language dialog and the next click opens the pairing
// sheet; Escape closes the sheet and only the sheet; a language row lying
// over RECEIVE changes the language and nothing else.
void TestHomeEndToEnd::dialogsKeepTheirInput()
{
    GuiDriver& a = _a.gui();
    QVERIFY2(a.waitSettled(QStringLiteral("homeScreen/readyState/receiveButton"), kLongWait), qPrintable(a.error()));
    QVERIFY(a.click(QStringLiteral("languageButton")));
    QVERIFY(a.waitSettled(QStringLiteral("languageClose"), kLongWait));
    QVERIFY(a.key(QStringLiteral("Escape")));
    QVERIFY2(a.waitForGone(QStringLiteral("languageClose"), 10000), "Escape left the language dialog open");
    QVERIFY(a.click(QStringLiteral("pairingButton")));
    QVERIFY2(
        a.waitFor(QStringLiteral("viewAndGrabCard"), 10000), "the click after Escape did not open the pairing sheet");
    QVERIFY(a.key(QStringLiteral("Escape")));
    QVERIFY(a.waitForGone(QStringLiteral("viewAndGrabCard"), 10000));
    // The sheet's search goes on after it closed; the home has the keyboard
    // again, and its Escape ends the search.
    QVERIFY(a.waitFor(QStringLiteral("homeScreen/busyState"), kLongWait));
    QVERIFY(a.key(QStringLiteral("Escape")));
    QVERIFY2(a.waitSettled(QStringLiteral("homeScreen/readyState/receiveButton"), kLongWait), qPrintable(a.error()));

    const ProbeItem receive = a.find(QStringLiteral("homeScreen/readyState/receiveButton"));
    QVERIFY(a.click(QStringLiteral("languageButton")));
    QVERIFY(a.waitSettled(QStringLiteral("languageClose"), kLongWait));
    QString over;
    for (const char* code : { "system", "en", "fr", "es", "ar" })
        if (receive.box.contains(a.find(QStringLiteral("languageRow_") + QLatin1String(code)).box.center()))
            over = QLatin1String(code);
    QVERIFY2(!over.isEmpty(), "no language row lies over RECEIVE");
    shot(_a, QStringLiteral("input_1_a_language_over_receive"));
    QVERIFY(a.click(QStringLiteral("languageRow_") + over));
    QVERIFY(a.waitForGone(QStringLiteral("languageClose"), 10000));
    const QStringList props { QStringLiteral("busy"), QStringLiteral("localeProvider.currentCode") };
    const ProbeItem home = a.find(QStringLiteral("homeScreen"), props);
    shot(_a, QStringLiteral("input_2_a_language_chosen"));
    QCOMPARE(home.props.value(QStringLiteral("localeProvider.currentCode")).toString(), over);
    QVERIFY2(!home.props.value(QStringLiteral("busy")).toBool(), "the row's tap also pressed RECEIVE beneath it");
}

void TestHomeEndToEnd::cleanupTestCase()
{
    _a.stop();
    _b.stop();
    if (!_router.isEmpty())
        QProcess::execute(QStringLiteral("bash"), { netnsScript(), QStringLiteral("delete"), _router });
}

// Discovery runs in the programs: only inside a pair of namespaces made for them.
int main(int argc, char** argv)
{
    return runGuiTestInNamespacePair<TestHomeEndToEnd>(argc, argv);
}

#include "test_home_end_to_end.moc"
