#include "services/desktop/window/tray_and_window_service.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace flurbeam;

// The offscreen platform has no tray host: the service must keep the window
// reachable and still manage the window and the log-on entry.
class TestTrayAndWindowService : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void windowIsPlacedAndShownWithoutTray();
    void closeClosesWithoutTray();
    void trayClickToggles();
    void autostartMenuEntryWritesThenRemoves();
    void viewAndGrabWithoutListenerDoesNothing();

private:
    QTemporaryDir _home;
    QQuickWindow _window;
};

void TestTrayAndWindowService::initTestCase()
{
    auto& service = TrayAndWindowService::instance();
    service.setLaunchAtLogonEntry(LaunchAtLogonEntry(QStringLiteral("Flurbeam"),
        QStringLiteral("/opt/flurbeam/flurbeam"), { QStringLiteral("--autostart") }, _home.path()));
    _window.resize(300, 200);
    service.init(&_window, /*startHidden=*/true, QStringLiteral("/nonexistent"));
    QVERIFY(service.initialized());
    QVERIFY(service.startHidden());
    service.init(nullptr, false, QString()); // a second call does nothing
    QVERIFY(service.startHidden());
}

void TestTrayAndWindowService::windowIsPlacedAndShownWithoutTray()
{
    QCOMPARE(TrayAndWindowService::instance().trayIcon(), nullptr);
    // Started hidden, but with no tray the window is the only way in.
    QVERIFY(_window.isVisible());
    QCOMPARE(_window.size(), QSize(1000, 680));
    QCOMPARE(_window.minimumSize(), QSize(720, 520));
    QCOMPARE(_window.title(), QStringLiteral("Flurbeam - Fast Nearby File Share"));
    const QRect area = _window.screen()->availableGeometry();
    // Centred (the offscreen screen is smaller than the window; the platform
    // may nudge it by a few pixels).
    const QPoint centre(area.x() + (area.width() - 1000) / 2, area.y() + (area.height() - 680) / 2);
    QVERIFY2((_window.position() - centre).manhattanLength() <= 4, qPrintable(QDebug::toString(_window.position())));
}

void TestTrayAndWindowService::closeClosesWithoutTray()
{
    // With no tray to come back from, the close button really closes.
    _window.show();
    QVERIFY(_window.close());
    QVERIFY(!_window.isVisible());
    TrayAndWindowService::instance().onTrayMenuItemClick(QStringLiteral("open_app"));
    QVERIFY(_window.isVisible());
}

void TestTrayAndWindowService::trayClickToggles()
{
    auto& service = TrayAndWindowService::instance();
    QVERIFY(_window.isVisible());
    service.onTrayIconMouseDown();
    QVERIFY(!_window.isVisible());
    service.onTrayIconMouseDown();
    QVERIFY(_window.isVisible());
}

void TestTrayAndWindowService::autostartMenuEntryWritesThenRemoves()
{
    auto& service = TrayAndWindowService::instance();
    const QString file = _home.path() + QStringLiteral("/autostart/Flurbeam.desktop");
    QVERIFY(!service.isAutostartEnabled());
    service.onTrayMenuItemClick(QStringLiteral("toggle_autostart"));
    QVERIFY(QFile::exists(file));
    QVERIFY(service.isAutostartEnabled());
    service.onTrayMenuItemClick(QStringLiteral("toggle_autostart"));
    QVERIFY(!QFile::exists(file));
    QVERIFY(!service.isAutostartEnabled());
    service.onTrayMenuItemClick(QStringLiteral("no_such_key"));
    QVERIFY(_window.isVisible());
}

void TestTrayAndWindowService::viewAndGrabWithoutListenerDoesNothing()
{
    auto& service = TrayAndWindowService::instance();
    service.onTrayMenuItemClick(QStringLiteral("toggle_view_and_grab"));
    QVERIFY(!service.viewAndGrabChecked());
    QList<bool> asked;
    service.onViewAndGrabToggle = [&asked](bool wanted) { asked << wanted; };
    service.onTrayMenuItemClick(QStringLiteral("toggle_view_and_grab"));
    QCOMPARE(asked, QList<bool> { true });
    QVERIFY(!service.viewAndGrabChecked()); // only the gesture service's report changes it
    service.setViewAndGrabActive(true);
    service.setViewAndGrabActive(true);
    QVERIFY(service.viewAndGrabChecked());
    service.onTrayMenuItemClick(QStringLiteral("toggle_view_and_grab"));
    QCOMPARE(asked, (QList<bool> { true, false }));
    service.onViewAndGrabToggle = nullptr;
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    TestTrayAndWindowService tc;
    return QTest::qExec(&tc, argc, argv);
}
#include "test_tray_and_window_service.moc"
