// Starts the real runner binary beside a stand-in application module: the
// start-up failures under the offscreen platform, the window itself on an
// Xvfb display of the test's own.
#include "app/config/constants.h"
#include "module_arguments.h"
#include "support/netns.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <xcb/xcb.h>

#include <cstring>
#include <memory>

using flurbeam::test::netnsScript;

namespace {

// A copy of the runner with its own data folder, since the runner looks for
// data/app.so beside its executable.
struct RunnerLayout {
    // Holds the runner copy, its data/ folder and any record files the module is asked to write.
    // The folder and all of it go when the layout is destroyed.
    QTemporaryDir dir;
    QString runner() const { return dir.filePath(QStringLiteral("flurbeam")); }
    QString module() const { return dir.filePath(QStringLiteral("data/app.so")); }
    QString file(const QString& name) const { return dir.filePath(name); }
};

enum class Module { Missing, Garbage, NoEntry, Fake };

// What the stand-in module clears its window with.
constexpr quint32 kFakeModuleColour = 0xff2b50ec;

// Returns nullptr when any step fails: the temporary folder, copying the runner, making data/, or
// writing the module. Tests then need only QVERIFY(layout). For Missing, data/ is made but stays
// empty.
std::unique_ptr<RunnerLayout> makeLayout(Module module)
{
    auto layout = std::make_unique<RunnerLayout>();
    if (!layout->dir.isValid() || !QFile::copy(QStringLiteral(FLURBEAM_RUNNER), layout->runner())
        || !QDir(layout->dir.path()).mkdir(QStringLiteral("data")))
        return nullptr;
    bool ok = true;
    switch (module) {
    case Module::Missing:
        break;
    case Module::Garbage: {
        QFile f(layout->module());
        // Success needs both the open and a write of at least one byte.
        ok = f.open(QIODevice::WriteOnly) && f.write("not a module") > 0;
        break;
    }
    case Module::NoEntry:
        ok = QFile::copy(QStringLiteral(NO_ENTRY_MODULE), layout->module());
        break;
    case Module::Fake:
        ok = QFile::copy(QStringLiteral(FAKE_APP_MODULE), layout->module());
        break;
    }
    return ok ? std::move(layout) : nullptr;
}

// Gives an empty object when the file cannot be opened or does not hold a JSON object. Callers
// then read missing keys as false or empty, so an absent record fails their comparisons instead of
// crashing.
QJsonObject readJson(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

// Filled by windowInfo. All fields left at their defaults means no top-level window with the
// runner's title was found.
struct WindowInfo {
    // Set only when both the attributes and the geometry replies arrived.
    bool found = false;
    // XCB_MAP_STATE_VIEWABLE: the window and all its ancestors are mapped.
    bool viewable = false;
    // No opacity below full: a window mapped fully transparent is not shown.
    bool opaque = false;
    // Position relative to the parent, which is the root here since only the root's children are
    // searched.
    QRect geometry;
    // The pixels at the window's centre all have this colour (0 when they differ).
    quint32 centre = 0;
};

// only_if_exists is 0, so the server makes the atom if it has none yet. This is a blocking round
// trip, and it gives XCB_ATOM_NONE when no reply came.
xcb_atom_t internAtom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* reply
        = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return atom;
}

// The property's value, empty when the window or the property is gone.
QByteArray takeProperty(xcb_connection_t* c, xcb_get_property_cookie_t cookie)
{
    // Passing an error pointer makes a failure (such as a window that has just gone) come back
    // here instead of being queued as an event on the connection. It is freed unread.
    xcb_generic_error_t* error = nullptr;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, &error);
    free(error);
    QByteArray value;
    // A missing property still gives a reply, with a value length of 0, so it also yields an empty
    // array.
    if (reply)
        value
            = QByteArray(static_cast<const char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
    free(reply);
    return value;
}

// One colour over a 32 x 32 patch at the window's centre, or 0.
quint32 centreColour(xcb_connection_t* c, xcb_window_t window, const QRect& geometry)
{
    // Worked example for the 1000 x 680 window: x = 500 - 16 = 484 and y = 340 - 16 = 324, in
    // window coordinates.
    constexpr int kPatch = 32;
    const int x = geometry.width() / 2 - kPatch / 2;
    const int y = geometry.height() / 2 - kPatch / 2;
    xcb_generic_error_t* error = nullptr;
    xcb_get_image_reply_t* image = xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, int16_t(x), int16_t(y), kPatch, kPatch, ~0u), &error);
    free(error);
    // No image, for instance when the window went away meanwhile, counts as "no single colour".
    if (!image)
        return 0;
    quint32 colour = 0;
    // A 24-bit depth comes as 32 bits a pixel.
    if (xcb_get_image_data_length(image) == kPatch * kPatch * 4) {
        const auto* pixels = reinterpret_cast<const quint32*>(xcb_get_image_data(image));
        // The top byte is forced to 0xff and only the low 24 bits are kept. The padding byte the
        // server sends then does not matter, and the result compares directly with an ARGB
        // constant.
        colour = 0xff000000u | (pixels[0] & 0xffffffu);
        // Once a pixel differs, colour is 0. Every masked pixel has its top byte set, so none can
        // equal 0 again, and 0 stays to the end.
        for (int i = 1; i < kPatch * kPatch; ++i)
            if ((0xff000000u | (pixels[i] & 0xffffffu)) != colour)
                colour = 0;
    }
    free(image);
    return colour;
}

} // namespace

