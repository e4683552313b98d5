// The runner's air-grab channel against a real X server with a window
// manager: the copy of the active window's monitor (one monitor, or two of
// different sizes side by side through Xinerama) and the grab toast as it
// appears in the X tree and on screen.
#include "host/platform/qt_grab_toast.h"
#include "host/runner/air_grab_bridge.h"
#include "host/x_session.h"

#include "engine/binary_messenger.h"
#include "engine/contracts/air_grab_channel.h"
#include "engine/method_channel.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRasterWindow>
#include <QStandardPaths>
#include <QTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

using namespace flurbeam;

namespace {

// Pattern fills in reading order: top-left, top-right, bottom-left, bottom-right. The index
// matches the inside[] points in copiesTheActiveWindowsMonitor.
const QColor kQuadrants[4] = { QColor(230, 20, 20), QColor(20, 200, 40), QColor(20, 30, 210), QColor(240, 220, 0) };
// The fill expected inside the toast, compared through near(), so a drift of two per channel still
// passes.
const QColor kToastFill(43, 80, 236);
// Logical size of the pattern. showPatternOn asks for it 200,150 into the monitor, so on the
// 1024x768 monitor it spans x 200..599 and y 150..449.
constexpr int kPatternW = 400;
constexpr int kPatternH = 300;

// Four coloured quadrants, so a copy shows where the window is and that it is
// not mirrored or shifted.
class PatternWindow : public QRasterWindow {
protected:
    // Halves round down and the right and bottom quadrants take the remainder, so a 401-wide
    // window splits 200 and 201 and no column is left unpainted.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const int w = width() / 2;
        const int h = height() / 2;
        p.fillRect(0, 0, w, h, kQuadrants[0]);
        p.fillRect(w, 0, width() - w, h, kQuadrants[1]);
        p.fillRect(0, h, w, height() - h, kQuadrants[2]);
        p.fillRect(w, h, width() - w, height() - h, kQuadrants[3]);
    }
};

// The xcb connection comes from Qt's X11 native interface and is null off the xcb platform, which
// initTestCase rules out.
xcb_connection_t* connection()
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t root()
{
    return xcb_setup_roots_iterator(xcb_get_setup(connection())).data->root;
}

// Interns with only_if_exists 0, so the atom is created when absent. XCB_ATOM_NONE comes back when
// no reply arrives, and the reply xcb allocated is freed here.
xcb_atom_t atom(const char* name)
{
    xcb_connection_t* c = connection();
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(r);
    return a;
}

// Reads one 32-bit unit of a property of any type. It returns missing when the property is absent
// or its value is not exactly four bytes; for example activeWindow gets XCB_NONE once
// _NET_ACTIVE_WINDOW is deleted.
quint32 cardinal(xcb_window_t window, const char* name, quint32 missing)
{
    xcb_connection_t* c = connection();
    xcb_get_property_reply_t* r = xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 1), nullptr);
    quint32 value = missing;
    if (r && xcb_get_property_value_length(r) == 4)
        std::memcpy(&value, xcb_get_property_value(r), 4);
    free(r);
    return value;
}

// The window manager's active window, read from _NET_ACTIVE_WINDOW on the root.
xcb_window_t activeWindow()
{
    return cardinal(root(), "_NET_ACTIVE_WINDOW", XCB_NONE);
}

// What the server reports for a direct child of the root; every field keeps its default for any
// other window.
struct XState {
    bool inTree = false; // a child of the root
    bool viewable = false;
    bool overrideRedirect = false;
    QRect geometry;
};

