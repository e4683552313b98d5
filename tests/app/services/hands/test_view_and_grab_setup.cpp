// The module's wiring of View & Grab: the tray entry switches the service's
// background mode, the check mark follows what the service reports, and the
// tray slot is emptied when the service goes.
#include "services/desktop/window/tray_and_window_service.h"
#include "services/hands/air_gesture_service.h"
#include "services/hands/view_and_grab_setup.h"

#include "engine/binary_messenger.h"

#include <QApplication>
#include <QStandardPaths>
#include <QTest>

using namespace flurbeam;

class TestViewAndGrabSetup : public QObject {
    Q_OBJECT
private slots:
    void trayEntrySwitchesTheService();
};

void TestViewAndGrabSetup::trayEntrySwitchesTheService()
{
    QStandardPaths::setTestModeEnabled(true);
    BinaryMessenger appEnd, hostEnd;
    BinaryMessenger::link(&appEnd, &hostEnd);
    auto owner = std::make_unique<QObject>();
    AirGestureService* service = setUpViewAndGrab(&appEnd, owner.get());
    QVERIFY(service);
    QCOMPARE(service->parent(), owner.get());
    TrayAndWindowService& tray = TrayAndWindowService::instance();
    QVERIFY(tray.onViewAndGrabToggle);
    QVERIFY(!tray.viewAndGrabChecked());

    tray.onTrayMenuItemClick(QStringLiteral("toggle_view_and_grab"));
    QVERIFY(service->backgroundAirGrab());
    // This machine has no webcam (or no models beside the test): the start
    // fails and the mark stays off; with a camera it would turn on.
    QTRY_VERIFY_WITH_TIMEOUT(!service->backgroundAirGrab() || service->isRunning(), 60000);
    QCOMPARE(tray.viewAndGrabChecked(), service->isBackgroundAirGrabRunning());

    owner.reset();
    QVERIFY(!tray.onViewAndGrabToggle);
}

QTEST_MAIN(TestViewAndGrabSetup)
#include "test_view_and_grab_setup.moc"
