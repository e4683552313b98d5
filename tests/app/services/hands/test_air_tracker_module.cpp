// The camera module as the application module meets it: linked with the
// camera-free half only, the camera and vision libraries come with the first
// load, which waits for a video device, and a module that cannot be loaded is
// a camera error, not a crash.
#include "services/hands/air_gesture_service.h"
#include "services/hands/air_tracker.h"

#include "support/await_future.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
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
    void serviceStartWithoutAModule_data();
    void serviceStartWithoutAModule();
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

// Without a video node the module is not even loaded; with one, the default
// lookup fails here, as nothing beside this test program is a camera module.
void TestAirTrackerModule::serviceStartWithoutAModule_data()
{
    QTest::addColumn<bool>("videoNode");
    QTest::addColumn<QString>("error");
    QTest::newRow("no camera") << false << kNoWebcamText;
    QTest::newRow("a camera, no module") << true << QStringLiteral("Air Gesture failed: camera module not loaded: ");
}

void TestAirTrackerModule::serviceStartWithoutAModule()
{
    QFETCH(bool, videoNode);
    QFETCH(QString, error);
    QTemporaryDir dev;
    QFile node(dev.filePath(QStringLiteral("video0")));
    QVERIFY(!videoNode || node.open(QIODevice::WriteOnly));
    AirGestureService::Options options;
    options.devFolder = dev.path();
    AirGestureService service(std::move(options));
    for (int attempt = 0; attempt < 2; ++attempt) { // a retry answers the same
        QVERIFY(!awaitFuture(service.start()));
        QVERIFY(!service.isRunning());
        const QString said = service.lastDesktopError().value_or(QString());
        QVERIFY2(said.startsWith(error), qPrintable(said));
    }
    QVERIFY(!mapsOpenCv());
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
