#pragma once

// Drives a real flurbeam program the way a user does: it finds items by
// objectName through the program's read-only UI probe (FLURBEAM_UI_PROBE, see
// app/services/probe/ui_probe.h) and sends real X input events (XTEST) at their
// places on the program's own Xvfb display.
//
//     GuiProgram b;
//     QVERIFY(b.start({ .name = "b", .netns = nsB, .displayName = "Bravo" }));
//     QVERIFY(b.gui().click("receiveButton"));
//     QVERIFY(b.gui().waitFor("receiveCard"));
//     b.gui().screenshot(dir + "/b_receive.png");
//
// Paths name objectNames one below the other: "deviceList/deviceName_Bravo".
// Library flurbeam_gui_driver (Qt Gui, xcb, xcb-xtest); link it beside the test support.
#include "support/netns.h"
#include "support/xvfb.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QJsonObject>
#include <QLocalSocket>
#include <QMap>
#include <QPoint>
#include <QProcess>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>
#include <optional>

struct xcb_connection_t;

namespace flurbeam::test {

class XSession;

// What the probe reports about one item.
struct ProbeItem {
    bool found = false;
    bool visible = false;
    bool enabled = false;
    double opacity = 0;
    QRectF box; // screen (X root) pixels
    QString text; // the item's "text" property, when it has one
    QJsonObject props; // the properties asked for, by their dotted path
    QPoint centre() const { return box.center().toPoint(); }
};

class GuiDriver {
public:
    // Opens the X display (":N") for input and screenshots.
    explicit GuiDriver(const QString& display);
    ~GuiDriver();
    GuiDriver(const GuiDriver&) = delete;
    GuiDriver& operator=(const GuiDriver&) = delete;

    // False when the display or its XTEST extension is missing (error() says why).
    bool isUsable() const { return _x != nullptr; }
    QString error() const { return _error; }
    QString display() const { return _display; }

    // Connects to the probe's socket, retrying while the program starts.
    bool connectProbe(const QString& socketPath, int timeoutMs = 60000);
    // One request and its answer (empty on a broken connection).
    QJsonObject request(const QJsonObject& request, int timeoutMs = 10000);

    ProbeItem find(const QString& path, const QStringList& props = {});
    // objectNames starting with prefix, of items shown now.
    QStringList list(const QString& prefix);
    // The objectName of the screen on top of the navigator ("homeScreen", "transferScreen").
    QString currentScreen();
    // That screen is on top and no screen change is running.
    bool showsScreen(const QString& objectName);

    // Waits until the item is shown and match (when given) holds; polls the probe.
    std::optional<ProbeItem> waitFor(const QString& path, int timeoutMs = 30000,
        const std::function<bool(const ProbeItem&)>& match = {}, const QStringList& props = {});
    bool waitForGone(const QString& path, int timeoutMs = 30000);
    // Waits until the item is shown, fully opaque and no longer moving, scrolls it
    // into the window with the wheel when it lies outside, then clicks its centre.
    bool click(const QString& path, int timeoutMs = 30000);
    // The item's settled box: shown, opaque, the same on two looks in a row, and
    // no screen change running (input is ignored meanwhile).
    std::optional<ProbeItem> waitSettled(const QString& path, int timeoutMs = 30000);
    // Turns the wheel over the window until the item's centre is inside it.
    std::optional<ProbeItem> scrollIntoView(const QString& path, int timeoutMs = 30000);
    // The program's window in screen pixels.
    QRectF window();

    // Raw input, in screen pixels.
    void moveTo(QPoint p);
    void press(int button = 1);
    void release(int button = 1);
    void clickAt(QPoint p, int button = 1);
    // Presses at from, moves to `to` in `steps` real pointer motions stepMs apart,
    // releases unless keepPressed (then call release() yourself).
    void drag(QPoint from, QPoint to, int steps = 30, int stepMs = 15, bool keepPressed = false);
    // Printable ASCII, typed key by key (shift where the keymap needs it).
    bool typeText(const QString& text);
    // One key with optional modifiers: "Return", "Escape", "BackSpace", "Tab", "ctrl+a", "Delete".
    bool key(const QString& combination);

    // Waits until the program has drawn what it shows now: two frames, or none
    // for 300 ms (nothing left to draw).
    void waitForPaint(int timeoutMs = 5000);
    // The whole screen as a PNG, once drawn.
    bool screenshot(const QString& path);

private:
    void sync();
    void fake(int type, int detail, QPoint at = {});
    std::optional<int> keycodeFor(unsigned keysym, bool* shift);

