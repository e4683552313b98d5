/*
 * Drives the program's GUI from outside. GuiProgram starts an Xvfb server, writes preferences into
 * a temporary home, and launches the program, optionally through a network-namespace script, with
 * FLURBEAM_UI_PROBE naming a local socket. GuiDriver sends that socket newline-delimited JSON
 * requests to find items, list names and read window geometry, and injects mouse and keyboard
 * input through XTEST on its own xcb connection, waiting for the server to process each event. Its
 * wait helpers poll the probe every 50 ms until an item is visible, gone or settled. On stop and
 * kill, GuiProgram scans newly appended output for QML faults and fails the current test.
 */
#include "support/gui_driver.h"

#include "host/x_session.h"
#include "support/netns.h"
#include "support/qml_warnings.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcessEnvironment>
#include <QTest>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdio>
#include <cstdlib>

namespace flurbeam::test {
namespace {

constexpr int kPollMs = 50;

// Missing keys read as false, zero or empty, so the empty reply from a failed request yields an
// item with found false and an empty box.
ProbeItem itemFrom(const QJsonObject& o)
{
    ProbeItem item;
    item.found = o.value(QStringLiteral("found")).toBool();
    item.visible = o.value(QStringLiteral("visible")).toBool();
    item.enabled = o.value(QStringLiteral("enabled")).toBool();
    item.opacity = o.value(QStringLiteral("opacity")).toDouble();
    item.box = QRectF(o.value(QStringLiteral("x")).toDouble(), o.value(QStringLiteral("y")).toDouble(),
        o.value(QStringLiteral("w")).toDouble(), o.value(QStringLiteral("h")).toDouble());
    item.text = o.value(QStringLiteral("text")).toString();
    item.props = o.value(QStringLiteral("props")).toObject();
    return item;
}

// X keysyms of the named keys (Latin-1 characters are their own keysyms).
std::optional<unsigned> keysymOf(const QString& name)
{
    static const QMap<QString, unsigned> named {
        { QStringLiteral("return"), 0xff0d },
        { QStringLiteral("enter"), 0xff0d },
        { QStringLiteral("escape"), 0xff1b },
        { QStringLiteral("backspace"), 0xff08 },
        { QStringLiteral("tab"), 0xff09 },
        { QStringLiteral("delete"), 0xffff },
        { QStringLiteral("ctrl"), 0xffe3 },
        { QStringLiteral("shift"), 0xffe1 },
        { QStringLiteral("alt"), 0xffe9 },
        { QStringLiteral("meta"), 0xffeb },
        { QStringLiteral("space"), 0x20 },
    };
    // Named keys match case-insensitively; any other single printable ASCII character is its own
    // keysym, so "a" gives 0x61, while a longer unnamed name such as "F1" gives nullopt.
    const QString lower = name.toLower();
    if (named.contains(lower))
        return named.value(lower);
    if (name.size() == 1 && name.at(0).unicode() >= 0x20 && name.at(0).unicode() < 0x7f)
        return name.at(0).unicode();
    return std::nullopt;
}

} // namespace

GuiDriver::GuiDriver(const QString& display)
    : _display(display)
{
    // On every failure path the connection is closed and _x stays null, so fake() and screenshot()
    // do nothing; _error says why.
    xcb_connection_t* c = xcb_connect(display.toLocal8Bit().constData(), nullptr);
    if (xcb_connection_has_error(c)) {
        _error = QStringLiteral("cannot open the X display ") + display;
        xcb_disconnect(c);
        return;
    }
    const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(c, &xcb_test_id);
    if (!xtest || !xtest->present) {
        _error = QStringLiteral("the X display has no XTEST extension");
        xcb_disconnect(c);
        return;
    }
    const xcb_setup_t* setup = xcb_get_setup(c);
    // Only the display's first screen is used; its root window receives pointer motion and is
    // grabbed for screenshots.
    const xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
    _root = screen->root;
    _screen = QSize(screen->width_in_pixels, screen->height_in_pixels);
    _minKeycode = setup->min_keycode;
    // The whole keyboard map is fetched once: _keysyms holds keysyms_per_keycode entries for each
    // keycode, starting at min_keycode, and keycodeFor walks it later.
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t* map
        = xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, setup->min_keycode, uint8_t(count)), nullptr);
    if (map) {
        _keysymsPerKeycode = map->keysyms_per_keycode;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
        for (int i = 0; i < xcb_get_keyboard_mapping_keysyms_length(map); ++i)
            _keysyms.append(syms[i]);
        // xcb replies are allocated with malloc and must be freed by the caller.
        std::free(map);
    }
    _x = c;
}