// QTest runs the private slots in declaration order. Xvfb and the X connection are started on
// first use by display(), and the namespace by netns(). cleanupTestCase ends all of them.
class TestRunner : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void argumentsAndContextReachModule();
    void startFailuresExitOne_data();
    void startFailuresExitOne();
    void windowShownAtFirstFrame();
    void autostartStaysHiddenUntilModuleShows();
    void helpPrintsUsageAndStartsNothing_data();
    void helpPrintsUsageAndStartsNothing();
    void secondStartHandsOverToTheRunningOne();

private:
    // A network namespace of the test's own, made at first use.
    QString netns();
    QString display();
    WindowInfo windowInfo();
    void startOnDisplay(QProcess& runner, const RunnerLayout& layout, const QStringList& arguments);
    WindowInfo waitUntilShown(int timeoutMs);

    // Lives for the whole test case, so every display test shares one server.
    QProcess _xvfb;
    // Empty until display() has both started Xvfb and connected to it.
    QString _display;
    // Namespace names as printed by the script. netns() hands out the first, and cleanupTestCase
    // deletes them all.
    QStringList _namespaces;
    // The runners' settings folder: one program runs per settings folder, so
    // the user's own, or another test's, must not be this test's.
    QTemporaryDir _settings;
    // Opened by display(). It is non-null whenever _display is set, which windowInfo relies on.
    xcb_connection_t* _x = nullptr;
};

void TestRunner::initTestCase()
{
    QVERIFY(_settings.isValid());
    // Runners inherit this process's environment unless a test overrides it. Without an override,
    // all of them share this settings folder, which is what the hand-over test needs.
    qputenv("XDG_CONFIG_HOME", _settings.filePath(QStringLiteral("config")).toUtf8());
}

void TestRunner::cleanupTestCase()
{
    // Namespaces go first, then the X connection is closed before its server is stopped.
    if (!_namespaces.isEmpty())
        QProcess::execute(
            QStringLiteral("bash"), QStringList { netnsScript(), QStringLiteral("delete") } + _namespaces);
    if (_x)
        xcb_disconnect(_x);
    if (_xvfb.state() != QProcess::NotRunning) {
        // Sends SIGTERM, then waits at most 5 s.
        _xvfb.terminate();
        _xvfb.waitForFinished(5000);
    }
}