    QString _display;
    QString _error;
    xcb_connection_t* _x = nullptr;
    unsigned _root = 0;
    QSize _screen;
    QLocalSocket _probe;
    int _minKeycode = 0;
    int _keysymsPerKeycode = 0;
    QList<unsigned> _keysyms;
};

// One real flurbeam program (the built runner and data/app.so, as ./run.sh
// starts it) on an Xvfb display of its own, with its own home folder,
// optionally inside a network namespace (scripts/netns.sh exec), and a
// GuiDriver connected to its probe. Stopping it keeps the display and the home
// folder for the next start.
class GuiProgram {
public:
    struct Options {
        QString name; // a short label for logs and screenshots ("a", "b")
        QString netns; // run inside this namespace; empty: here
        QStringList args; // the program's arguments (files to send, ...)
        QString displayName; // written as the program's device name before it starts
        QMap<QString, QString> preferences; // more preferences written before it starts
        QMap<QString, QString> env; // more environment
        QSize screen { 1280, 800 };
    };

    GuiProgram();
    ~GuiProgram();

    bool start(const Options& options);
    // Ends the program (the display and home stay); true when it exited. A
    // QML warning in its output (support/qml_warnings.h) fails the current test.
    bool stop();
    // Kills the program outright (SIGKILL: it can tell nobody); true when it is gone.
    bool kill();
    // Starts it again with other arguments and extra environment.
    bool restart(const QStringList& args, const QMap<QString, QString>& env = {});
    // Runs the program once more beside this one, as the same user would
    // start it again: the same home, display, environment and namespace, in
    // workingFolder (empty: the home). Waits until it ends and returns its
    // exit code, or -1 when it did not end in time (it is then killed); its
    // output goes to *output.
    int startAgain(const QStringList& args, QByteArray* output = nullptr, const QString& workingFolder = {},
        int timeoutMs = 90000);

    GuiDriver& gui() { return *_gui; }
    QString home() const { return _home.path(); }
    // The program's output so far (standard output and error).
    QByteArray output();
    // Waits until the output contains text.
    bool waitForOutput(const QByteArray& text, int timeoutMs = 30000);
    bool isRunning() const { return _process.state() != QProcess::NotRunning; }
    QString error() const { return _error; }
    QString display() const { return _displayName; }

private:
    bool launch();
    QProcessEnvironment _environment();
    void _failOnQmlWarnings();

    Options _options;
    QTemporaryDir _home;
    std::unique_ptr<XSession> _x;
    QString _displayName;
    std::unique_ptr<GuiDriver> _gui;
    QProcess _process;
    QString _error;
    qsizetype _checkedOutput = 0;
};

// Clicks the home screen's receive button and waits until the program
// advertises itself, so that peers can find it.
bool startReceiving(GuiDriver& gui, int timeoutMs = 30000);

// The pair of an end-to-end test: "Bravo" in namespace B, started with
// `preferences` and put in receive mode; "Alpha" in namespace A, started with
// `files` and sending them to the device whose card is `card`. False when a
// step failed (the program's error() and logOf() say which).
bool startBravoReceiving(GuiProgram& b, const QMap<QString, QString>& preferences, int timeoutMs = 30000);
bool startAlphaSendingTo(GuiProgram& a, const QStringList& files, const QString& card,
    const QMap<QString, QString>& preferences, int timeoutMs = 30000);

// Where a file named `name` ended up below folder (the first match), or empty.
QString findFileBelow(const QString& folder, const QString& name);

// The program's own log lines (not the libraries' noise), the last 40: what a
// failed wait prints.
inline QString logOf(GuiProgram& program)
{
    QStringList ours;
    for (const QByteArray& line : program.output().split('\n'))
        if (line.startsWith('['))
            ours.append(QString::fromUtf8(line));
    return ours.mid(qMax(0, int(ours.size()) - 40)).join(u'\n');
}

// main() of a test that drives real programs: they start discovery, so the
// test runs again inside a fresh pair of namespaces made for them ("--pair"
// joined by a veth pair, "--apart" sharing no link); skipped without Xvfb.
template <typename Test> int runGuiTestInNamespacePair(int argc, char** argv, const char* mode = "--pair")
{
    if (const int rc = skipUnlessInstalled(QStringLiteral("Xvfb")); rc >= 0)
        return rc;
    reexecInNamespacePairIfOutside(netnsScript(), argc, argv, mode);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    Test tc;
    return QTest::qExec(&tc, argc, argv);
}

} // namespace flurbeam::test