// Membership among the root's children is checked first, so a destroyed or reparented window reads
// as not in the tree. Geometry is relative to the parent, which here is the root.
XState xState(xcb_window_t window)
{
    xcb_connection_t* c = connection();
    XState s;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root()), nullptr);
    if (tree) {
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i)
            s.inTree = s.inTree || children[i] == window;
        free(tree);
    }
    if (!s.inTree)
        return s;
    xcb_get_window_attributes_reply_t* a
        = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    // If either reply is missing, the window is still in the tree but reports default state.
    if (a && g) {
        s.viewable = a->map_state == XCB_MAP_STATE_VIEWABLE;
        s.overrideRedirect = a->override_redirect;
        s.geometry = QRect(g->x, g->y, g->width, g->height);
    }
    free(a);
    free(g);
    return s;
}

// Where a window's own area is on the root, whatever frame the manager added.
QRect placeOnRoot(xcb_window_t window)
{
    xcb_connection_t* c = connection();
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    // Translating the window's 0,0 to root coordinates gives the client area's corner even inside
    // a manager's frame, where get_geometry would give only the offset within the frame.
    xcb_translate_coordinates_reply_t* t
        = xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, root(), 0, 0), nullptr);
    QRect place;
    if (g && t)
        place = QRect(t->dst_x, t->dst_y, g->width, g->height);
    free(g);
    free(t);
    return place;
}

// Viewable override-redirect windows 44 px high: toasts.
int toastsInTree()
{
    xcb_connection_t* c = connection();
    int n = 0;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root()), nullptr);
    if (!tree)
        return 0;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
        const XState s = xState(children[i]);
        // Each child goes through xState, and the bool adds as 0 or 1.
        n += s.viewable && s.overrideRedirect && s.geometry.height() == platform::GrabToastWindow::kHeight;
    }
    free(tree);
    return n;
}

// A copy as the capture method returns it: width by height pixels of four bytes each, row by row
// with no padding. Width 0 stands for a failed call.
struct Capture {
    int width = 0;
    int height = 0;
    QByteArray bytes;
    QColor at(int x, int y) const
    {
        // The offset is (y*width + x)*4 in qsizetype, and x,y must lie within width by height.
        // Bytes are read as blue, green, red, the same layout Format_RGB32 assumes in image().
        const auto* p = reinterpret_cast<const uchar*>(bytes.constData()) + (qsizetype(y) * width + x) * 4;
        return QColor(p[2], p[1], p[0]);
    }
    QImage image() const
    {
        // The buffer is wrapped without copying, then copy() gives the image its own pixels so it
        // outlives bytes.
        return QImage(reinterpret_cast<const uchar*>(bytes.constData()), width, height, width * 4, QImage::Format_RGB32)
            .copy();
    }
};

// Allows a difference of up to 2 in each of red, green and blue; alpha is not compared.
bool near(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2
        && std::abs(a.blue() - b.blue()) <= 2;
}

} // namespace

// main builds one instance per run; _dual selects the expected monitor list and the screenshot
// name suffix.
class TestAirGrabBridge : public QObject {
    Q_OBJECT
public:
    explicit TestAirGrabBridge(bool dual)
        : _dual(dual)
    {
    }

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void copiesTheActiveWindowsMonitor();
    void withoutActiveWindowCopiesTheOwnersMonitor();
    void toastGeometryAndLook_data();
    void toastGeometryAndLook();
    void nextToastReplacesAndEachLives2600Ms();
    void toastGoesWithTheBridge();
    void feedbackTextAndOtherMethods();

private:
    // This must match the servers main starts: one 1280x800 screen, or 1280x800 and 1024x768 side
    // by side, so the second monitor begins at x 1280.
    QList<QRect> monitors() const
    {
        if (_dual)
            return { QRect(0, 0, 1280, 800), QRect(1280, 0, 1024, 768) };
        return { QRect(0, 0, 1280, 800) };
    }
    MethodResult call(const QString& method, const QVariant& arguments = {});
    Capture capture();
    // Shows the pattern on a monitor, active, and waits until it is on screen.
    QRect showPatternOn(const QRect& monitor);
    platform::GrabToastWindow* toastWindow() const
    {
        // The static_cast assumes the bridge's toast is a QtGrabToast. The result is null when
        // there is no bridge or the toast has no window, as after its lifetime ends.
        auto* toast = _bridge ? static_cast<platform::QtGrabToast*>(_bridge->toast()) : nullptr;
        return toast ? toast->window() : nullptr;
    }
    void saveScreenshot(const Capture& c, const QString& name);

