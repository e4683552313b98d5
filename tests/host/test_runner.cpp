// Starts the real runner binary beside a stand-in application module: the
// start-up failures under the offscreen platform, the window itself on an
// Xvfb display of the test's own.
#include "app/config/constants.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// A copy of the runner with its own data folder, since the runner looks for
// data/app.so beside its executable.
struct RunnerLayout {
    QTemporaryDir dir;
    QString runner() const { return dir.filePath(QStringLiteral("flurbeam")); }
    QString module() const { return dir.filePath(QStringLiteral("data/app.so")); }
    QString file(const QString& name) const { return dir.filePath(name); }
};

enum class Module { Missing, Garbage, NoEntry, Fake };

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

QJsonObject readJson(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

struct WindowInfo {
    bool found = false;
    bool viewable = false;
    QRect geometry;
};

} // namespace

class TestRunner : public QObject {
    Q_OBJECT
private slots:
    void cleanupTestCase();
    void argumentsAndContextReachModule();
    void startFailuresExitOne_data();
    void startFailuresExitOne();
    void windowShownAtFirstFrame();
    void autostartStaysHiddenUntilModuleShows();

private:
    QString display();
    WindowInfo windowInfo();
    void startOnDisplay(QProcess& runner, const RunnerLayout& layout, const QStringList& arguments);
    bool waitForWindow(bool viewable, int timeoutMs);

    QProcess _xvfb;
    QString _display;
};

void TestRunner::cleanupTestCase()
{
    if (_xvfb.state() != QProcess::NotRunning) {
        _xvfb.terminate();
        _xvfb.waitForFinished(5000);
    }
}

// An Xvfb server of this test's own; it picks a free display and reports it.
QString TestRunner::display()
{
    if (!_display.isEmpty())
        return _display;
    _xvfb.start(QStringLiteral("Xvfb"),
        { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
            QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp") });
    QByteArray out;
    QElapsedTimer t;
    t.start();
    while (!out.contains('\n') && t.elapsed() < 15000 && _xvfb.waitForReadyRead(15000 - int(t.elapsed())))
        out += _xvfb.readAllStandardOutput();
    const QString number = QString::fromLatin1(out).trimmed();
    if (!number.isEmpty())
        _display = QLatin1Char(':') + number;
    return _display;
}

WindowInfo TestRunner::windowInfo()
{
    QProcess p;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), _display);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("xwininfo"), { QStringLiteral("-name"), flurbeam::kWindowTitle });
    p.waitForFinished(10000);
    WindowInfo info;
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return info;
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    const auto field = [&out](const char* name) {
        const auto m = QRegularExpression(QStringLiteral("%1:\\s*(-?\\d+)").arg(QLatin1String(name))).match(out);
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    };
    info.found = true;
    info.viewable = out.contains(QStringLiteral("Map State: IsViewable"));
    info.geometry
        = QRect(field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height"));
    return info;
}

void TestRunner::startOnDisplay(QProcess& runner, const RunnerLayout& layout, const QStringList& arguments)
{
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), _display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    runner.setProcessEnvironment(env);
    runner.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    runner.start(layout.runner(), arguments);
}

bool TestRunner::waitForWindow(bool viewable, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        const WindowInfo info = windowInfo();
        if (info.found && info.viewable == viewable)
            return true;
        QTest::qWait(100);
    }
    return false;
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
        QStringLiteral("-reverse") };
    QProcess runner;
    runner.setProcessChannelMode(QProcess::ForwardedChannels);
    runner.start(layout->runner(), arguments);
    QVERIFY(runner.waitForFinished(30000));
    // Closing the window ends the loop normally.
    QCOMPARE(runner.exitStatus(), QProcess::NormalExit);
    QCOMPARE(runner.exitCode(), 0);

    const QJsonObject got = readJson(record);
    QCOMPARE(got.value(QStringLiteral("arguments")).toVariant().toStringList(), arguments);
    QVERIFY(got.value(QStringLiteral("hasEngine")).toBool());
    QVERIFY(got.value(QStringLiteral("messengerLinked")).toBool());
    QCOMPARE(got.value(QStringLiteral("title")).toString(), flurbeam::kWindowTitle);
    QVERIFY(!got.value(QStringLiteral("visibleAtEntry")).toBool());
    QCOMPARE(got.value(QStringLiteral("assetsPath")).toString(), layout->file(QStringLiteral("data/flurbeam_assets")));

    // The runner's end answers a call on a channel whose bridge handles nothing yet.
    QFile channel(record + QStringLiteral(".channel"));
    QVERIFY(channel.open(QIODevice::ReadOnly));
    QCOMPARE(channel.readAll(), QByteArray("notImplemented"));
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
    int unused = 4242;
    while (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(unused)))
        ++unused;
    QTest::newRow("no display") << int(Module::Fake) << QStringList {} << QStringLiteral(":%1").arg(unused)
                                << "cannot create the window";
}

void TestRunner::startFailuresExitOne()
{
    QFETCH(int, module);
    QFETCH(QStringList, arguments);
    QFETCH(QString, display);
    QFETCH(QString, message);
    const auto layout = makeLayout(Module(module));
    QVERIFY(layout);
    QProcess runner;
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
    QCOMPARE(runner.exitCode(), 1);
    QVERIFY2(err.contains(message), qPrintable(err));
}

void TestRunner::windowShownAtFirstFrame()
{
    QVERIFY2(!display().isEmpty(), "Xvfb did not start");
    const auto layout = makeLayout(Module::Fake);
    QVERIFY(layout);
    QProcess runner;
    startOnDisplay(runner, *layout, { QStringLiteral("--record=") + layout->file(QStringLiteral("r.json")) });
    const bool shown = waitForWindow(true, 30000);
    const WindowInfo info = windowInfo();
    runner.kill();
    runner.waitForFinished(5000);
    QVERIFY2(shown, "the window was never mapped");
    QCOMPARE(info.geometry, QRect(100, 100, 1000, 680));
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
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 30000);
    // Well past the moment a first frame would have shown it.
    QTest::qWait(1500);
    const WindowInfo hidden = windowInfo();
    QFile(trigger).open(QIODevice::WriteOnly);
    const bool shownByModule = waitForWindow(true, 30000);
    runner.kill();
    runner.waitForFinished(5000);
    QVERIFY2(hidden.found, "the native window was not created");
    QVERIFY2(!hidden.viewable, "the window was shown in an --autostart start");
    QVERIFY2(shownByModule, "the module could not show the window");
}

int main(int argc, char** argv)
{
    for (const char* tool : { "Xvfb", "xwininfo" }) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            std::printf("SKIP: %s is not installed (scripts/setup.sh installs it)\n", tool);
            return 77;
        }
    }
    QCoreApplication app(argc, argv);
    TestRunner test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_runner.moc"
