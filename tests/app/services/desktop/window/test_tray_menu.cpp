// The tray icon and its menu with a real tray host (trayer) under Xvfb.
#include "services/desktop/window/tray_and_window_service.h"
#include "support/xvfb.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHelpEvent>
#include <QKeySequence>
#include <QMenu>
#include <QProcess>
#include <QQuickWindow>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>
#include <QWidget>

using namespace flurbeam;

class TestTrayMenu : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void menuHasTheSixEntries();
    void leftClickToggles();
    void autostartEntryFollowsTheCheckMark();
    void viewAndGrabUpdatesTooltipAndMenuOnce();
    void aNoticeStaysInTheTooltipAndIsToldWhileHidden();
    void cleanupTestCase();

private:
    QStringList entries() const;
    QTemporaryDir _home;
    QProcess _trayer;
    QQuickWindow _window;
};

void TestTrayMenu::initTestCase()
{
    _trayer.start(QStringLiteral("trayer"), { QStringLiteral("--edge"), QStringLiteral("top") });
    QVERIFY(_trayer.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 30000);
    auto& service = TrayAndWindowService::instance();
    service.setLaunchAtLogonEntry(LaunchAtLogonEntry(QStringLiteral("Flurbeam"),
        QStringLiteral("/opt/flurbeam/flurbeam"), { QStringLiteral("--autostart") }, _home.path()));
    service.init(&_window, /*startHidden=*/true, QStringLiteral("/nonexistent"));
    QVERIFY(service.trayIcon());
    QVERIFY(service.trayIcon()->isVisible());
    QVERIFY(!service.trayIcon()->icon().isNull());
    QCOMPARE(service.trayIcon()->toolTip(), QStringLiteral("Flurbeam - Ready to share"));
    QVERIFY(!_window.isVisible()); // started at log-on with a tray: hidden
}

// Each entry as the menu draws it: its text with the mnemonic markers taken
// out ("&&" stands for a drawn "&").
QStringList TestTrayMenu::entries() const
{
    QStringList list;
    for (QAction* a : TrayAndWindowService::instance().contextMenu()->actions()) {
        if (a->isSeparator())
            list << QStringLiteral("---%1").arg(a->isEnabled() ? "enabled" : "");
        else
            list << a->data().toString() + '|' + a->iconText() + '|'
                    + (a->isCheckable() ? (a->isChecked() ? "on" : "off") : "");
    }
    return list;
}

void TestTrayMenu::menuHasTheSixEntries()
{
    QCOMPARE(
        TrayAndWindowService::instance().trayIcon()->contextMenu(), TrayAndWindowService::instance().contextMenu());
    QCOMPARE(entries(),
        (QStringList { "open_app|Open Flurbeam|", "toggle_view_and_grab|View & Grab Outside App|off", "---",
            "toggle_autostart|Launch on Windows Startup|off", "---", "exit_app|Exit Flurbeam|" }));
    // No entry takes a letter as its keyboard shortcut.
    for (QAction* a : TrayAndWindowService::instance().contextMenu()->actions())
        QVERIFY2(QKeySequence::mnemonic(a->text()).isEmpty(), qPrintable(a->text()));
}

void TestTrayMenu::leftClickToggles()
{
    QSystemTrayIcon* tray = TrayAndWindowService::instance().trayIcon();
    emit tray->activated(QSystemTrayIcon::Trigger);
    QVERIFY(_window.isVisible());
    emit tray->activated(QSystemTrayIcon::Trigger);
    QVERIFY(!_window.isVisible());
    // "Open Flurbeam" from the menu.
    TrayAndWindowService::instance().contextMenu()->actions().at(0)->trigger();
    QVERIFY(_window.isVisible());
}

void TestTrayMenu::autostartEntryFollowsTheCheckMark()
{
    const QString file = _home.path() + QStringLiteral("/autostart/Flurbeam.desktop");
    TrayAndWindowService::instance().contextMenu()->actions().at(3)->trigger();
    QVERIFY(QFile::exists(file));
    QCOMPARE(entries().at(3), QStringLiteral("toggle_autostart|Launch on Windows Startup|on"));
    TrayAndWindowService::instance().contextMenu()->actions().at(3)->trigger();
    QVERIFY(!QFile::exists(file));
    QCOMPARE(entries().at(3), QStringLiteral("toggle_autostart|Launch on Windows Startup|off"));
}

