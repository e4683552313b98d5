// The root view in a real window: the order in which the state objects are
// made, the first route, the language and its resolution, the theme that
// follows LocaleProvider with its fade, Arabic mirroring, and the push of
// "/transfer" when batches arrive.
#include "root/flurbeam_app_state.h"

#include "support/fake_timer_source.h"
#include "support/root_view.h"
#include "support/settled_frame.h"
#include "support/temp_preferences.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Flurbeam_UiPlugin)
Q_IMPORT_QML_PLUGIN(Flurbeam_AppPlugin)

using namespace flurbeam;

namespace {

// What the root's state takes from the test, made before the view.
struct RootInputs {
    flurbeam::test::TempPreferences prefs;
    flurbeam::test::FakeTimerSource clock; // the root's own waits
    int windowShown = 0;
};

// One root view in its own window, with its own state.
struct Root : RootInputs, flurbeam::test::RootView {
    explicit Root(QStringList systemLanguages, QStringList launchFiles = {})
        : RootView(options(this, std::move(systemLanguages)), launchFiles)
    {
        if (!app)
            qWarning() << errors;
    }
    static FlurbeamAppState::Options options(RootInputs* inputs, QStringList systemLanguages)
    {
        FlurbeamAppState::Options o;
        o.systemLanguages = [systemLanguages] { return systemLanguages; };
        o.showWindow = [inputs] { ++inputs->windowShown; };
        o.timers = &inputs->clock;
        return o;
    }
    QQuickItem* top() const
    {
        auto* nav = app->findChild<QObject*>("navigator");
        return qvariant_cast<QQuickItem*>(nav->property("currentItem"));
    }
    // Whether items placed under `parent` are laid out right to left: a box
    // anchored to the left edge lands on the right one.
    bool mirrored(QQuickItem* parent)
    {
        QQmlComponent c(&engine);
        c.setData("import QtQuick\nItem { width: 100; height: 10\n"
                  "  Item { objectName: 'probe'; anchors.left: parent.left; width: 10; height: 10 } }",
            QUrl("qrc:/test/probe.qml"));
        std::unique_ptr<QQuickItem> box(qobject_cast<QQuickItem*>(c.beginCreate(qmlContext(parent))));
        box->setParentItem(parent);
        c.completeCreate();
        return box->findChild<QQuickItem*>("probe")->x() == 90;
    }
};

QString shotPath(const QString& name)
{
    const QString dir = QCoreApplication::applicationDirPath() + "/screenshots";
    QDir().mkpath(dir);
    return dir + "/" + name + ".png";
}

FileTransfer incoming(const QString& id)
{
    return FileTransfer(id, id + ".txt", 10, TransferStatus::pending, true);
}

} // namespace

class TestFlurbeamApp : public QObject {
    Q_OBJECT
private slots:
    void startsWithSplashAndMakesTheStateInOrder();
    void localeResolution_data();
    void localeResolution();
    void themeFollowsLocaleProviderWithAFade();
    void arabicMirrors();
    void aBurstOfBatchesPushesTheTransferScreenOnce();
    void aHiddenWindowChangesPagesAtOnce();
    void launchFilesAndMissingNames();
};