    bool _dual;
    // _appEnd plays the application module and _hostEnd plays the runner. initTestCase links them
    // once, and each test gets a fresh bridge and channel on them.
    BinaryMessenger _appEnd;
    BinaryMessenger _hostEnd;
    std::unique_ptr<PatternWindow> _pattern;
    std::unique_ptr<QWindow> _owner;
    std::unique_ptr<AirGrabBridge> _bridge;
    std::unique_ptr<MethodChannel> _channel;
};

void TestAirGrabBridge::initTestCase()
{
    BinaryMessenger::link(&_appEnd, &_hostEnd);
    // Every check reads the X tree directly, so the run must use xcb, which main requests through
    // QT_QPA_PLATFORM.
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    // The theme's fonts, as the application module registers them in the runner.
    const QDir fonts(qEnvironmentVariable("FLURBEAM_TEST_ASSETS") + QStringLiteral("/fonts"));
    for (const QString& name : fonts.entryList({ QStringLiteral("*.ttf") }, QDir::Files))
        QFontDatabase::addApplicationFont(fonts.filePath(name));
    // toastGeometryAndLook expects the Outfit family, so a missing font file fails here first.
    QVERIFY2(QFontDatabase::families().contains(QStringLiteral("Outfit")), "the bundled fonts are not fetched yet");
}

void TestAirGrabBridge::init()
{
    // The runner's own window, on the first monitor.
    _owner = std::make_unique<QWindow>();
    // At 60,60 the owner lies on the first monitor in both layouts, which
    // withoutActiveWindowCopiesTheOwnersMonitor relies on.
    _owner->setGeometry(60, 60, 320, 200);
    _owner->show();
    QVERIFY(QTest::qWaitForWindowExposed(_owner.get(), 20000));
    _pattern = std::make_unique<PatternWindow>();
    // The bridge answers on the host end, and the channel calls it from the application end, as a
    // module would.
    _bridge = std::make_unique<AirGrabBridge>(&_hostEnd, _owner.get());
    _channel = std::make_unique<MethodChannel>(&_appEnd, QString(air_grab::kChannel));
}

void TestAirGrabBridge::cleanup()
{
    // Channel and bridge go first, so the bridge, which was handed _owner, is gone before the
    // owner window is destroyed.
    _channel.reset();
    _bridge.reset();
    _pattern.reset();
    _owner.reset();
}

MethodResult TestAirGrabBridge::call(const QString& method, const QVariant& arguments)
{
    // The result is shared because the reply callback may still fire after a timeout has returned,
    // and it needs somewhere to write.
    auto result = std::make_shared<std::optional<MethodResult>>();
    _channel->invokeMethod(method, arguments, [result](const MethodResult& r) { *result = r; });
    // The event loop spins for up to 10 s. A missing reply becomes an error result, so callers
    // fail on isSuccess instead of hanging.
    if (!QTest::qWaitFor([&] { return result->has_value(); }, 10000))
        return MethodResult::error(QStringLiteral("test"), QStringLiteral("no reply"));
    return **result;
}

Capture TestAirGrabBridge::capture()
{
    // A failed reply yields a Capture of width 0 with no bytes.
    const MethodResult r = call(air_grab::method::kCaptureActiveScreen);
    if (!r.isSuccess())
        return {};
    const QVariantMap m = r.value.toMap();
    return { m.value(QStringLiteral("width")).toInt(), m.value(QStringLiteral("height")).toInt(),
        m.value(QStringLiteral("bytes")).toByteArray() };
}

