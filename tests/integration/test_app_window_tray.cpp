// Starts the real flurbeam program under Xvfb inside a network namespace made
// for it: the window shows; closed, it hides and the process lives on; with
// "--autostart" and a tray host no window is mapped; without a tray host the
// window stays reachable and its close button ends the program; a tray host
// that starts later is still used. Shown at rest or in the tray, it maps none
// of the camera and vision libraries (they come with the first camera start).
// However it is ended once its home screen is up, it shuts down in order and
// exits with 0, leaving no partial file of an upload it was receiving; ended
// while it lists a receive folder of 300,000 files, it stops the listing.
#include "support/files.h"
#include "support/gui_driver.h"
#include "support/xvfb.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <xcb/xcb.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <functional>

namespace {
const QString kTitle = QStringLiteral("Flurbeam - Fast Nearby File Share");

QString envOr(const char* name, const char* fallback)
{
    const QString v = qEnvironmentVariable(name);
    return v.isEmpty() ? QString::fromUtf8(fallback) : v;
}

xcb_connection_t* connection()
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(const char* name)
{
    xcb_connection_t* c = connection();
    auto cookie = xcb_intern_atom(c, 0, uint16_t(strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return a;
}

QByteArray takeText(xcb_get_property_cookie_t cookie)
{
    xcb_generic_error_t* error = nullptr;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(connection(), cookie, &error);
    free(error);
    QByteArray text;
    if (reply)
        text
            = QByteArray(static_cast<const char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
    free(reply);
    return text;
}

struct XWindow {
    xcb_window_t id = XCB_NONE;
    xcb_window_t parent = XCB_NONE;
    bool viewable = false;
    QByteArray title;
};

// Every window below the root, one level of the tree per batch of requests.
// One that goes away while we look is left out: the program makes and drops
// short-lived windows as it starts, and a tree walk that dies of the X error
// then (xdotool's, xwininfo's) finds nothing.
QList<XWindow> allWindows()
{
    static const xcb_atom_t netWmName = atom("_NET_WM_NAME");
    xcb_connection_t* c = connection();
    QList<XWindow> found;
    QList<xcb_window_t> parents { xcb_setup_roots_iterator(xcb_get_setup(c)).data->root };
    while (!parents.isEmpty()) {
        QList<xcb_query_tree_cookie_t> trees;
        for (xcb_window_t parent : parents)
            trees.append(xcb_query_tree(c, parent));
        QList<XWindow> level;
        for (qsizetype i = 0; i < trees.size(); ++i) {
            xcb_generic_error_t* error = nullptr;
            xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, trees[i], &error);
            free(error);
            if (!tree)
                continue;
            const xcb_window_t* children = xcb_query_tree_children(tree);
            for (int k = 0; k < xcb_query_tree_children_length(tree); ++k)
                level.append(XWindow { children[k], parents[i], false, {} });
            free(tree);
        }
        struct Cookies {
            xcb_get_window_attributes_cookie_t attributes;
            xcb_get_property_cookie_t netName, name;
        };
        QList<Cookies> cookies;
        for (const XWindow& w : level)
            cookies.append({ xcb_get_window_attributes(c, w.id),
                xcb_get_property(c, 0, w.id, netWmName, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
                xcb_get_property(c, 0, w.id, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024) });
        parents.clear();
        for (qsizetype i = 0; i < level.size(); ++i) {
            XWindow& w = level[i];
            xcb_generic_error_t* error = nullptr;
            xcb_get_window_attributes_reply_t* attributes
                = xcb_get_window_attributes_reply(c, cookies[i].attributes, &error);
            free(error);
            const QByteArray netName = takeText(cookies[i].netName);
            const QByteArray name = takeText(cookies[i].name);
            if (!attributes)
                continue;
            w.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            free(attributes);
            w.title = netName.isEmpty() ? name : netName;
            found.append(w);
            parents.append(w.id);
        }
    }
    return found;
}

// QTRY_* counts its own 50 ms steps, and on a loaded machine one look at the
// window tree can take much longer than a step: this wait is bounded by the clock.
template <class Condition> bool waitFor(Condition condition, int timeoutMs = 30000)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(50);
    }
    return true;
}

// Window ids whose title is ours; onlyVisible: mapped ones only.
QList<quint32> findWindows(bool onlyVisible)
{
    QList<quint32> ids;
    for (const XWindow& w : allWindows())
        if (w.title == kTitle.toUtf8() && (w.viewable || !onlyVisible))
            ids.append(w.id);
    return ids;
}

// A window of the program that owns appWindow sits inside another window
// than the root: its tray icon, embedded by the tray host.
bool trayIconDocked(quint32 appWindow)
{
    const uint32_t mask = xcb_get_setup(connection())->resource_id_mask;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection())).data->root;
    for (const XWindow& w : allWindows())
        if ((w.id & ~mask) == (appWindow & ~mask) && w.parent != root)
            return true;
    return false;
}