// An Xvfb server of this test's own; it picks a free display and reports it.
QString TestRunner::display()
{
    if (!_display.isEmpty())
        return _display;
    // With -displayfd 1, Xvfb picks a free display number itself and writes it, followed by a
    // newline, to its stdout. "-nolisten tcp" keeps it on the local socket only.
    _xvfb.start(QStringLiteral("Xvfb"),
        { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
            QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp") });
    QByteArray out;
    QElapsedTimer t;
    t.start();
    // Reads until a newline arrives or 15 s have passed in all. Each wait is given only the time
    // that is left, so the total stays bounded.
    while (!out.contains('\n') && t.elapsed() < 15000 && _xvfb.waitForReadyRead(15000 - int(t.elapsed())))
        out += _xvfb.readAllStandardOutput();
    const QString number = QString::fromLatin1(out).trimmed();
    if (number.isEmpty())
        return {};
    // xcb_connect always returns a connection object, even on failure. It has to be checked with
    // xcb_connection_has_error and disconnected either way.
    _x = xcb_connect(qPrintable(QLatin1Char(':') + number), nullptr);
    if (xcb_connection_has_error(_x)) {
        xcb_disconnect(_x);
        _x = nullptr;
        return {};
    }
    // Stored only once the connection works, so a non-empty result guarantees _x.
    _display = QLatin1Char(':') + number;
    return _display;
}

// Made once by the script, with this process's pid passed as --owner. Returns an empty string when
// the script times out after 20 s, crashes or exits non-zero.
QString TestRunner::netns()
{
    if (!_namespaces.isEmpty())
        return _namespaces.first();
    QProcess p;
    p.start(QStringLiteral("bash"),
        { netnsScript(), QStringLiteral("create"), QStringLiteral("--owner"),
            QString::number(QCoreApplication::applicationPid()) });
    if (!p.waitForFinished(20000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return {};
    // One namespace name per output line; blank lines are dropped.
    _namespaces = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    return _namespaces.value(0);
}

// Looks at the top-level windows over the test's own connection. Tools that
// walk the tree (xwininfo) die of the X error when one of the runner's
// short-lived start-up windows goes away under them.
WindowInfo TestRunner::windowInfo()
{
    WindowInfo info;
    // Interned on the first call and reused afterwards. The same connection to the same server
    // serves the whole run.
    static const xcb_atom_t netWmName = internAtom(_x, "_NET_WM_NAME");
    static const xcb_atom_t opacity = internAtom(_x, "_NET_WM_WINDOW_OPACITY");
    // The root of the first screen, which is the only screen Xvfb is given.
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(_x)).data->root;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(_x, xcb_query_tree(_x, root), nullptr);
    if (!tree)
        return info;
    const QByteArray title = flurbeam::kWindowTitle.toUtf8();
    xcb_window_t window = XCB_NONE;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    QList<xcb_get_property_cookie_t> names;
    // All property requests go out before any reply is awaited, so one round trip covers every
    // child. long_length 1024 is in 32-bit units, so up to 4096 bytes.
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i)
        names.append(xcb_get_property(_x, 0, children[i], netWmName, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024));
    for (int i = 0; i < names.size(); ++i)
        if (takeProperty(_x, names[i]) == title && window == XCB_NONE)
            window = children[i];
    // Freed only after the loop, since children points into the reply.
    free(tree);
    if (window == XCB_NONE)
        return info;

    const auto attributesCookie = xcb_get_window_attributes(_x, window);
    const auto geometryCookie = xcb_get_geometry(_x, window);
    // CARDINAL with a length of one unit is 4 bytes. An absent property gives an empty value, and
    // level stays "fully opaque".
    const QByteArray level = takeProperty(_x, xcb_get_property(_x, 0, window, opacity, XCB_ATOM_CARDINAL, 0, 1));
    xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(_x, attributesCookie, nullptr);
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(_x, geometryCookie, nullptr);
    if (attributes && geometry) {
        info.found = true;
        info.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        // Worked example: no property leaves 0xffffffff, so opaque. A stored 0x7fffffff gives
        // opaque = false.
        quint32 value = 0xffffffffu;
        if (level.size() == 4)
            std::memcpy(&value, level.constData(), 4);
        info.opaque = value == 0xffffffffu;
        info.geometry = QRect(geometry->x, geometry->y, geometry->width, geometry->height);
        // GetImage on a window that is not viewable fails with a Match error, so pixels are read
        // only when it is shown.
        if (info.viewable)
            info.centre = centreColour(_x, window, info.geometry);
    }
    free(attributes);
    free(geometry);
    return info;
}

// Needs display() to have succeeded first, since it uses _display. The runner's stderr goes to the
// test's output, and its stdout stays in the QProcess.
void TestRunner::startOnDisplay(QProcess& runner, const RunnerLayout& layout, const QStringList& arguments)
{
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), _display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    runner.setProcessEnvironment(env);
    runner.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    runner.start(layout.runner(), arguments);
}

// The window as it was when first seen shown, or as last seen.
WindowInfo TestRunner::waitUntilShown(int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    WindowInfo info;
    // Polls every 20 ms. qWait also processes events in between. On time-out the last state seen
    // is returned, and callers check it.
    while (t.elapsed() < timeoutMs) {
        info = windowInfo();
        if (info.viewable && info.opaque)
            break;
        QTest::qWait(20);
    }
    return info;
}

void TestRunner::argumentsAndContextReachModule()
{
    const auto layout = makeLayout(Module::Fake);
    QVERIFY(layout);
    const QString record = layout->file(QStringLiteral("record.json"));
    // Options Qt itself would take ("-qwindowtitle", "-reverse") belong to the module too.
    const QStringList arguments { QStringLiteral("--record=") + record, QStringLiteral("--close-after=300"),
        QStringLiteral("first.txt"), QStringLiteral("-qwindowtitle"), QStringLiteral("Other"),
        QStringLiteral("--flag=1"), QStringLiteral("ünï cödé"), QString(), QStringLiteral("second file.txt"),
        QStringLiteral("\uFEFFbom.txt"), QStringLiteral("-reverse") };
    QProcess runner;
    // Both output channels of the runner go straight to the test's own output.
    runner.setProcessChannelMode(QProcess::ForwardedChannels);
    runner.start(layout->runner(), arguments);
    QVERIFY(runner.waitForFinished(30000));
    // Closing the window ends the loop normally.
    QCOMPARE(runner.exitStatus(), QProcess::NormalExit);
    QCOMPARE(runner.exitCode(), 0);

    const QJsonObject got = readJson(record);
    // The recorded arguments are decoded with moduletest::fromHexUtf8 before the exact comparison.
    QCOMPARE(moduletest::fromHexUtf8(got.value(QStringLiteral("arguments")).toVariant().toStringList()), arguments);
    QVERIFY(got.value(QStringLiteral("hasEngine")).toBool());
    QVERIFY(got.value(QStringLiteral("messengerLinked")).toBool());
    QCOMPARE(got.value(QStringLiteral("title")).toString(), flurbeam::kWindowTitle);
    QVERIFY(!got.value(QStringLiteral("visibleAtEntry")).toBool());
    // The expected folder lies inside data/ beside the runner copy, not beside the test binary.
    QCOMPARE(got.value(QStringLiteral("assetsPath")).toString(), layout->file(QStringLiteral("data/flurbeam_assets")));

    // The runner's end answers a call on a channel whose bridge handles nothing yet.
    QFile channel(record + QStringLiteral(".channel"));
    QVERIFY(channel.open(QIODevice::ReadOnly));
    QCOMPARE(channel.readAll(), QByteArray("notImplemented"));
}

void TestRunner::helpPrintsUsageAndStartsNothing_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("platform");
    // Four rows in all: --help and -h, each with no platform and with offscreen.
    for (const QString option : { "--help", "-h" }) {
        // No display at all, and one the module could have started on.
        QTest::newRow(qPrintable(option + " without a display")) << option << QString();
        QTest::newRow(qPrintable(option + " offscreen")) << option << QStringLiteral("offscreen");
    }
}