GuiDriver::~GuiDriver()
{
    if (_x)
        xcb_disconnect(_x);
}

bool GuiDriver::connectProbe(const QString& socketPath, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    // The socket may not exist yet when the program has just started, so connection is retried
    // until the deadline; abort() resets the failed attempt first, and the last attempt may run up
    // to a second past the deadline.
    while (!deadline.hasExpired()) {
        _probe.abort();
        _probe.connectToServer(socketPath);
        if (_probe.waitForConnected(1000))
            return true;
        QTest::qWait(100);
    }
    _error = QStringLiteral("no UI probe at ") + socketPath + QStringLiteral(": ") + _probe.errorString();
    return false;
}

QJsonObject GuiDriver::request(const QJsonObject& request, int timeoutMs)
{
    // Without a connection an empty object comes back, which callers read as "not found" or zero.
    if (_probe.state() != QLocalSocket::ConnectedState)
        return {};
    // One compact JSON object per line out, one line back as the reply.
    _probe.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
    _probe.flush();
    const QDeadlineTimer deadline(timeoutMs);
    while (!_probe.canReadLine()) {
        // Waits for a whole line, not just some bytes; the remaining time is clamped to at least 1
        // ms so it can never become a negative, unbounded wait.
        if (deadline.hasExpired() || !_probe.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            return {};
    }
    // A line that is not valid JSON also yields an empty object.
    return QJsonDocument::fromJson(_probe.readLine()).object();
}

ProbeItem GuiDriver::find(const QString& path, const QStringList& props)
{
    // props asks the probe for extra property values, which come back under "props" keyed by the
    // same names.
    QJsonObject r { { QStringLiteral("find"), path } };
    if (!props.isEmpty())
        r.insert(QStringLiteral("props"), QJsonArray::fromStringList(props));
    return itemFrom(request(r));
}

QStringList GuiDriver::list(const QString& prefix)
{
    QStringList names;
    for (const QJsonValue& v : request({ { QStringLiteral("list"), prefix } }).value(QStringLiteral("names")).toArray())
        names.append(v.toString());
    return names;
}

QString GuiDriver::currentScreen()
{
    // Empty when the probe does not answer or the navigator has no current item name.
    return find(QStringLiteral("navigator"), { QStringLiteral("currentItem.objectName") })
        .props.value(QStringLiteral("currentItem.objectName"))
        .toString();
}

bool GuiDriver::showsScreen(const QString& objectName)
{
    // A screen counts as shown only once the navigator is no longer busy, so a screen still in
    // transition does not match.
    return currentScreen() == objectName
        && !find(QStringLiteral("navigator"), { QStringLiteral("busy") }).props.value(QStringLiteral("busy")).toBool();
}

std::optional<ProbeItem> GuiDriver::waitFor(
    const QString& path, int timeoutMs, const std::function<bool(const ProbeItem&)>& match, const QStringList& props)
{
    // The probe is asked at least once even with a zero timeout; match, when given, must also
    // accept the found and visible item.
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        const ProbeItem item = find(path, props);
        if (item.found && item.visible && (!match || match(item)))
            return item;
        if (deadline.hasExpired()) {
            _error = QStringLiteral("waited in vain for ") + path;
            return std::nullopt;
        }
        QTest::qWait(kPollMs);
    }
}