// The tray host holds this selection while it runs (Xvfb has screen 0 only).
xcb_window_t trayOwner()
{
    static const xcb_atom_t selection = atom("_NET_SYSTEM_TRAY_S0");
    xcb_connection_t* c = connection();
    xcb_get_selection_owner_reply_t* reply
        = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
    const xcb_window_t owner = reply ? reply->owner : xcb_window_t(XCB_NONE);
    free(reply);
    return owner;
}

QString idList(const QList<quint32>& ids)
{
    QStringList list;
    for (quint32 id : ids)
        list << QString::number(id, 16);
    return list.join(u',');
}

// What a window manager sends when the user clicks the close button.
void sendCloseRequest(quint32 window)
{
    xcb_connection_t* c = connection();
    xcb_client_message_event_t ev {};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = window;
    ev.type = atom("WM_PROTOCOLS");
    ev.data.data32[0] = atom("WM_DELETE_WINDOW");
    ev.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
    xcb_flush(c);
}
QString netnsScript()
{
    return envOr("FLURBEAM_SOURCE_DIR", FLURBEAM_SOURCE_DIR_DEFAULT) + QStringLiteral("/scripts/netns.sh");
}

// A window's box in root (screen) pixels.
QRect rootBox(xcb_window_t window)
{
    xcb_connection_t* c = connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    xcb_translate_coordinates_reply_t* origin
        = xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, root, 0, 0), nullptr);
    QRect box;
    if (geometry && origin)
        box = QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
    free(geometry);
    free(origin);
    return box;
}

// The program's windows (those of the client that owns appWindow) that the
// filter picks.
QList<XWindow> windowsOfProgram(quint32 appWindow, const std::function<bool(const XWindow&)>& pick)
{
    const uint32_t mask = xcb_get_setup(connection())->resource_id_mask;
    QList<XWindow> found;
    for (const XWindow& w : allWindows())
        if ((w.id & ~mask) == (appWindow & ~mask) && pick(w))
            found.append(w);
    return found;
}

// Files below folder whose path passes through a folder named `name`.
QStringList filesInFoldersNamed(const QString& folder, const QString& name)
{
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.contains(QLatin1Char('/') + name + QLatin1Char('/')))
            found.append(path);
    }
    return found;
}

// The camera module and what it brings that a program maps now.
QStringList cameraLibrariesMapped(qint64 pid)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly))
        return { QStringLiteral("unreadable ") + maps.fileName() };
    QStringList found;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const QString file = QString::fromUtf8(line.mid(line.indexOf('/')));
        const QString name = file.section(QLatin1Char('/'), -1);
        if ((name.startsWith(QStringLiteral("libopencv_")) || name.startsWith(QStringLiteral("libXNNPACK"))
                || name == QStringLiteral("air_tracker.so"))
            && !found.contains(name))
            found.append(name);
    }
    return found;
}

} // namespace

class TestAppWindowTray : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void windowShowsAndCloseHidesIt();
    void autostartWithTrayMapsNoWindow();
    void autostartWithoutTrayKeepsWindowReachable();
    void trayHostThatComesLaterIsUsed_data();
    void trayHostThatComesLaterIsUsed();
    void endsInOrderEveryWay_data();
    void endsInOrderEveryWay();
    void partialUploadIsGoneAfterTheExit();
    void exitStopsAListingOfTheReceiveFolder();
    void cleanup();

private:
    void startTray();
    void startApp(const QStringList& args);
    // Started with its UI probe, waits until the home screen is built and shown.
    void startAppToTheHomeScreen(flurbeam::test::GuiDriver& gui);
    void chooseTrayExit(flurbeam::test::GuiDriver& gui, quint32 appWindow);
    QTemporaryDir _config;
    QTemporaryDir _home;
    QProcess _app, _tray;
    QString _probeSocket;
};

void TestAppWindowTray::initTestCase()
{
    QVERIFY(connection());
    QVERIFY(_config.isValid());
    QVERIFY(_home.isValid());
}