QRect TestAirGrabBridge::showPatternOn(const QRect& monitor)
{
    // On the second monitor at 1280,0 this requests 1480,150 at 400x300. The manager may place it
    // elsewhere, which copiesTheActiveWindowsMonitor checks.
    _pattern->setGeometry(monitor.x() + 200, monitor.y() + 150, kPatternW, kPatternH);
    _pattern->show();
    if (!QTest::qWaitForWindowExposed(_pattern.get(), 20000))
        return {};
    // Activation is requested after exposure and then awaited through _NET_ACTIVE_WINDOW, because
    // the capture follows the active window.
    _pattern->requestActivate();
    const xcb_window_t id = xcb_window_t(_pattern->winId());
    if (!QTest::qWaitFor([&] { return activeWindow() == id; }, 10000))
        return {};
    // The place on the root is used rather than the requested geometry, since a frame can shift
    // the client area.
    const QRect place = placeOnRoot(id);
    // Drawn once its centre shows up in a copy of the monitor.
    const bool drawn = QTest::qWaitFor(
        [&] {
            const Capture c = capture();
            // Fifty pixels up and left of the centre lands 150,100 from a 400x300 window's corner,
            // inside the first quadrant. The width check confirms the copy is of this monitor.
            const QPoint centre = place.center() - monitor.topLeft();
            return c.width == monitor.width() && near(c.at(centre.x() - 50, centre.y() - 50), kQuadrants[0]);
        },
        10000);
    // An empty rectangle signals failure, and callers verify that it is not empty.
    return drawn ? place : QRect();
}

void TestAirGrabBridge::saveScreenshot(const Capture& c, const QString& name)
{
    // Screenshots go next to the test binary, and the layout suffix keeps the single and dual runs
    // from overwriting each other.
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    c.image().save(dir + QLatin1Char('/') + name + (_dual ? QStringLiteral("_dual") : QStringLiteral("_single"))
        + QStringLiteral(".png"));
}

void TestAirGrabBridge::copiesTheActiveWindowsMonitor()
{
    // The last monitor: with two, the second, smaller one.
    const QRect monitor = monitors().last();
    const QRect place = showPatternOn(monitor);
    QVERIFY(!place.isEmpty());
    QVERIFY2(monitor.contains(place.center()), "the window manager put the pattern window elsewhere");

    const Capture c = capture();
    QCOMPARE(c.width, monitor.width());
    QCOMPARE(c.height, monitor.height());
    // Four bytes per pixel with no row padding: 1024x768 gives 3145728 bytes.
    QCOMPARE(c.bytes.size(), qsizetype(monitor.width()) * monitor.height() * 4);
    const QPoint origin = place.topLeft() - monitor.topLeft();
    // A quarter is 100,75. The points at one and three quarters sit mid-quadrant, for example
    // 100,75 and 300,75 in the top row.
    const QPoint quarter(kPatternW / 4, kPatternH / 4);
    const QPoint inside[4] = { origin + quarter, origin + QPoint(3 * quarter.x(), quarter.y()),
        origin + QPoint(quarter.x(), 3 * quarter.y()), origin + 3 * quarter };
    for (int i = 0; i < 4; ++i)
        QVERIFY2(near(c.at(inside[i].x(), inside[i].y()), kQuadrants[i]),
            qPrintable(QStringLiteral("quadrant %1 is %2").arg(i).arg(c.at(inside[i].x(), inside[i].y()).name())));
    // The corners of the pattern sit exactly at the window's place.
    QVERIFY(near(c.at(origin.x(), origin.y()), kQuadrants[0]));
    // origin + 399,299 is the last pixel the window covers.
    QVERIFY(near(c.at(origin.x() + kPatternW - 1, origin.y() + kPatternH - 1), kQuadrants[3]));
    saveScreenshot(c, QStringLiteral("air_grab_capture"));
}