void TestFlurbeamApp::startsWithSplashAndMakesTheStateInOrder()
{
    QTemporaryDir dir;
    QFile f(dir.filePath("a.txt"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    const QStringList files = FlurbeamAppState::launchFilesFrom(
        { "--autostart", dir.filePath("a.txt"), dir.path(), "-x", dir.filePath("missing"), dir.filePath("a.txt") });
    QCOMPARE(files, (QStringList { dir.filePath("a.txt"), dir.filePath("a.txt") }));

    Root root({ "en-US" }, files);
    QVERIFY(root.app);
    QCOMPARE(root.state->creationOrder(), (QStringList { "LocaleProvider", "DeviceProvider", "TransferProvider" }));
    QVERIFY(root.state->synchronizationReady());
    QCOMPARE(root.state->routeHistory(), QStringList { "/splash" });
    QVERIFY(root.top());
    QCOMPARE(root.app->property("title").toString(), QString("Flurbeam"));
    // Every route builds something: the real screen, or a page with its name.
    QCOMPARE(
        root.state->routeNames(), (QStringList { "/splash", "/home", "/transfer", "/settings", "/received_files" }));
    for (const QString& route : root.state->routeNames()) {
        QQmlComponent* c = root.state->routeComponent(route);
        QVERIFY2(c && c->isReady(), qPrintable(route));
        if (!root.state->isRouteBuilt(route)) {
            std::unique_ptr<QObject> page(c->create());
            QCOMPARE(page->objectName(), "route:" + route);
        }
    }
    QCOMPARE(root.state->routeProperties("/home").value("initialFiles").toStringList(), files);
    // The root starts no discovery: the splash and home screens decide that.
    DeviceProvider* device = root.state->deviceProvider();
    QVERIFY(!device->isWarmDiscovering() && !device->isDiscovering() && !device->isAdvertising());
    QVERIFY(QTest::qWaitForWindowExposed(&root.window));
    QVERIFY(root.window.grabWindow().save(shotPath("root_splash_en")));
}

void TestFlurbeamApp::localeResolution_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QStringList>("system");
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("rtl");
    QTest::newRow("French of Canada") << "" << QStringList { "fr-CA" } << "fr" << false;
    QTest::newRow("Portuguese of Brazil") << "" << QStringList { "pt-BR" } << "en" << false;
    QTest::newRow("no device locale") << "" << QStringList {} << "en" << false;
    QTest::newRow("Spanish of Latin America") << "" << QStringList { "es-419" } << "es" << false;
    QTest::newRow("Arabic of Egypt") << "" << QStringList { "ar-EG" } << "ar" << true;
    QTest::newRow("old Hebrew code, unsupported") << "" << QStringList { "iw-IL" } << "en" << false;
    QTest::newRow("only the first preference counts") << "" << QStringList { "de-DE", "fr-FR" } << "en" << false;
    QTest::newRow("chosen Arabic over the device") << "ar" << QStringList { "fr-FR" } << "ar" << true;
    QTest::newRow("chosen French") << "fr" << QStringList { "ar-EG" } << "fr" << false;
}

void TestFlurbeamApp::localeResolution()
{
    QFETCH(QString, chosen);
    QFETCH(QStringList, system);
    Root root(system);
    QVERIFY(root.app);
    if (!chosen.isEmpty())
        QVERIFY(root.state->localeProvider()->setLanguage(chosen));
    QTEST(root.app->property("languageCode").toString(), "language");
    QTEST(root.app->property("isRTL").toBool(), "rtl");
    QTEST(root.mirrored(root.app.get()), "rtl");
}

void TestFlurbeamApp::themeFollowsLocaleProviderWithAFade()
{
    Root root({ "en" });
    QVERIFY(QTest::qWaitForWindowExposed(&root.window));
    auto theme = [&] { return qvariant_cast<QObject*>(root.app->property("shownTheme")); };
    QVERIFY(!theme()->property("isDark").toBool());
    QObject* fade = root.app->findChild<QObject*>("themeFade");
    QVERIFY(fade);
    QCOMPARE(fade->property("duration").toInt(), 200);
    root.state->localeProvider()->toggleDarkMode(true);
    // The old look is pictured first, then the theme changes and the picture fades out.
    QTRY_VERIFY(theme()->property("isDark").toBool());
    QVERIFY(fade->property("running").toBool());
    QTRY_VERIFY(!fade->property("running").toBool());
    QVERIFY(root.window.grabWindow().save(shotPath("root_splash_dark")));
    root.state->localeProvider()->toggleDarkMode(false);
    QTRY_VERIFY(!theme()->property("isDark").toBool());
    QTRY_VERIFY(!fade->property("running").toBool());
    // Switched on and straight back off before the picture was taken: the
    // look stays light, as the switch says.
    root.state->localeProvider()->toggleDarkMode(true);
    root.state->localeProvider()->toggleDarkMode(false);
    QTRY_VERIFY(!root.app->property("themeChanging").toBool());
    for (int frame = 0; frame < 3; ++frame) // the picture has been taken by then
        QVERIFY(flurbeam::test::waitForSettledFrame(&root.window));
    QCoreApplication::processEvents();
    QVERIFY(!theme()->property("isDark").toBool());
}

void TestFlurbeamApp::arabicMirrors()
{
    Root root({ "en-GB" });
    QVERIFY(QTest::qWaitForWindowExposed(&root.window));
    QVERIFY(!root.mirrored(root.top()));
    QVERIFY(root.state->localeProvider()->setLanguage("ar"));
    QVERIFY(root.mirrored(root.app.get()));
    // The pages below inherit it.
    QVERIFY(root.mirrored(root.top()));
    auto theme = [&] { return qvariant_cast<QObject*>(root.app->property("shownTheme")); };
    QTRY_VERIFY(theme()->property("isRTL").toBool());
    QCOMPARE(theme()->property("fontFamily").toString(), QString("Cairo"));
    QTRY_VERIFY(!root.app->findChild<QObject*>("themeFade")->property("running").toBool());
    QVERIFY(root.window.grabWindow().save(shotPath("root_splash_ar")));
}

void TestFlurbeamApp::aBurstOfBatchesPushesTheTransferScreenOnce()
{
    Root root({ "en" });
    QVERIFY(QTest::qWaitForWindowExposed(&root.window));
    TransferProvider* transfers = root.state->transferProvider();
    const NearbyDevice sender("p", "Phone", "10.0.0.9", 53318);
    // Two batches within one frame: the window is shown for each, the screen pushed once.
    transfers->handleIncomingBatch(sender, { incoming("1_0") });
    transfers->handleIncomingBatch(sender, { incoming("2_0") });
    QCOMPARE(root.windowShown, 2);
    QTRY_COMPARE(root.state->routeHistory(), (QStringList { "/splash", "/transfer" }));
    root.clock.advance(250); // the no-frame fallback falls due: still one push
    QCOMPARE(root.state->routeHistory().count("/transfer"), 1);
    QVERIFY(!root.state->navigationPending());
    // With the transfer screen shown, a batch only brings the window forward:
    // neither the next frame nor the fallback pushes anything.
    transfers->setTransferScreenVisible(true);
    transfers->handleIncomingBatch(sender, { incoming("3_0") });
    QCOMPARE(root.windowShown, 3);
    QSignalSpy drawn(&root.window, &QQuickWindow::frameSwapped);
    root.window.update();
    QVERIFY(drawn.wait());
    root.clock.advance(250);
    QCOMPARE(root.state->routeHistory().count("/transfer"), 1);

    // The navigator the screens take: by route name.
    QObject* nav = root.app->findChild<QObject*>("navigator");
    root.state->push("/settings");
    root.state->push("/received_files");
    QTRY_COMPARE(nav->property("depth").toInt(), 4);
    root.state->popUntil("/transfer");
    QTRY_COMPARE(nav->property("depth").toInt(), 2);
    root.state->replace("/settings");
    QCOMPARE(root.app->property("routeStack").toStringList(), (QStringList { "/splash", "/settings" }));
    root.state->pop();
    QTRY_COMPARE(nav->property("depth").toInt(), 1);
    root.state->pop(); // never below the first page
    QCOMPARE(nav->property("depth").toInt(), 1);
}

// In the tray the window draws nothing, so a page transition run by the
// render thread would never end: the old page would stay and the animation
// clock would keep ticking for it.
void TestFlurbeamApp::aHiddenWindowChangesPagesAtOnce()
{
    Root root({ "en" });
    QVERIFY(QTest::qWaitForWindowExposed(&root.window));
    root.window.hide();
    QObject* nav = root.app->findChild<QObject*>("navigator");
    QPointer<QQuickItem> splash = root.top();
    QVERIFY(splash);
    root.state->replace("/settings");
    root.state->push("/received_files");
    QCOMPARE(nav->property("depth").toInt(), 2);
    QVERIFY(!nav->property("busy").toBool());
    QTRY_VERIFY(!splash);
    root.state->pop();
    QVERIFY(!nav->property("busy").toBool());
    QCOMPARE(root.top()->objectName(), QString("route:/settings"));
    // Shown again, pages slide as before.
    root.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&root.window));
    root.state->push("/received_files");
    QVERIFY(nav->property("busy").toBool());
    QTRY_VERIFY(!nav->property("busy").toBool());
}

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    TestFlurbeamApp test;
    return QTest::qExec(&test, argc, argv);
}