void TestTrayMenu::viewAndGrabUpdatesTooltipAndMenuOnce()
{
    auto& service = TrayAndWindowService::instance();
    // Nobody listens: choosing the entry changes nothing, not even the check mark.
    service.contextMenu()->actions().at(1)->trigger();
    QCOMPARE(entries().at(1), QStringLiteral("toggle_view_and_grab|View & Grab Outside App|off"));
    QMenu* before = service.contextMenu();
    service.setViewAndGrabActive(true);
    QMenu* rebuilt = service.contextMenu();
    QVERIFY(rebuilt != before);
    service.setViewAndGrabActive(true);
    QCOMPARE(service.contextMenu(), rebuilt); // the second call changes nothing
    QCOMPARE(service.trayIcon()->toolTip(), QStringLiteral("Flurbeam - View & Grab Active"));
    QCOMPARE(entries().at(1), QStringLiteral("toggle_view_and_grab|View & Grab Outside App|on"));
    service.setViewAndGrabActive(false);
    QCOMPARE(service.trayIcon()->toolTip(), QStringLiteral("Flurbeam - Ready to share"));
}

// What the user has not seen (a send that failed while the window was hidden):
// the tooltip says it under its usual line until it is cleared, and a
// notification tells it, which brings the window back when clicked.
void TestTrayMenu::aNoticeStaysInTheTooltipAndIsToldWhileHidden()
{
    auto& service = TrayAndWindowService::instance();
    QSystemTrayIcon* tray = service.trayIcon();
    _window.hide();
    QVERIFY(service.windowOutOfSight());
    const QString en = QStringLiteral("Transfer incomplete: 3 files not transferred");
    const QString ar = QString::fromUtf8("لم يكتمل النقل، الملفات غير المنقولة: 3 ملفات");
    service.setNotice(en);
    QCOMPARE(tray->toolTip(), QStringLiteral("Flurbeam - Ready to share\n") + en);
    // View & Grab's own line comes and goes above it.
    service.setViewAndGrabActive(true);
    QCOMPARE(tray->toolTip(), QStringLiteral("Flurbeam - View & Grab Active\n") + en);
    service.setViewAndGrabActive(false);
    const QString shots = QCoreApplication::applicationDirPath() + QStringLiteral("/tray_render");
    QDir().mkpath(shots);
    // The tooltip as the tray host asks for it: a help event on the icon's own window.
    const auto showToolTip = [&](const QString& name) {
        QWidget* icon = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->inherits("QSystemTrayIconSys"))
                icon = w;
        QVERIFY(icon);
        const QPoint at(icon->width() / 2, icon->height() / 2);
        QHelpEvent help(QEvent::ToolTip, at, icon->mapToGlobal(at));
        QCoreApplication::sendEvent(icon, &help);
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), tray->toolTip());
        QTest::qWait(0);
        QVERIFY(QGuiApplication::primaryScreen()->grabWindow(0).save(shots + name));
        QToolTip::hideText();
    };
    showToolTip(QStringLiteral("/tray_tooltip_en.png"));
    service.setNotice(ar);
    QCOMPARE(tray->toolTip(), QStringLiteral("Flurbeam - Ready to share\n") + ar);
    QCOMPARE(service.toolTip(), tray->toolTip());
    showToolTip(QStringLiteral("/tray_tooltip_ar.png"));

    // This desktop (an XEmbed tray) shows notifications: Qt draws them itself.
    QVERIFY(QSystemTrayIcon::supportsMessages());
    const QList<QStringList> told { { QStringLiteral("Transfer incomplete"),
                                        QStringLiteral("3 files not transferred. Open Flurbeam to see which.") },
        { QString::fromUtf8("لم يكتمل النقل"),
            QString::fromUtf8("الملفات غير المنقولة: 3 ملفات. افتح Flurbeam لمعرفة التفاصيل.") } };
    for (int i = 0; i < told.size(); ++i) {
        QVERIFY(service.notify(told[i][0], told[i][1]));
        QCOMPARE(service.lastNotification(), told[i]);
        // The message is a window of its own on the screen, over the tray.
        QWidget* balloon = nullptr;
        QTRY_VERIFY([&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->isVisible() && w->inherits("QBalloonTip"))
                    balloon = w;
            return balloon != nullptr;
        }());
        QTest::qWait(0);
        QTRY_VERIFY(balloon->isVisible() && !balloon->grab().isNull());
        QCoreApplication::processEvents();
        QVERIFY(QGuiApplication::primaryScreen()->grabWindow(0).save(shots
            + (i == 0 ? QStringLiteral("/tray_notification_en.png") : QStringLiteral("/tray_notification_ar.png"))));
    }
    // Clicking it shows the window.
    emit tray->messageClicked();
    QVERIFY(_window.isVisible());
    QVERIFY(!service.windowOutOfSight());
    service.setNotice(QString());
    QCOMPARE(tray->toolTip(), QStringLiteral("Flurbeam - Ready to share"));
}

void TestTrayMenu::cleanupTestCase()
{
    _trayer.terminate();
    _trayer.waitForFinished(3000);
}

FLURBEAM_XVFB_TEST_MAIN_NEEDING(TestTrayMenu, "trayer")
#include "test_tray_menu.moc"