void TestAirGrabBridge::withoutActiveWindowCopiesTheOwnersMonitor()
{
    // With two monitors the pattern is active on the second, the owner on the first.
    QVERIFY(!showPatternOn(monitors().last()).isEmpty());
    // The desktop has focus: no active window.
    xcb_delete_property(connection(), root(), atom("_NET_ACTIVE_WINDOW"));
    // The flush makes the deletion reach the server before the polling below reads the property
    // back.
    xcb_flush(connection());
    QTRY_COMPARE(activeWindow(), xcb_window_t(XCB_NONE));
    const Capture c = capture();
    // The capture falls back to the owner's monitor. Only the dual run can tell this apart, since
    // with one monitor first and last are the same.
    QCOMPARE(QSize(c.width, c.height), monitors().first().size());
}

void TestAirGrabBridge::toastGeometryAndLook_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("fits");
    QTest::newRow("two letters") << QStringLiteral("Hi") << true;
    // The phrase is 25 characters, so twelve repeats make 300; the test expects these to be
    // elided.
    QTest::newRow("long text") << QStringLiteral("Grabbed a very long name ").repeated(12) << false;
}

void TestAirGrabBridge::toastGeometryAndLook()
{
    QFETCH(QString, text);
    QFETCH(bool, fits);
    const QRect monitor = monitors().last();
    QVERIFY(!showPatternOn(monitor).isEmpty());
    const xcb_window_t pattern = xcb_window_t(_pattern->winId());

    const MethodResult r = call(air_grab::method::kShowGrabFeedback, QVariantMap { { air_grab::key::kMessage, text } });
    QVERIFY(r.isSuccess());
    QCOMPARE(r.value, QVariant(true));
    QVERIFY(toastWindow());
    const xcb_window_t toast = xcb_window_t(toastWindow()->winId());
    // The toast is mapped after the call returns, so its viewable state is polled.
    QTRY_VERIFY(xState(toast).viewable);

    // Two letters: the narrowest toast; a long text: the monitor less 48.
    // Sizes are logical: with a scaled desktop (QT_SCALE_FACTOR) the X window
    // is as many times larger, still centred on the monitor.
    const qreal ratio = toastWindow()->devicePixelRatioF();
    // The long case expects the logical monitor width less 48. At ratio 1 on the second monitor
    // that is width 976 at x 1280+(1024-976)/2 = 1304 and y 28.
    const int areaWidth = qRound(monitor.width() / ratio);
    const int width = fits ? 280 : areaWidth - 48;
    const XState s = xState(toast);
    QVERIFY(s.overrideRedirect);
    // (areaWidth - width)/2 is integer division before scaling, so an odd difference rounds down.
    QCOMPARE(s.geometry,
        QRect(monitor.x() + qRound((areaWidth - width) / 2 * ratio), monitor.y() + qRound(28 * ratio),
            qRound(width * ratio), qRound(44 * ratio)));
    // The opacity property is one 32-bit cardinal whose top byte is compared; it reads 0 when the
    // property is absent.
    QCOMPARE(cardinal(toast, "_NET_WM_WINDOW_OPACITY", 0) >> 24, 240u);
    // QFontInfo reports the font actually resolved, so a fallback family would fail this check.
    const QFontInfo font(toastWindow()->font());
    QCOMPARE(font.family(), QStringLiteral("Outfit"));
    QCOMPARE(font.weight(), int(QFont::DemiBold));
    QCOMPARE(font.pixelSize(), 15);
    if (fits)
        QCOMPARE(toastWindow()->shownText(), text);
    else
        QVERIFY(toastWindow()->shownText().endsWith(QChar(0x2026)));

    // Never focused: the pattern keeps the keyboard.
    xcb_get_input_focus_reply_t* focus
        = xcb_get_input_focus_reply(connection(), xcb_get_input_focus(connection()), nullptr);
    QVERIFY(focus);
    const xcb_window_t focused = focus->focus;
    free(focus);
    // The toast must never take input focus; the pattern stays the active window.
    QVERIFY(focused != toast);
    QCOMPARE(activeWindow(), pattern);

    // On screen: blue inside, rounded off at the corner, white text in the middle.
    const QRect t = s.geometry.translated(-monitor.topLeft());
    Capture c;
    // The comma expression takes a fresh copy on each try, and the last copy is kept for the
    // checks below.
    QTRY_VERIFY((c = capture(), c.width > 0 && near(c.at(t.x() + 12, t.y() + 22), kToastFill)));
    // The exact top-left pixel must differ from the fill, as a rounded corner leaves it.
    QVERIFY(!near(c.at(t.x(), t.y()), kToastFill));
    int white = 0;
    // Scans the interior 10 px in from top and bottom and 24 px from the sides, counting pixels
    // with lightness above 220. More than 20 of them counts as drawn text.
    for (int y = t.top() + 10; y < t.bottom() - 10; ++y)
        for (int x = t.left() + 24; x < t.right() - 24; ++x)
            white += c.at(x, y).lightness() > 220;
    QVERIFY2(white > 20, "no text drawn");
    saveScreenshot(c,
        (fits ? QStringLiteral("air_grab_toast_short") : QStringLiteral("air_grab_toast_long"))
            + (ratio > 1 ? QStringLiteral("_scaled") : QString()));
}