// The stand-in module records its start: with the help asked for, it never
// starts (no window, no state, no server), whatever else is on the line.
void TestRunner::helpPrintsUsageAndStartsNothing()
{
    QFETCH(QString, option);
    QFETCH(QString, platform);
    // The row is skipped rather than failed where the script reports that it cannot make
    // namespaces.
    if (QProcess::execute(QStringLiteral("bash"), { netnsScript(), QStringLiteral("check") }) != 0)
        QSKIP("network namespaces cannot be made here");
    const QString ns = netns();
    QVERIFY(!ns.isEmpty());
    const auto layout = makeLayout(Module::Fake);
    QVERIFY(layout);
    const QString record = layout->file(QStringLiteral("record.json"));
    const QString config = layout->file(QStringLiteral("config"));
    auto env = QProcessEnvironment::systemEnvironment();
    // Removing every display variable means a row with an empty platform has no way to reach a
    // window system.
    for (const QString name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" })
        env.remove(name);
    if (!platform.isEmpty())
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    // This config folder is not made in the layout. The final check that it still does not exist
    // shows that no settings were written.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    QProcess runner;
    runner.setProcessEnvironment(env);
    // The runner is started through the script's exec in the namespace. A file argument and the
    // record option come before the help option and must change nothing.
    runner.start(QStringLiteral("bash"),
        { netnsScript(), QStringLiteral("exec"), ns, layout->runner(), QStringLiteral("--record=") + record,
            QStringLiteral("--close-after=300"), QStringLiteral("holiday.jpg"), option });
    QVERIFY(runner.waitForFinished(30000));
    const QString out = QString::fromUtf8(runner.readAllStandardOutput());
    const QString err = QString::fromUtf8(runner.readAllStandardError());
    QCOMPARE(runner.exitStatus(), QProcess::NormalExit);
    QVERIFY2(runner.exitCode() == 0, qPrintable(err));
    // The first line must match exactly. The other parts only need to appear somewhere.
    QVERIFY2(out.startsWith(QStringLiteral("Usage: flurbeam [--autostart] [FILE...]\n")), qPrintable(out));
    for (const QString& part : { QStringLiteral("--autostart"), QStringLiteral("FILE..."),
             QStringLiteral("Settings:       ") + config + QStringLiteral("/Flurbeam/flurbeam.ini\n"),
             QStringLiteral("Received files: ") })
        QVERIFY2(out.contains(part), qPrintable(part + QStringLiteral(" missing in:\n") + out));
    QVERIFY2(err.isEmpty(), qPrintable(err));
    // No record file means the module's entry point was never reached.
    QVERIFY(!QFile::exists(record));
    // Asking for help makes nothing either.
    QVERIFY(!QFileInfo::exists(config));
}

void TestRunner::startFailuresExitOne_data()
{
    QTest::addColumn<int>("module");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("message");
    QTest::newRow("no app.so") << int(Module::Missing) << QStringList {} << QString()
                               << "cannot load the application module";
    QTest::newRow("not a module") << int(Module::Garbage) << QStringList {} << QString()
                                  << "cannot load the application module";
    QTest::newRow("no entry point") << int(Module::NoEntry) << QStringList {} << QString()
                                    << "has no entry point flurbeam_app_main";
    QTest::newRow("entry fails") << int(Module::Fake) << QStringList { QStringLiteral("--fail-entry") } << QString()
                                 << "entry point failed";
    // Looks for a display number with no X socket under /tmp/.X11-unix, starting at 4242 and
    // counting up, so connecting to it must fail.
    int unused = 4242;
    while (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(unused)))
        ++unused;
    QTest::newRow("no display") << int(Module::Fake) << QStringList {} << QStringLiteral(":%1").arg(unused)
                                << "cannot create the window";
}