void TestAppWindowTray::startTray()
{
    _tray.start(QStringLiteral("trayer"),
        { QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--widthtype"), QStringLiteral("pixel"),
            QStringLiteral("--width"), QStringLiteral("120") });
    QVERIFY(_tray.waitForStarted());
    QVERIFY2(waitFor([] { return trayOwner() != XCB_NONE; }), "the tray host never took the tray selection");
}

void TestAppWindowTray::startApp(const QStringList& args)
{
    auto env = QProcessEnvironment::systemEnvironment();
    // The program's preferences and log-on entry go to a temporary folder.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), _config.path());
    // The receive folder too.
    env.insert(QStringLiteral("HOME"), _home.path());
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    if (!_probeSocket.isEmpty())
        env.insert(QStringLiteral("FLURBEAM_UI_PROBE"), _probeSocket);
    _app.setProcessEnvironment(env);
    _app.setProcessChannelMode(QProcess::MergedChannels);
    // It starts discovery: only inside the namespace. netns.sh exec becomes
    // the program, so the process is the program itself.
    _app.start(QStringLiteral("bash"),
        QStringList { netnsScript(), QStringLiteral("exec"), qEnvironmentVariable("FLURBEAM_NETNS_A"),
            envOr("FLURBEAM_BIN_DIR", FLURBEAM_BIN_DIR_DEFAULT) + QStringLiteral("/flurbeam") }
            + args);
    QVERIFY(_app.waitForStarted());
}

void TestAppWindowTray::windowShowsAndCloseHidesIt()
{
    startTray();
    startApp({});
    QList<quint32> ids;
    QByteArray out;
    if (!waitFor([&] { return (ids = findWindows(true)).size() == 1; }))
        QFAIL(qPrintable(QStringLiteral("visible %1, all %2, state %3, output: %4")
                             .arg(idList(ids), idList(findWindows(false)))
                             .arg(int(_app.state()))
                             .arg(QString::fromUtf8(out += _app.readAll()))));
    QCOMPARE(cameraLibrariesMapped(_app.processId()), QStringList());
    sendCloseRequest(ids.first());
    if (!waitFor([] { return findWindows(true).isEmpty(); }))
        QFAIL((out += _app.readAll()).constData());
    // Time for a wrong exit, or for the window to come back.
    QTest::qWait(1000);
    QVERIFY(findWindows(true).isEmpty());
    QCOMPARE(_app.state(), QProcess::Running);
    QCOMPARE(findWindows(false), ids); // hidden, not destroyed
    out += _app.readAll();
    QVERIFY2(!out.contains("Tray setup error"), out.constData());
}

void TestAppWindowTray::autostartWithTrayMapsNoWindow()
{
    startTray();
    startApp({ QStringLiteral("--autostart") });
    QList<quint32> ids;
    QVERIFY(waitFor([&] { return (ids = findWindows(false)).size() == 1; }));
    // Start-up is over once the icon sits in the tray; then give a wrongly
    // shown window time to appear.
    QVERIFY(waitFor([&] { return trayIconDocked(ids.first()); }));
    QTest::qWait(1500);
    QVERIFY(findWindows(true).isEmpty());
    QCOMPARE(_app.state(), QProcess::Running);
    QCOMPARE(cameraLibrariesMapped(_app.processId()), QStringList());
}

void TestAppWindowTray::autostartWithoutTrayKeepsWindowReachable()
{
    startApp({ QStringLiteral("--autostart") });
    QList<quint32> ids;
    QVERIFY(waitFor([&] { return (ids = findWindows(true)).size() == 1; }));
    QByteArray out;
    QVERIFY2(waitFor([&] { return (out += _app.readAll()).contains("[TrayAndWindowService] Tray setup error: "); }),
        out.constData());
    // Nowhere to hide to: closing the window ends the program.
    sendCloseRequest(ids.first());
    QVERIFY(_app.waitForFinished(30000));
    QCOMPARE(_app.exitStatus(), QProcess::NormalExit);
    QCOMPARE(_app.exitCode(), 0);
}

// At log-on the panel often starts after the program.
void TestAppWindowTray::trayHostThatComesLaterIsUsed_data()
{
    QTest::addColumn<bool>("atLogon");
    QTest::newRow("started at log-on") << true;
    QTest::newRow("started by hand") << false;
}