void TestAirGrabBridge::nextToastReplacesAndEachLives2600Ms()
{
    QVERIFY(
        call(air_grab::method::kShowGrabFeedback, QVariantMap { { air_grab::key::kMessage, QStringLiteral("First") } })
            .isSuccess());
    QVERIFY(toastWindow());
    const xcb_window_t first = xcb_window_t(toastWindow()->winId());
    QTRY_VERIFY(xState(first).viewable);

    QVERIFY(
        call(air_grab::method::kShowGrabFeedback, QVariantMap { { air_grab::key::kMessage, QStringLiteral("Second") } })
            .isSuccess());
    QElapsedTimer shown;
    shown.start();
    QVERIFY(toastWindow());
    QCOMPARE(toastWindow()->text(), QStringLiteral("Second"));
    const xcb_window_t second = xcb_window_t(toastWindow()->winId());
    QVERIFY(second != first);
    // The first toast leaves the tree when the second arrives, not at the end of its own lifetime.
    QTRY_VERIFY(!xState(first).inTree);
    QTRY_VERIFY(xState(second).viewable);
    QCOMPARE(toastsInTree(), 1);

    // The timer started once the second call returned. The toast may go no earlier than
    // kLifetimeMs less 100 ms, and the wait allows up to 10 s.
    QTRY_VERIFY_WITH_TIMEOUT(!xState(second).inTree, 10000);
    QVERIFY2(shown.elapsed() >= platform::GrabToastWindow::kLifetimeMs - 100,
        qPrintable(QStringLiteral("gone after %1 ms").arg(shown.elapsed())));
    QVERIFY(!toastWindow());
}

void TestAirGrabBridge::toastGoesWithTheBridge()
{
    // A call with no arguments at all still succeeds and shows the default text.
    QVERIFY(call(air_grab::method::kShowGrabFeedback).isSuccess());
    QVERIFY(toastWindow());
    const xcb_window_t toast = xcb_window_t(toastWindow()->winId());
    QTRY_VERIFY(xState(toast).viewable);
    // Destroying the bridge while a toast shows must take the toast's window out of the tree.
    _bridge.reset();
    QTRY_VERIFY(!xState(toast).inTree);
    QCOMPARE(toastsInTree(), 0);
}