void TestRunner::startFailuresExitOne()
{
    // The module kind is kept as an int in the data table and cast back for makeLayout.
    QFETCH(int, module);
    QFETCH(QStringList, arguments);
    QFETCH(QString, display);
    QFETCH(QString, message);
    const auto layout = makeLayout(Module(module));
    QVERIFY(layout);
    QProcess runner;
    // Only the "no display" row changes the environment. The other rows inherit this process's
    // environment.
    if (!display.isEmpty()) {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), display);
        runner.setProcessEnvironment(env);
    }
    runner.start(layout->runner(), arguments);
    QVERIFY(runner.waitForFinished(30000));
    const QString err = QString::fromUtf8(runner.readAllStandardError());
    QCOMPARE(runner.exitStatus(), QProcess::NormalExit);
    // Every row expects exit code 1, and each row's own message in stderr.
    QCOMPARE(runner.exitCode(), 1);
    QVERIFY2(err.contains(message), qPrintable(err));
}

void TestRunner::windowShownAtFirstFrame()
{
    QVERIFY2(!display().isEmpty(), "Xvfb did not start");
    const auto layout = makeLayout(Module::Fake);
    QVERIFY(layout);
    QProcess runner;
    // The module gets no --close-after here, so the runner is killed once the window has been
    // looked at.
    startOnDisplay(runner, *layout, { QStringLiteral("--record=") + layout->file(QStringLiteral("r.json")) });
    const WindowInfo info = waitUntilShown(30000);
    // The runner is ended before the checks, since a failing check returns from the test at once.
    runner.kill();
    runner.waitForFinished(5000);
    QVERIFY2(info.viewable && info.opaque, "the window was never shown");
    // The exact position and size the window is expected to have on this Xvfb display.
    QCOMPARE(info.geometry, QRect(100, 100, 1000, 680));
    // Shown with its first frame on it: the module's clear colour, not what lay beneath.
    QCOMPARE(QString::number(info.centre, 16), QString::number(kFakeModuleColour, 16));
}

