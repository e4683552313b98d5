/*
 * Exercises a Win32Window subclass through creation, destruction, event dispatch and content
 * sizing, and checks the runner's EntrypointArguments conversion. QT_SCALE_FACTOR is 2 for the
 * whole process. ProbeWindow overrides the three virtual hooks. It counts OnWindowCreated and
 * OnWindowDestroyed calls, records every event type HandleMessage sees, and can swallow one type
 * or make creation fail. Each test builds its own ProbeWindow and inspects the QQuickWindow that
 * GetHandle returns.
 */
#include "host/runner/runner_arguments.h"
#include "host/runner/win32_window.h"

#include <QGuiApplication>
#include <QImage>
#include <QTest>

using namespace flurbeam;

namespace {

// Records the base window's lifecycle calls.
class ProbeWindow : public Win32Window {
public:
    // Tests read and set these directly: createResult is what OnWindowCreated returns, and
    // consumed is the one event type HandleMessage swallows before the base class sees it.
    int created = 0;
    int destroyed = 0;
    bool createResult = true;
    QList<QEvent::Type> seen;
    QEvent::Type consumed = QEvent::None;

    using Win32Window::AttachContent;

protected:
    bool HandleMessage(QWindow* window, QEvent* event) override
    {
        seen.append(event->type());
        // The type is recorded before this check, so even a swallowed event shows up in seen.
        if (event->type() == consumed)
            return true;
        return Win32Window::HandleMessage(window, event);
    }
    bool OnWindowCreated() override
    {
        ++created;
        return createResult;
    }
    void OnWindowDestroyed() override { ++destroyed; }
};

} // namespace

class TestHostWindow : public QObject {
    Q_OBJECT
private slots:
    void createdHiddenWithTitleAndGeometry();
    void secondCreateDestroysTheFirstWindow();
    void failedOnWindowCreatedFailsCreate();
    void nativeDestructionRunsOnWindowDestroyed();
    void eventsReachHandleMessageFirst();
    void contentFollowsTheClientArea();
    void keepsItsLogicalSizeOnAScaledScreen();
    void entrypointArguments_data();
    void entrypointArguments();
};

void TestHostWindow::createdHiddenWithTitleAndGeometry()
{
    ProbeWindow w;
    QVERIFY(w.Create(QStringLiteral("T"), QPoint(100, 100), QSize(1000, 680)));
    QQuickWindow* native = w.GetHandle();
    QVERIFY(native && native->handle());
    QVERIFY(!native->isVisible());
    QCOMPARE(native->title(), QStringLiteral("T"));
    QCOMPARE(native->geometry(), QRect(100, 100, 1000, 680));
    QCOMPARE(w.created, 1);
    w.Show();
    QVERIFY(native->isVisible());
}

void TestHostWindow::secondCreateDestroysTheFirstWindow()
{
    ProbeWindow w;
    QVERIFY(w.Create(QStringLiteral("a"), QPoint(0, 0), QSize(200, 100)));
    // QPointer clears itself once the first QQuickWindow is deleted, which can happen later, hence
    // the QTRY_VERIFY below.
    QPointer<QQuickWindow> first = w.GetHandle();
    QCOMPARE(w.destroyed, 1); // Create starts with Destroy
    QVERIFY(w.Create(QStringLiteral("b"), QPoint(0, 0), QSize(200, 100)));
    QCOMPARE(w.destroyed, 2);
    QCOMPARE(w.created, 2);
    QTRY_VERIFY(!first);
    QVERIFY(w.GetHandle());
}

void TestHostWindow::failedOnWindowCreatedFailsCreate()
{
    ProbeWindow w;
    w.createResult = false;
    // A false from OnWindowCreated is passed on as a false from Create.
    QVERIFY(!w.Create(QStringLiteral("a"), QPoint(0, 0), QSize(200, 100)));
}

void TestHostWindow::nativeDestructionRunsOnWindowDestroyed()
{
    ProbeWindow w;
    QVERIFY(w.Create(QStringLiteral("a"), QPoint(0, 0), QSize(200, 100)));
    QPointer<QQuickWindow> native = w.GetHandle();
    const int before = w.destroyed;
    // The platform window is destroyed from outside the wrapper; OnWindowDestroyed must still run
    // and GetHandle must drop the window.
    native->destroy();
    QTRY_COMPARE(w.destroyed, before + 1);
    QVERIFY(!w.GetHandle());
    QTRY_VERIFY(!native);

    // Made again at once (a new surface format): still the same window.
    QVERIFY(w.Create(QStringLiteral("a"), QPoint(0, 0), QSize(200, 100)));
    const int kept = w.destroyed;
    w.GetHandle()->destroy();
    // A destroy followed at once by create on the same QQuickWindow must not count as the window
    // going away, so destroyed stays at kept.
    w.GetHandle()->create();
    // The surface's end is told by a posted event: deliver it, then count.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(w.destroyed, kept);
    QVERIFY(w.GetHandle());
}