// What a command line names: files, names of nothing (told), the rest left
// out; a later start's relative names are taken in its working folder, and
// what it hands over waits for the home screen.
void TestFlurbeamApp::launchFilesAndMissingNames()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir("folder"));
    QFile f(dir.filePath("a.txt"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    const QStringList arguments { "--autostart", "a.txt", "", "folder", "-x", "gone.txt", dir.filePath("a.txt") };
    const auto later = FlurbeamAppState::launchFilesIn(arguments, dir.path());
    QCOMPARE(later.files, (QStringList { dir.filePath("a.txt"), dir.filePath("a.txt") }));
    QCOMPARE(later.missing, QStringList { "gone.txt" });
    // A first start keeps the paths as given.
    const auto first = FlurbeamAppState::launchFilesIn({ dir.filePath("a.txt"), dir.filePath("gone.txt") });
    QCOMPARE(first.files, QStringList { dir.filePath("a.txt") });
    QCOMPARE(first.missing, QStringList { dir.filePath("gone.txt") });

    FlurbeamAppState state(nullptr);
    QSignalSpy more(&state, &FlurbeamAppState::launchFilesHandedOver);
    state.handOverLaunchFiles({}, { "x" });
    state.handOverLaunchFiles({ "/1" }, { "y" });
    state.handOverLaunchFiles({ "/2" }, {});
    state.handOverLaunchFiles({}, QStringList(FlurbeamAppState::kMaxMissingNames, "z"));
    QCOMPARE(more.count(), 4);
    QVariantMap taken = state.takeHandedOverFiles();
    QCOMPARE(taken.value("files").toStringList(), QStringList { "/2" });
    QCOMPARE(taken.value("missing").toStringList(), QStringList(FlurbeamAppState::kMaxMissingNames, "z"));
    taken = state.takeHandedOverFiles();
    QVERIFY(taken.value("files").toStringList().isEmpty());
    QVERIFY(taken.value("missing").toStringList().isEmpty());
}

#include "test_flurbeam_app.moc"