bool GuiDriver::waitForGone(const QString& path, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        const ProbeItem item = find(path);
        // An item that exists but is invisible counts as gone.
        if (!item.found || !item.visible)
            return true;
        if (deadline.hasExpired())
            return false;
        QTest::qWait(kPollMs);
    }
}

std::optional<ProbeItem> GuiDriver::waitSettled(const QString& path, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    std::optional<QRectF> last;
    for (;;) {
        const ProbeItem item = find(path);
        // Usable means found, visible, enabled, fully opaque, with a non-empty box and the
        // navigator not busy; each check asks the probe twice.
        const bool usable = item.found && item.visible && item.enabled && item.opacity > 0.99 && !item.box.isEmpty()
            && !find(QStringLiteral("navigator"), { QStringLiteral("busy") })
                    .props.value(QStringLiteral("busy"))
                    .toBool();
        // Settled means usable in two consecutive polls with the same box; a box that moves from y
        // 400 to 380 during an animation is not settled until two polls agree.
        if (usable && last && *last == item.box)
            return item;
        // Any unusable poll clears the previous box, so stability counts only across usable polls.
        last = usable ? std::optional<QRectF>(item.box) : std::nullopt;
        if (deadline.hasExpired()) {
            _error = QStringLiteral("waited in vain for ") + path + QStringLiteral(" to settle");
            return std::nullopt;
        }
        QTest::qWait(kPollMs);
    }
}

// All zero when the probe gives no reply.
QRectF GuiDriver::window()
{
    const QJsonObject w = request({ { QStringLiteral("window"), true } });
    return QRectF(w.value(QStringLiteral("x")).toDouble(), w.value(QStringLiteral("y")).toDouble(),
        w.value(QStringLiteral("w")).toDouble(), w.value(QStringLiteral("h")).toDouble());
}

std::optional<ProbeItem> GuiDriver::scrollIntoView(const QString& path, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    auto item = waitSettled(path, timeoutMs);
    // Shrunk by 8 px at top and bottom, so an item whose centre lies within 8 px of either edge
    // still counts as outside.
    const QRectF win = window().adjusted(0, 8, 0, -8);
    while (item && !win.contains(item->box.center())) {
        if (deadline.hasExpired()) {
            _error = path + QStringLiteral(" stays outside the window");
            return std::nullopt;
        }
        // Over the window's left margin, away from lists that scroll sideways.
        moveTo(QPoint(int(win.left()) + 12, int(win.center().y())));
        // X buttons 4 and 5 are wheel up and wheel down: an item below the window scrolls down,
        // otherwise up.
        const int button = item->box.center().y() > win.bottom() ? 5 : 4;
        press(button);
        release(button);
        QTest::qWait(kPollMs);
        // Waits for the item to settle again after each scroll step, using what is left of the
        // shared deadline.
        item = waitSettled(path, int(qMax<qint64>(1, deadline.remainingTime())));
    }
    return item;
}

bool GuiDriver::click(const QString& path, int timeoutMs)
{
    // The click lands on the item's centre only after it has settled inside the window.
    const auto item = scrollIntoView(path, timeoutMs);
    if (!item)
        return false;
    clickAt(item->centre());
    return true;
}

void GuiDriver::sync()
{
    // GetInputFocus is a round trip: when its reply arrives, the X server has processed every
    // earlier request, including the fake input.
    xcb_flush(_x);
    std::free(xcb_get_input_focus_reply(_x, xcb_get_input_focus(_x), nullptr));
}

void GuiDriver::fake(int type, int detail, QPoint at)
{
    if (!_x)
        return;
    // Motion is absolute, relative to the root window; button and key events carry no window and
    // ignore the position.
    xcb_test_fake_input(_x, uint8_t(type), uint8_t(detail), XCB_CURRENT_TIME,
        type == XCB_MOTION_NOTIFY ? _root : XCB_NONE, int16_t(at.x()), int16_t(at.y()), 0);
    sync();
}