void TestHostWindow::eventsReachHandleMessageFirst()
{
    ProbeWindow w;
    QVERIFY(w.Create(QStringLiteral("a"), QPoint(0, 0), QSize(200, 100)));
    const auto custom = QEvent::Type(QEvent::registerEventType());
    w.consumed = custom;
    // The event is posted rather than sent, so it arrives through the event loop; QTRY_VERIFY
    // waits for that delivery.
    QCoreApplication::postEvent(w.GetHandle(), new QEvent(custom));
    QTRY_VERIFY(w.seen.contains(custom));
}

void TestHostWindow::contentFollowsTheClientArea()
{
    ProbeWindow w;
    QVERIFY(w.Create(QStringLiteral("a"), QPoint(0, 0), QSize(300, 200)));
    auto* content = new QQuickItem;
    // AttachContent is reachable here only through the using declaration in ProbeWindow.
    w.AttachContent(content);
    QCOMPARE(content->parentItem(), w.GetHandle()->contentItem());
    // The content takes the 300x200 client area at once and then follows the resize to 640x480.
    QCOMPARE(content->size(), QSizeF(300, 200));
    w.Show();
    w.GetHandle()->resize(640, 480);
    QTRY_COMPARE(content->size(), QSizeF(640, 480));
}

// The whole test runs on a screen scaled by 2 (see main). Qt does the scaling
// on Linux: the window keeps its size in logical pixels and the screen gets
// twice as many. (The title bar follows the desktop's theme here; the Windows
// theme helper has nothing to do on Linux and is not tested.)
void TestHostWindow::keepsItsLogicalSizeOnAScaledScreen()
{
    ProbeWindow w;
    QVERIFY(w.Create(QStringLiteral("Flurbeam"), QPoint(100, 100), QSize(1000, 680)));
    QQuickWindow* native = w.GetHandle();
    // QT_SCALE_FACTOR 2 doubles the ratio while the geometry stays logical: a 1000x680 window
    // grabs as 2000x1360.
    QCOMPARE(native->devicePixelRatio(), 2.0);
    QCOMPARE(native->geometry(), QRect(100, 100, 1000, 680));
    QCOMPARE(native->title(), QStringLiteral("Flurbeam"));
    w.Show();
    QVERIFY(QTest::qWaitForWindowExposed(native));
    // Drawn at the screen's own density.
    const QImage frame = native->grabWindow();
    QCOMPARE(frame.size(), QSize(2000, 1360));
}

void TestHostWindow::entrypointArguments_data()
{
    QTest::addColumn<QByteArrayList>("argv");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("program only") << QByteArrayList { "flurbeam" } << QStringList {};
    QTest::newRow("order kept") << QByteArrayList { "flurbeam", "b.txt", "--autostart", "-x", "a.txt" }
                                << QStringList { "b.txt", "--autostart", "-x", "a.txt" };
    QTest::newRow("utf-8 and empty") << QByteArrayList { "flurbeam", "r\xc3\xa9sum\xc3\xa9.pdf", "", "\xd8\xb3" }
                                     << QStringList { QStringLiteral("résumé.pdf"), QString(), QStringLiteral("س") };
    // The three malformed arguments each become one empty entry in place, so the count and order
    // of the others are kept.
    QTest::newRow("invalid becomes empty") << QByteArrayList { "flurbeam", "ok", "bad\xff", "\xc3", "\xed\xa0\x80",
        "last" } << QStringList { "ok", QString(), QString(), QString(), "last" };
}

void TestHostWindow::entrypointArguments()
{
    QFETCH(QByteArrayList, argv);
    QFETCH(QStringList, expected);
    std::vector<const char*> raw;
    for (const QByteArray& a : argv)
        raw.push_back(a.constData());
    raw.push_back(nullptr);
    // argv[0] is dropped, so five entries give four arguments; the array is null-terminated like a
    // real argv. An argc of 0 with a null argv gives an empty list.
    QCOMPARE(EntrypointArguments(int(argv.size()), raw.data()), expected);
    QCOMPARE(EntrypointArguments(0, nullptr), QStringList {});
}

int main(int argc, char** argv)
{
    // This is set before QGuiApplication exists, because Qt reads the scale factor when the
    // application starts.
    qputenv("QT_SCALE_FACTOR", "2");
    QGuiApplication app(argc, argv);
    TestHostWindow t;
    return QTest::qExec(&t, argc, argv);
}
#include "test_host_window.moc"
