// The camera module as the application module meets it: linked with the
// camera-free half only, the camera and vision libraries come with the first
// load, and a module that cannot be loaded is a camera error, not a crash.
#include "services/hands/air_gesture_service.h"
#include "services/hands/air_tracker.h"

#include "support/await_future.h"

#include <QCoreApplication>
#include <QFile>
#include <QTest>

using namespace flurbeam;
using flurbeam::test::awaitFuture;

namespace {

bool mapsOpenCv()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libopencv_core");
}

QString binDir()
{
    return qEnvironmentVariable("FLURBEAM_BIN_DIR");
}

} // namespace

class TestAirTrackerModule : public QObject {
    Q_OBJECT
private slots:
    void unloadableModule_data();
    void unloadableModule();
    void serviceWithoutTheModuleReportsIt();
    void builtModuleMakesATracker();
};

void TestAirTrackerModule::unloadableModule_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("missing") << binDir() + QStringLiteral("/data/no_such_tracker.so");
    QTest::newRow("a library without the entry") << binDir() + QStringLiteral("/libflurbeam_engine.so");
}

void TestAirTrackerModule::unloadableModule()
{
    QFETCH(QString, path);
    QString error;
    QVERIFY(!loadAirTrackerEntry(&error, path));
    QVERIFY2(error.startsWith(QStringLiteral("camera module not loaded: ")), qPrintable(error));
}

// Nothing beside this test program is a camera module: the default lookup fails.
void TestAirTrackerModule::serviceWithoutTheModuleReportsIt()
{
    AirGestureService service;
    QVERIFY(!awaitFuture(service.start()));
    QVERIFY(!service.isRunning());
    const QString error = service.lastDesktopError().value_or(QString());
    QVERIFY2(error.startsWith(QStringLiteral("Air Gesture failed: camera module not loaded: ")), qPrintable(error));
    awaitFuture(service.dispose());
}

void TestAirTrackerModule::builtModuleMakesATracker()
{
    QVERIFY(!mapsOpenCv());
    QString error;
    const AirTrackerEntry entry = loadAirTrackerEntry(&error, binDir() + QStringLiteral("/data/air_tracker.so"));
    QVERIFY2(entry, qPrintable(error));
    std::unique_ptr<AirTracker> tracker(entry());
    QVERIFY(tracker);
    QVERIFY(mapsOpenCv());
    QVERIFY(!tracker->running());
    QVERIFY(!tracker->lastError());
    awaitFuture(tracker->dispose());
}

QTEST_GUILESS_MAIN(TestAirTrackerModule)
#include "test_air_tracker_module.moc"
