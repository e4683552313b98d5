// Starts the real flurbeam program under Xvfb inside a network namespace made
// for it: the window shows; closed, it hides and the process lives on; with
// "--autostart" and a tray host no window is mapped; without a tray host the
// window stays reachable and its close button ends the program.
#include "qml/xvfb_main.h"

#include <QApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <xcb/xcb.h>

namespace {
const QString kTitle = QStringLiteral("Flurbeam - Fast Nearby File Share");

QString envOr(const char* name, const char* fallback)
{
    const QString v = qEnvironmentVariable(name);
    return v.isEmpty() ? QString::fromUtf8(fallback) : v;
}

// Window ids whose title is ours; onlyVisible: mapped ones only.
QStringList findWindows(bool onlyVisible)
{
    QProcess p;
    QStringList args{QStringLiteral("search")};
    if (onlyVisible)
        args << QStringLiteral("--onlyvisible");
    args << QStringLiteral("--name") << QRegularExpression::escape(kTitle);
    p.start(QStringLiteral("xdotool"), args);
    p.waitForFinished(5000);
    return QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

// What a window manager sends when the user clicks the close button.
void sendCloseRequest(quint32 window)
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    QVERIFY(x11);
    xcb_connection_t* c = x11->connection();
    const auto atom = [c](const char* name) {
        auto cookie = xcb_intern_atom(c, 0, uint16_t(strlen(name)), name);
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
        const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return a;
    };
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = window;
    ev.type = atom("WM_PROTOCOLS");
    ev.data.data32[0] = atom("WM_DELETE_WINDOW");
    ev.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
    xcb_flush(c);
}
} // namespace

class TestAppWindowTray : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void windowShowsAndCloseHidesIt();
    void autostartWithTrayMapsNoWindow();
    void autostartWithoutTrayKeepsWindowReachable();
    void cleanup();

private:
    void startTray();
    void startApp(const QStringList& args);
    QTemporaryDir _config;
    QProcess _app, _tray;
};

void TestAppWindowTray::initTestCase()
{
    if (QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        QSKIP("trayer and xdotool are needed (scripts/setup.sh installs them)");
    QVERIFY(_config.isValid());
}

void TestAppWindowTray::startTray()
{
    _tray.start(QStringLiteral("trayer"), {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--widthtype"),
                                           QStringLiteral("pixel"), QStringLiteral("--width"), QStringLiteral("120")});
    QVERIFY(_tray.waitForStarted());
    QTest::qWait(800); // until it owns the tray selection
}

void TestAppWindowTray::startApp(const QStringList& args)
{
    auto env = QProcessEnvironment::systemEnvironment();
    // The program's preferences and log-on entry go to a temporary folder.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), _config.path());
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    _app.setProcessEnvironment(env);
    _app.setProcessChannelMode(QProcess::MergedChannels);
    _app.start(envOr("FLURBEAM_BIN_DIR", FLURBEAM_BIN_DIR_DEFAULT) + QStringLiteral("/flurbeam"), args);
    QVERIFY(_app.waitForStarted());
}

void TestAppWindowTray::windowShowsAndCloseHidesIt()
{
    startTray();
    startApp({});
    QStringList ids;
    QByteArray out;
    QTRY_VERIFY2_WITH_TIMEOUT((ids = findWindows(true)).size() == 1,
                              qPrintable(QStringLiteral("visible %1, all %2, state %3, output: %4")
                                             .arg(ids.join(u','), findWindows(false).join(u','))
                                             .arg(int(_app.state()))
                                             .arg(QString::fromUtf8(out += _app.readAll()))),
                              20000);
    QTest::qWait(500);
    sendCloseRequest(ids.first().toUInt());
    QTRY_VERIFY_WITH_TIMEOUT(findWindows(true).isEmpty(), 5000);
    QTest::qWait(1000);
    QCOMPARE(_app.state(), QProcess::Running);
    QCOMPARE(findWindows(false), ids); // hidden, not destroyed
    out += _app.readAll();
    QVERIFY2(!out.contains("Tray setup error"), out.constData());
}

void TestAppWindowTray::autostartWithTrayMapsNoWindow()
{
    startTray();
    startApp({QStringLiteral("--autostart")});
    QTRY_VERIFY_WITH_TIMEOUT(!findWindows(false).isEmpty(), 10000);
    QTest::qWait(2500); // well past the first frame
    QVERIFY(findWindows(true).isEmpty());
    QCOMPARE(_app.state(), QProcess::Running);
}

void TestAppWindowTray::autostartWithoutTrayKeepsWindowReachable()
{
    startApp({QStringLiteral("--autostart")});
    QTRY_VERIFY_WITH_TIMEOUT(findWindows(true).size() == 1, 10000);
    QByteArray out;
    QTRY_VERIFY2_WITH_TIMEOUT((out += _app.readAll()).contains("[TrayAndWindowService] Tray setup error: "), out.constData(), 3000);
    // Nowhere to hide to: closing the window ends the program.
    sendCloseRequest(findWindows(true).value(0).toUInt());
    QVERIFY(_app.waitForFinished(5000));
    QCOMPARE(_app.exitStatus(), QProcess::NormalExit);
    QCOMPARE(_app.exitCode(), 0);
}

void TestAppWindowTray::cleanup()
{
    for (QProcess* p : {&_app, &_tray}) {
        if (p->state() == QProcess::NotRunning)
            continue;
        p->terminate();
        if (!p->waitForFinished(3000))
            p->kill();
        p->waitForFinished(3000);
    }
}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("FLURBEAM_NETNS_A")) {
        // Run again inside a namespace of its own; netns.sh exits 77 (skip) without root.
        const QByteArray script = (envOr("FLURBEAM_SOURCE_DIR", FLURBEAM_SOURCE_DIR_DEFAULT)
                                   + QStringLiteral("/scripts/netns.sh")).toLocal8Bit();
        std::vector<char*> args{const_cast<char*>("bash"), const_cast<char*>(script.constData()),
                                const_cast<char*>("run"), const_cast<char*>("--")};
        for (int i = 0; i < argc; ++i)
            args.push_back(argv[i]);
        args.push_back(nullptr);
        execvp("bash", args.data());
        std::perror("exec netns.sh");
        return 1;
    }
    if (const int rc = flurbeam::test::reexecUnderXvfb(argc, argv); rc >= 0)
        return rc;
    QApplication app(argc, argv);
    TestAppWindowTray tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "test_app_window_tray.moc"