void TestAppWindowTray::trayHostThatComesLaterIsUsed()
{
    QFETCH(bool, atLogon);
    startApp(atLogon ? QStringList { QStringLiteral("--autostart") } : QStringList());
    QList<quint32> ids;
    QVERIFY(waitFor([&] { return (ids = findWindows(true)).size() == 1; }));
    QByteArray out;
    QVERIFY2(waitFor([&] { return (out += _app.readAll()).contains("[TrayAndWindowService] Tray setup error: "); }),
        out.constData());
    QTest::qWait(2000); // the panel a few seconds later
    startTray();
    QVERIFY2(waitFor([&] { return trayIconDocked(ids.first()); }), (out += _app.readAll()).constData());
    if (atLogon) {
        // Into the tray, as if the tray had been there from the start.
        QVERIFY(waitFor([] { return findWindows(true).isEmpty(); }));
    } else {
        QCOMPARE(findWindows(true), ids);
        sendCloseRequest(ids.first());
        QVERIFY(waitFor([] { return findWindows(true).isEmpty(); }));
    }
    // Time for a wrong exit, or for the window to come back.
    QTest::qWait(1000);
    QVERIFY(findWindows(true).isEmpty());
    QCOMPARE(_app.state(), QProcess::Running);
    QCOMPARE(findWindows(false), ids); // hidden, not destroyed
    // The icon in the tray, the window hidden.
    const QString shots = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(shots);
    QGuiApplication::primaryScreen()->grabWindow(0).save(
        shots + (atLogon ? QStringLiteral("/late_tray_host_logon.png") : QStringLiteral("/late_tray_host.png")));
}

void TestAppWindowTray::startAppToTheHomeScreen(flurbeam::test::GuiDriver& gui)
{
    QVERIFY2(gui.isUsable(), qPrintable(gui.error()));
    _probeSocket = _home.filePath(QStringLiteral("probe.sock"));
    startApp({});
    QVERIFY2(gui.connectProbe(_probeSocket), qPrintable(gui.error()));
    QVERIFY2(gui.waitFor(QStringLiteral("homeScreen"), 60000,
                 [&gui](const flurbeam::test::ProbeItem&) { return gui.showsScreen(QStringLiteral("homeScreen")); }),
        qPrintable(gui.currentScreen() + QStringLiteral("\n") + QString::fromUtf8(_app.readAll())));
}

// Right button on the tray icon, then the menu's last entry.
void TestAppWindowTray::chooseTrayExit(flurbeam::test::GuiDriver& gui, quint32 appWindow)
{
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection())).data->root;
    QList<XWindow> icon;
    QVERIFY(waitFor([&] {
        return !(icon = windowsOfProgram(appWindow, [root](const XWindow& w) {
            return w.parent != root && w.viewable;
        })).isEmpty();
    }));
    const auto menus = [&] {
        return windowsOfProgram(appWindow,
            [root](const XWindow& w) { return w.parent == root && w.viewable && w.title != kTitle.toUtf8(); });
    };
    const QList<XWindow> before = menus();
    gui.clickAt(rootBox(icon.first().id).center(), 3);
    QList<XWindow> now;
    QVERIFY2(waitFor([&] { return (now = menus()).size() > before.size(); }), "the tray menu never opened");
    // The largest new window: a tooltip of the icon may come up beside it.
    QRect menu;
    for (const XWindow& w : now) {
        const QRect box = rootBox(w.id);
        if (!std::any_of(before.begin(), before.end(), [&](const XWindow& b) { return b.id == w.id; })
            && box.width() * box.height() > menu.width() * menu.height())
            menu = box;
    }
    QVERIFY(menu.height() > 40);
    gui.waitForPaint();
    // "Exit Flurbeam" is the bottom entry; aimed inside it, above the frame.
    gui.moveTo(QPoint(menu.center().x(), menu.bottom() - 10));
    QTest::qWait(200);
    gui.clickAt(QPoint(menu.center().x(), menu.bottom() - 10));
}

// The five ways a user or the session ends the program, each once the home
// screen is up: every one runs the orderly shutdown and exits with 0.
void TestAppWindowTray::endsInOrderEveryWay_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<bool>("trayHost");
    QTest::newRow("close button without a tray host") << "close" << false;
    QTest::newRow("tray menu Exit Flurbeam") << "tray" << true;
    QTest::newRow("SIGTERM at log-out") << "SIGTERM" << true;
    QTest::newRow("SIGINT from the terminal") << "SIGINT" << false;
    QTest::newRow("SIGHUP, terminal closed") << "SIGHUP" << true;
}