void GuiDriver::moveTo(QPoint p)
{
    fake(XCB_MOTION_NOTIFY, 0, p);
}

void GuiDriver::press(int button)
{
    fake(XCB_BUTTON_PRESS, button);
}

void GuiDriver::release(int button)
{
    fake(XCB_BUTTON_RELEASE, button);
}

void GuiDriver::clickAt(QPoint p, int button)
{
    moveTo(p);
    QTest::qWait(30);
    press(button);
    QTest::qWait(30);
    release(button);
}

void GuiDriver::drag(QPoint from, QPoint to, int steps, int stepMs, bool keepPressed)
{
    moveTo(from);
    QTest::qWait(stepMs);
    press();
    QTest::qWait(stepMs);
    // At least one step; positions are interpolated and rounded, so from (0,0) to (100,0) in 3
    // steps the pointer visits x 33, 67, then 100.
    steps = qMax(1, steps);
    for (int i = 1; i <= steps; ++i) {
        moveTo(from + (to - from) * i / steps);
        QTest::qWait(stepMs);
    }
    // With keepPressed the button stays down until a later release().
    if (!keepPressed)
        release();
}

std::optional<int> GuiDriver::keycodeFor(unsigned keysym, bool* shift)
{
    // Empty when the keyboard map could not be read.
    if (_keysymsPerKeycode <= 0)
        return std::nullopt;
    for (qsizetype i = 0; i < _keysyms.size(); ++i) {
        const int column = int(i % _keysymsPerKeycode);
        // Only the first two keysyms of each keycode count: column 0 is unshifted and column 1
        // needs Shift. With 7 per keycode and min_keycode 8, index 29 is column 1 of keycode 12,
        // while index 30 is column 2 and is skipped; the first match in map order wins.
        if (_keysyms[i] == keysym && column < 2) {
            *shift = column == 1;
            return _minKeycode + int(i / _keysymsPerKeycode);
        }
    }
    return std::nullopt;
}

bool GuiDriver::key(const QString& combination)
{
    QList<int> down;
    bool ok = true;
    // Parts are pressed left to right, with Shift first when a part needs it.
    for (const QString& part : combination.split(u'+')) {
        const auto sym = keysymOf(part);
        bool shift = false;
        const auto code = sym ? keycodeFor(*sym, &shift) : std::nullopt;
        if (!code) {
            // Stops at the first part without a key; the keys already pressed are still released
            // below.
            _error = QStringLiteral("no key for ") + part;
            ok = false;
            break;
        }
        if (shift) {
            bool unused = false;
            // When the map has no Shift key, the character is pressed without it.
            if (const auto shiftCode = keycodeFor(0xffe1, &unused)) {
                fake(XCB_KEY_PRESS, *shiftCode);
                down.append(*shiftCode);
            }
        }
        fake(XCB_KEY_PRESS, *code);
        down.append(*code);
    }
    // Released in reverse order, so "ctrl+a" lets go of a before ctrl.
    for (auto it = down.rbegin(); it != down.rend(); ++it)
        fake(XCB_KEY_RELEASE, *it);
    // A short pause after each combination before the next one.
    QTest::qWait(10);
    return ok;
}

bool GuiDriver::typeText(const QString& text)
{
    // Stops at the first character without a key and returns false; the characters before it have
    // already been typed.
    for (const QChar ch : text) {
        // "+" separates keys in key(): type it through its own keysym.
        if (!key(ch == u'+' ? QStringLiteral("+") : QString(ch)))
            return false;
    }
    return true;
}