void TestRunner::autostartStaysHiddenUntilModuleShows()
{
    QVERIFY2(!display().isEmpty(), "Xvfb did not start");
    const auto layout = makeLayout(Module::Fake);
    QVERIFY(layout);
    const QString record = layout->file(QStringLiteral("r.json"));
    const QString trigger = layout->file(QStringLiteral("show-now"));
    QProcess runner;
    startOnDisplay(runner, *layout,
        { QStringLiteral("--autostart"), QStringLiteral("--record=") + record,
            QStringLiteral("--show-when=") + trigger });
    // The record file appearing shows the module has started, which is the point from which the
    // window must stay hidden.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 30000);
    // Well past the moment a first frame would have shown it.
    QTest::qWait(1500);
    const WindowInfo hidden = windowInfo();
    // Creating the file named by --show-when is the signal for the module to show the window. The
    // temporary QFile closes at the end of the statement.
    QFile(trigger).open(QIODevice::WriteOnly);
    const WindowInfo shownByModule = waitUntilShown(30000);
    runner.kill();
    runner.waitForFinished(5000);
    // The checks run only after the runner is gone, so an early return leaves nothing running.
    QVERIFY2(hidden.found, "the native window was not created");
    QVERIFY2(!hidden.viewable, "the window was shown in an --autostart start");
    QVERIFY2(shownByModule.viewable && shownByModule.opaque, "the module could not show the window");
}

// A second start with the same settings folder needs no display: it hands
// its command line and working folder to the running program's module and
// ends with 0, making no window.
void TestRunner::secondStartHandsOverToTheRunningOne()
{
    QVERIFY2(!display().isEmpty(), "Xvfb did not start");
    const auto layout = makeLayout(Module::Fake);
    QVERIFY(layout);
    const QString record = layout->file(QStringLiteral("r.json"));
    QProcess first;
    startOnDisplay(first, *layout, { QStringLiteral("--record=") + record });
    // The first runner counts as running once its module has written the record.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 30000);

    QTemporaryDir work;
    auto env = QProcessEnvironment::systemEnvironment();
    // No display variables, so the second start could not make a window even if it tried.
    for (const QString name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" })
        env.remove(name);
    QProcess second;
    second.setProcessEnvironment(env);
    second.setWorkingDirectory(work.path());
    // "--autostart" is among the arguments and must reach the running program as an ordinary
    // argument, as must the non-ASCII name and the byte-order mark.
    const QStringList arguments { QStringLiteral("notes.txt"), QStringLiteral("--autostart"), QStringLiteral("ünï"),
        QStringLiteral("\uFEFFbom.txt") };
    second.start(layout->runner(), arguments);
    QVERIFY(second.waitForFinished(60000));
    // Both outputs are joined only to explain a non-zero exit.
    const QString out = QString::fromUtf8(second.readAllStandardOutput() + second.readAllStandardError());
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QVERIFY2(second.exitCode() == 0, qPrintable(out));
    // Read before the first runner is killed.
    const QJsonObject handOver = readJson(record + QStringLiteral(".handover"));
    first.kill();
    first.waitForFinished(5000);
    QCOMPARE(
        moduletest::fromHexUtf8(handOver.value(QStringLiteral("arguments")).toVariant().toStringList()), arguments);
    // Compared with the canonical path, so a symlinked temporary location still matches.
    QCOMPARE(handOver.value(QStringLiteral("workingFolder")).toString(), QDir(work.path()).canonicalPath());
}

int main(int argc, char** argv)
{
    // Checked before any Qt object exists. Exit status 77 is the status Automake- and Meson-style
    // test harnesses count as a skipped test.
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()) {
        std::printf("SKIP: Xvfb is not installed (scripts/setup.sh installs it)\n");
        return 77;
    }
    // A QCoreApplication is enough, because every window belongs to a runner process.
    QCoreApplication app(argc, argv);
    TestRunner test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_runner.moc"