void TestAppWindowTray::endsInOrderEveryWay()
{
    QFETCH(QString, way);
    QFETCH(bool, trayHost);
    if (trayHost)
        startTray();
    flurbeam::test::GuiDriver gui(qEnvironmentVariable("DISPLAY"));
    startAppToTheHomeScreen(gui);
    if (QTest::currentTestFailed())
        return;
    QList<quint32> ids;
    QVERIFY(waitFor([&] { return (ids = findWindows(true)).size() == 1; }));
    if (trayHost)
        QVERIFY(waitFor([&] { return trayIconDocked(ids.first()); }));
    QByteArray out = _app.readAll();
    const qsizetype before = out.size();

    QElapsedTimer sinceRequest;
    if (way == QLatin1String("close")) {
        sinceRequest.start();
        sendCloseRequest(ids.first());
    } else if (way == QLatin1String("tray")) {
        chooseTrayExit(gui, ids.first());
        sinceRequest.start();
        if (QTest::currentTestFailed())
            return;
    } else {
        const int signal = way == QLatin1String("SIGTERM") ? SIGTERM : way == QLatin1String("SIGINT") ? SIGINT : SIGHUP;
        sinceRequest.start();
        QCOMPARE(::kill(pid_t(_app.processId()), signal), 0);
    }
    const bool finished = _app.waitForFinished(30000);
    const qint64 tookMs = sinceRequest.elapsed();
    out += _app.readAll();
    const QByteArray after = out.mid(before);
    QVERIFY2(finished, after.constData());
    QVERIFY2(_app.exitStatus() == QProcess::NormalExit, after.constData());
    QVERIFY2(_app.exitCode() == 0, after.constData());
    // The figure for the closing note; time is not asserted here.
    qInfo("%s: gone %lld ms after the request", qPrintable(way), tookMs);
    for (const char* line : { "[HttpServer] Server stopped", "[DiscoveryService] Stopped discovery" })
        QVERIFY2(after.contains(line), after.constData());
    // Taking the view down leaves no binding or handler to complain.
    QVERIFY2(!after.contains(".qml:"), after.constData());
}

// A batch arriving in receive mode, held paused in its first file when the
// program ends: the partial file goes with the program.
void TestAppWindowTray::partialUploadIsGoneAfterTheExit()
{
    flurbeam::test::GuiDriver gui(qEnvironmentVariable("DISPLAY"));
    startAppToTheHomeScreen(gui);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(gui.click(QStringLiteral("homeScreen/receiveButton")), qPrintable(gui.error()));
    const QStringList props { QStringLiteral("advertising") };
    QVERIFY(gui.waitFor(
        QStringLiteral("homeScreen"), 30000,
        [](const flurbeam::test::ProbeItem& home) { return home.props.value(QStringLiteral("advertising")).toBool(); },
        props));
    QByteArray out;
    const QRegularExpression running(QStringLiteral("\\[HttpServer\\] Running on (?:fallback )?port (\\d+)"));
    QRegularExpressionMatch port;
    QVERIFY2(waitFor([&] { return (port = running.match(QString::fromUtf8(out += _app.readAll()))).hasMatch(); }),
        out.constData());

    QTemporaryDir source;
    // Large enough that the upload outlasts the sender's first progress
    // report (100 ms), where it pauses.
    const QString big = flurbeam::test::makeSparseFile(source.path(), QStringLiteral("big.bin"), qint64(512) << 20);
    QVERIFY(!big.isEmpty());
    QProcess sender;
    sender.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sender.start(QStringLiteral("bash"),
        { netnsScript(), QStringLiteral("exec"), qEnvironmentVariable("FLURBEAM_NETNS_A"),
            envOr("FLURBEAM_BIN_DIR", FLURBEAM_BIN_DIR_DEFAULT) + QStringLiteral("/flurbeam-peer"),
            QStringLiteral("send"), QStringLiteral("--to"),
            qEnvironmentVariable("FLURBEAM_NETNS_IP_A") + QLatin1Char(':') + port.captured(1), QStringLiteral("--name"),
            QStringLiteral("Sender"), QStringLiteral("--pause-at"), QStringLiteral("1"), QStringLiteral("--pause-ms"),
            QStringLiteral("60000"), big });
    QVERIFY(sender.waitForStarted());
    const auto stopSender = qScopeGuard([&sender] {
        sender.kill();
        sender.waitForFinished(5000);
    });
    QByteArray lines;
    QVERIFY2(waitFor([&] {
        sender.waitForReadyRead(50);
        return (lines += sender.readAll()).contains("\"event\":\"paused\"");
    }),
        (lines + (out += _app.readAll())).constData());
    const QString staging = QStringLiteral(".flurbeam-staging");
    QVERIFY2(waitFor([&] { return !filesInFoldersNamed(_home.path(), staging).isEmpty(); }),
        (out += _app.readAll()).constData());

    QCOMPARE(::kill(pid_t(_app.processId()), SIGTERM), 0);
    QVERIFY(_app.waitForFinished(30000));
    out += _app.readAll();
    QVERIFY2(_app.exitStatus() == QProcess::NormalExit && _app.exitCode() == 0, out.constData());
    QVERIFY2(filesInFoldersNamed(_home.path(), staging).isEmpty(),
        qPrintable(filesInFoldersNamed(_home.path(), staging).join(u',')));
}