void TestAirGrabBridge::feedbackTextAndOtherMethods()
{
    // A missing argument map, an empty string, the integer 42, and a map without the key all show
    // the default text. Only the last case shows its string as given.
    const QString fallback = AirGrabBridge::kDefaultToastText;
    const struct {
        QVariant arguments;
        QString shown;
    } cases[] = {
        { QVariant(), fallback },
        { QVariantMap { { air_grab::key::kMessage, QString() } }, fallback },
        { QVariantMap { { air_grab::key::kMessage, 42 } }, fallback },
        { QVariantMap { { QStringLiteral("other"), QStringLiteral("x") } }, fallback },
        { QVariantMap { { air_grab::key::kMessage, QStringLiteral("Caught") } }, QStringLiteral("Caught") },
    };
    for (const auto& c : cases) {
        const MethodResult r = call(air_grab::method::kShowGrabFeedback, c.arguments);
        QCOMPARE(r.value, QVariant(true));
        QVERIFY(toastWindow());
        QCOMPARE(toastWindow()->text(), c.shown);
    }
    // An unknown method name gets a not-implemented reply.
    QVERIFY(call(QStringLiteral("captureScreen")).isNotImplemented());
    // Arguments to the capture are ignored.
    const MethodResult r = call(air_grab::method::kCaptureActiveScreen, QVariantMap { { QStringLiteral("x"), 1 } });
    QVERIFY(r.isSuccess());
    // No pattern was shown in this test, so the copy has the first monitor's width.
    QCOMPARE(r.value.toMap().value(QStringLiteral("width")).toInt(), monitors().first().width());
}

int main(int argc, char** argv)
{
    // FLURBEAM_GRAB_LAYOUT set to dual selects the two-monitor run; any other value gives one
    // monitor.
    const bool dual = qgetenv("FLURBEAM_GRAB_LAYOUT") == "dual";
    QStringList needed { QStringLiteral("Xvfb"), QStringLiteral("openbox") };
    if (dual)
        needed << QStringLiteral("Xephyr");
    for (const QString& program : needed)
        if (QStandardPaths::findExecutable(program).isEmpty()) {
            std::printf("SKIP: %s is not installed (scripts/setup.sh)\n", qPrintable(program));
            // Exit status 77 is the conventional skip code for test harnesses.
            return 77;
        }

    flurbeam::test::XSession x;
    QString display;
    if (dual) {
        // Xvfb's own Xinerama puts every screen at the origin; Xephyr lays
        // its screens side by side.
        const QString host = x.startServer({ QStringLiteral("Xvfb"), QStringLiteral("-screen"), QStringLiteral("0"),
            QStringLiteral("2400x900x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp") });
        // Xephyr runs as a client of the 2400x900 host, which fits 1280+1024 = 2304 by 800.
        // -noreset keeps the server from resetting when its last client leaves.
        if (!host.isEmpty())
            display
                = x.startServer({ QStringLiteral("Xephyr"), QStringLiteral("+xinerama"), QStringLiteral("-screen"),
                                    QStringLiteral("1280x800"), QStringLiteral("-screen"), QStringLiteral("1024x768"),
                                    QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset") },
                    host);
    } else {
        display = x.startServer({ QStringLiteral("Xvfb"), QStringLiteral("-screen"), QStringLiteral("0"),
            QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp") });
    }
    if (display.isEmpty()) {
        std::printf("FAIL: no X server started\n");
        return 1;
    }
    // Tests depend on the manager's _NET_ACTIVE_WINDOW, so the application starts only once
    // openbox is running.
    if (!x.startClient({ QStringLiteral("openbox"), QStringLiteral("--sm-disable") }, display)
        || !flurbeam::test::XSession::waitForWindowManager(display)) {
        std::printf("FAIL: no window manager on %s\n", qPrintable(display));
        return 1;
    }
    // Both variables are set before QApplication is built, so Qt connects to the new server
    // through xcb.
    setenv("DISPLAY", qPrintable(display), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    QApplication app(argc, argv);
    TestAirGrabBridge tc(dual);
    return QTest::qExec(&tc, argc, argv);
}

#include "test_air_grab_bridge.moc"