void GuiDriver::waitForPaint(int timeoutMs)
{
    const auto frames = [this] {
        // The probe's window reply carries a frame counter, read as zero without a reply.
        return request({ { QStringLiteral("window"), true } }).value(QStringLiteral("frames")).toInteger();
    };
    const qint64 start = frames();
    qint64 last = start;
    const QDeadlineTimer deadline(timeoutMs);
    QDeadlineTimer quiet(300);
    // Returns once two new frames have appeared since the call, after 300 ms with no new frame, or
    // at the deadline; with the counter at 10 on entry, it returns when the counter reaches 12.
    while (!deadline.hasExpired() && last < start + 2 && !quiet.hasExpired()) {
        QTest::qWait(20);
        const qint64 now = frames();
        if (now != last)
            quiet.setRemainingTime(300);
        last = now;
    }
}

bool GuiDriver::screenshot(const QString& path)
{
    if (!_x)
        return false;
    // Frame waiting is skipped without a probe connection, since every request would return
    // nothing.
    if (_probe.state() == QLocalSocket::ConnectedState)
        waitForPaint();
    // Grabs the whole root window with all planes in Z-pixmap format.
    xcb_get_image_reply_t* image = xcb_get_image_reply(_x,
        xcb_get_image(
            _x, XCB_IMAGE_FORMAT_Z_PIXMAP, _root, 0, 0, uint16_t(_screen.width()), uint16_t(_screen.height()), ~0u),
        nullptr);
    if (!image)
        return false;
    const QImage picture
        = QImage(xcb_get_image_data(image), _screen.width(), _screen.height(), QImage::Format_RGB32).copy();
    std::free(image);
    return picture.save(path);
}

// ---- GuiProgram

GuiProgram::GuiProgram() = default;

GuiProgram::~GuiProgram()
{
    // Stopping on destruction also runs the QML output check.
    stop();
}

bool GuiProgram::start(const Options& options)
{
    _options = options;
    // Every file, log and socket path below is built from home(), so a missing temporary folder
    // stops everything.
    if (!_home.isValid()) {
        _error = QStringLiteral("no temporary home folder");
        return false;
    }
    _x = std::make_unique<XSession>();
    // The screen size comes from the options, at 24-bit depth and with no TCP listener; an empty
    // display name means the server did not start.
    _displayName = _x->startServer({ QStringLiteral("Xvfb"), QStringLiteral("-screen"), QStringLiteral("0"),
        QStringLiteral("%1x%2x24").arg(options.screen.width()).arg(options.screen.height()),
        QStringLiteral("-nolisten"), QStringLiteral("tcp") });
    if (_displayName.isEmpty()) {
        _error = QStringLiteral("Xvfb did not start");
        return false;
    }
    _gui = std::make_unique<GuiDriver>(_displayName);
    if (!_gui->isUsable()) {
        _error = _gui->error();
        return false;
    }
    // The displayName option is written as display_name and overrides a preference with the same
    // key.
    auto preferences = options.preferences;
    if (!options.displayName.isEmpty())
        preferences.insert(QStringLiteral("display_name"), options.displayName);
    if (!preferences.isEmpty()) {
        // Written only when there is something to write: an INI file in the test home's config
        // folder, with one key=value line per preference under [General].
        QDir().mkpath(home() + QStringLiteral("/.config/Flurbeam"));
        QFile settings(home() + QStringLiteral("/.config/Flurbeam/flurbeam.ini"));
        // A settings file that cannot be opened fails the start without setting _error.
        if (!settings.open(QIODevice::WriteOnly))
            return false;
        QByteArray text = "[General]\n";
        for (auto it = preferences.cbegin(); it != preferences.cend(); ++it)
            text += it.key().toUtf8() + '=' + it.value().toUtf8() + '\n';
        settings.write(text);
    }
    return launch();
}