// SIGTERM while the received files screen lists a folder of 300,000 files:
// the listing stops, and the program exits with 0.
void TestAppWindowTray::exitStopsAListingOfTheReceiveFolder()
{
    const QString receive = _home.filePath(QStringLiteral("Downloads/Flurbeam"));
    QVERIFY(QDir().mkpath(receive));
    const auto removeFiles = qScopeGuard([receive] { QDir(receive).removeRecursively(); });
    const QByteArray base = QFile::encodeName(receive) + "/f";
    for (int i = 0; i < 300000; ++i) {
        const int fd = ::open((base + QByteArray::number(i)).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        QVERIFY(fd >= 0);
        ::close(fd);
    }
    flurbeam::test::GuiDriver gui(qEnvironmentVariable("DISPLAY"));
    startAppToTheHomeScreen(gui);
    if (QTest::currentTestFailed())
        return;
    // Listings of the home screen that ran before do not count.
    QByteArray out = _app.readAll();
    const qsizetype beforeOpen = out.size();
    QVERIFY2(gui.click(QStringLiteral("homeScreen/receivedFilesLink"), 60000), qPrintable(gui.error()));
    QVERIFY2(gui.waitFor(QStringLiteral("receivedFilesScreen/loadingSpinner"), 30000), qPrintable(gui.error()));
    // The signal goes once a listing of the folder has said it started,
    // whatever the number of cores; its stop line then shows it was still
    // walking when the program was told to end.
    const QRegularExpression started(QStringLiteral("\\[LocalStorageService\\] Listing (\\d+) started: ")
        + QRegularExpression::escape(receive) + QStringLiteral("\n"));
    QRegularExpressionMatch listing;
    QVERIFY2(waitFor(
                 [&] {
                     out += _app.readAll();
                     return (listing = started.match(QString::fromUtf8(out.mid(beforeOpen)))).hasMatch();
                 },
                 60000),
        out.constData());

    QElapsedTimer sinceRequest;
    sinceRequest.start();
    QCOMPARE(::kill(pid_t(_app.processId()), SIGTERM), 0);
    const bool finished = _app.waitForFinished(60000);
    const qint64 tookMs = sinceRequest.elapsed();
    out += _app.readAll();
    QVERIFY2(finished, out.constData());
    QVERIFY2(_app.exitStatus() == QProcess::NormalExit && _app.exitCode() == 0, out.constData());
    // The figure for the closing note; time is not asserted here.
    qInfo("SIGTERM during a listing of 300,000 files: gone %lld ms after the request", tookMs);
    QVERIFY2(out.contains(
                 "[LocalStorageService] Listing " + listing.captured(1).toUtf8() + " stopped: the program is ending"),
        out.constData());
}

void TestAppWindowTray::cleanup()
{
    _probeSocket.clear();
    for (QProcess* p : { &_app, &_tray }) {
        if (p->state() == QProcess::NotRunning)
            continue;
        p->terminate();
        if (!p->waitForFinished(30000))
            p->kill();
        p->waitForFinished(30000);
    }
    // The X server lets go of a dead client's windows and selections only
    // when it gets to it; the next case must not find them.
    QVERIFY(waitFor([] { return trayOwner() == XCB_NONE && findWindows(false).isEmpty(); }));
}

int main(int argc, char** argv)
{
    if (const int rc = flurbeam::test::skipUnlessInstalled(QStringLiteral("trayer")); rc >= 0)
        return rc;
    if (qEnvironmentVariableIsEmpty("FLURBEAM_NETNS_A")) {
        // Run again with a namespace made for the programs it starts; netns.sh
        // exits 77 (skip) without root.
        const QByteArray script = netnsScript().toLocal8Bit();
        std::vector<char*> args { const_cast<char*>("bash"), const_cast<char*>(script.constData()),
            const_cast<char*>("run"), const_cast<char*>("--") };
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