QProcessEnvironment GuiProgram::_environment()
{
    auto env = QProcessEnvironment::systemEnvironment();
    // Removing QT_QPA_PLATFORM leaves the platform choice to the child, which then uses the Xvfb
    // display given in DISPLAY.
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.insert(QStringLiteral("DISPLAY"), _displayName);
    // HOME and every XDG folder point into the test home, so configuration, data, cache and
    // runtime files are read and written there.
    env.insert(QStringLiteral("HOME"), home());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home() + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home() + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home() + QStringLiteral("/.cache"));
    const QString runtime = home() + QStringLiteral("/run");
    QDir().mkpath(runtime);
    // The runtime folder is made owner-only.
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    const QString socket = home() + QStringLiteral("/probe.sock");
    env.insert(QStringLiteral("FLURBEAM_UI_PROBE"), socket);
    // Entries from the options are applied last and override everything above, the probe socket
    // included.
    for (auto it = _options.env.cbegin(); it != _options.env.cend(); ++it)
        env.insert(it.key(), it.value());
    return env;
}

bool GuiProgram::launch()
{
    const QProcessEnvironment env = _environment();
    const QString socket = env.value(QStringLiteral("FLURBEAM_UI_PROBE"));
    _process.setProcessEnvironment(env);
    // Output and errors are merged and appended to one log in the test home, so output() and the
    // QML check read a file that accumulates across restarts.
    _process.setProcessChannelMode(QProcess::MergedChannels);
    _process.setStandardOutputFile(home() + QStringLiteral("/output.log"), QIODevice::Append);
    const QString program = qEnvironmentVariable("FLURBEAM_BIN_DIR") + QStringLiteral("/flurbeam");
    // With a namespace set, bash runs netnsScript() with exec, the namespace, the program and its
    // arguments.
    if (_options.netns.isEmpty())
        _process.start(program, _options.args);
    else
        _process.start(QStringLiteral("bash"),
            QStringList { netnsScript(), QStringLiteral("exec"), _options.netns, program } + _options.args);
    if (!_process.waitForStarted(30000)) {
        _error = QStringLiteral("cannot start ") + program;
        return false;
    }
    if (!_gui->connectProbe(socket)) {
        // The program's output so far is added to the error to show why the probe never appeared.
        _error = _gui->error() + QStringLiteral("\n") + QString::fromUtf8(output());
        return false;
    }
    return true;
}

bool GuiProgram::stop()
{
    // Nothing to stop: returns true without checking the output.
    if (_process.state() == QProcess::NotRunning)
        return true;
    // terminate first, with 15 s to exit, then kill; false means a kill was needed.
    _process.terminate();
    bool exited = true;
    if (!_process.waitForFinished(15000)) {
        _process.kill();
        _process.waitForFinished(5000);
        exited = false;
    }
    // The QML check runs after either way of ending.
    _failOnQmlWarnings();
    return exited;
}

bool GuiProgram::kill()
{
    if (_process.state() == QProcess::NotRunning)
        return true;
    _process.kill();
    // False when the process is still not gone after 15 s.
    const bool gone = _process.waitForFinished(15000);
    _failOnQmlWarnings();
    return gone;
}

void GuiProgram::_failOnQmlWarnings()
{
    const QByteArray all = output();
    // _checkedOutput remembers how much of the log has been scanned, so each stop or kill checks
    // only new lines; a log of 800 bytes, previously scanned to byte 500, is checked from byte 500
    // on.
    const QList<QByteArray> lines = all.mid(_checkedOutput).split('\n');
    _checkedOutput = all.size();
    for (const QByteArray& line : lines) {
        const QString text = QString::fromUtf8(line);
        if (!isQmlFault(text))
            continue;
        const QByteArray message = "QML warning in " + _options.name.toUtf8() + "'s output: " + line;
        // Inside a test function the warning fails the test; outside one it goes to stderr.
        if (QTest::currentTestFunction())
            QTest::qFail(message.constData(), __FILE__, __LINE__);
        else
            std::fprintf(stderr, "%s\n", message.constData());
    }
}

int GuiProgram::startAgain(const QStringList& args, QByteArray* output, const QString& workingFolder, int timeoutMs)
{
    // Runs a second instance to completion beside the first, with the same environment, capturing
    // its output in memory instead of the log.
    QProcess again;
    auto env = _environment();
    // Its own probe socket: the running program's stays its own.
    env.insert(QStringLiteral("FLURBEAM_UI_PROBE"), home() + QStringLiteral("/probe-again.sock"));
    again.setProcessEnvironment(env);
    again.setProcessChannelMode(QProcess::MergedChannels);
    // Runs in the test home unless a working folder is given.
    again.setWorkingDirectory(workingFolder.isEmpty() ? home() : workingFolder);
    const QString program = qEnvironmentVariable("FLURBEAM_BIN_DIR") + QStringLiteral("/flurbeam");
    if (_options.netns.isEmpty())
        again.start(program, args);
    else
        again.start(QStringLiteral("bash"),
            QStringList { netnsScript(), QStringLiteral("exec"), _options.netns, program } + args);
    const bool ended = again.waitForStarted(30000) && again.waitForFinished(timeoutMs);
    // A second instance that times out is killed, and its output up to that point is still
    // returned.
    if (!ended) {
        again.kill();
        again.waitForFinished(5000);
    }
    if (output)
        *output = again.readAll();
    // -1 for a failed start, a timeout or a crash; otherwise the program's own exit code.
    if (!ended || again.exitStatus() != QProcess::NormalExit)
        return -1;
    return again.exitCode();
}

bool GuiProgram::restart(const QStringList& args, const QMap<QString, QString>& env)
{
    // The new arguments and environment replace the earlier ones, while the preferences file
    // written by start() stays as it is.
    stop();
    _options.args = args;
    _options.env = env;
    return launch();
}

QByteArray GuiProgram::output()
{
    // Reads the whole log on each call; empty while it does not exist.
    QFile log(home() + QStringLiteral("/output.log"));
    return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
}

bool GuiProgram::waitForOutput(const QByteArray& text, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    // Matches anywhere in the whole log, including output from earlier runs.
    while (!output().contains(text)) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(kPollMs);
    }
    return true;
}

bool startReceiving(GuiDriver& gui, int timeoutMs)
{
    // Clicks the receive button, then waits until homeScreen reports advertising as true.
    return gui.click(QStringLiteral("homeScreen/readyState/receiveButton"), timeoutMs)
        && gui.waitFor(QStringLiteral("homeScreen"), timeoutMs,
            [](const ProbeItem& home) { return home.props.value(QStringLiteral("advertising")).toBool(); },
            { QStringLiteral("advertising") });
}

bool startBravoReceiving(GuiProgram& b, const QMap<QString, QString>& preferences, int timeoutMs)
{
    // An empty FLURBEAM_NETNS_B runs the program without a namespace.
    return b.start({ .name = QStringLiteral("b"),
               .netns = qEnvironmentVariable("FLURBEAM_NETNS_B"),
               .displayName = QStringLiteral("Bravo"),
               .preferences = preferences })
        && startReceiving(b.gui(), timeoutMs);
}

bool startAlphaSendingTo(GuiProgram& a, const QStringList& files, const QString& card,
    const QMap<QString, QString>& preferences, int timeoutMs)
{
    // The files become command-line arguments; the card is scrolled into view and then clicked
    // with click()'s default timeout.
    return a.start({ .name = QStringLiteral("a"),
               .netns = qEnvironmentVariable("FLURBEAM_NETNS_A"),
               .args = files,
               .displayName = QStringLiteral("Alpha"),
               .preferences = preferences })
        && a.gui().scrollIntoView(card, timeoutMs) && a.gui().click(card);
}

QString findFileBelow(const QString& folder, const QString& name)
{
    // Searches subfolders and returns the first match in iteration order, or an empty string when
    // there is none.
    QDirIterator it(folder, { name }, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    return it.hasNext() ? it.next() : QString();
}

} // namespace flurbeam::test
