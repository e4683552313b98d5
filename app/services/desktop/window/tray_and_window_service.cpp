#include "services/desktop/window/tray_and_window_service.h"
#include "engine/logger.h"

#include "config/constants.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QQuickWindow>
#include <QScreen>

#include <cstdio>

namespace flurbeam {

namespace {
constexpr int kTrayLookIntervalMs = 1000;
constexpr int kTrayLooks = 60;

void logLine(const char* what, const QString& error)
{
    Logger("TrayAndWindowService")(QLatin1String(what) + QLatin1String(": ") + error);
}

// Stands in for the icon file when the asset folder lacks it.
QIcon fallbackIcon()
{
    QPixmap pm(64, 64);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor::fromRgba(0xFF1A1917), 4));
    p.setBrush(QColor::fromRgba(0xFF2B50EC));
    p.drawEllipse(QRectF(4, 4, 56, 56));
    p.setPen(QPen(Qt::white, 5, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(QRectF(18, 18, 28, 28), 30 * 16, 120 * 16);
    p.drawArc(QRectF(18, 18, 28, 28), 210 * 16, 120 * 16);
    p.setBrush(Qt::white);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(32, 32), 5, 5);
    return QIcon(pm);
}
} // namespace

TrayAndWindowService& TrayAndWindowService::instance()
{
    static TrayAndWindowService* service = new TrayAndWindowService; // lives until the process ends
    return *service;
}

void TrayAndWindowService::init(QQuickWindow* window, bool startHidden, const QString& assetsPath)
{
    if (_initialized)
        return;
    _initialized = true;
    _startHidden = startHidden;
    if (!window) {
        logLine("Initialization error", QStringLiteral("there is no window"));
        return;
    }
    _window = window;
    window->installEventFilter(this);
    if (!_logonEntry)
        _logonEntry.emplace(
            kProductName, QCoreApplication::applicationFilePath(), QStringList { QStringLiteral("--autostart") });
    _placeWindow();
    _assetsPath = assetsPath;
    _setupTray(assetsPath);
    // Hiding into a tray that is not there would leave a process nobody can
    // reach or end: without a tray the close button closes.
    _preventClose = _tray != nullptr;
    // Without a tray the window is the only way in, so it is shown even in a
    // start at log-on.
    if (startHidden && _tray) {
        window->hide();
    } else {
        if (startHidden)
            logLine("Initialization error", QStringLiteral("no system tray: showing the window"));
        showWindow();
    }
    if (!_tray && qobject_cast<QApplication*>(QCoreApplication::instance())) {
        _trayLookout.setInterval(kTrayLookIntervalMs);
        connect(&_trayLookout, &QTimer::timeout, this, [this] { _lookForLateTray(); });
        _trayLookout.start();
    }
}

void TrayAndWindowService::_lookForLateTray()
{
    if (_tray || !_window || ++_trayLooks > kTrayLooks) {
        _trayLookout.stop();
        return;
    }
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    _trayLookout.stop();
    _setupTray(_assetsPath);
    if (!_tray)
        return;
    Logger("TrayAndWindowService")(QStringLiteral("a tray host came up: moving into the tray"));
    _preventClose = true;
    // A start at log-on goes where it would have gone had the tray been there.
    if (_startHidden)
        _window->hide();
}

void TrayAndWindowService::_placeWindow()
{
    QQuickWindow* w = _window;
    w->setWindowStates(Qt::WindowNoState); // leaves full screen, maximised and minimised
    w->resize(1000, 680);
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QRect area = screen->availableGeometry();
        w->setPosition(area.x() + (area.width() - 1000) / 2, area.y() + (area.height() - 680) / 2);
    }
    w->setMinimumSize(QSize(720, 520));
#ifdef Q_OS_WIN
    w->setColor(Qt::transparent);
#endif
    // Elsewhere the clear colour stays opaque: an X11 window with an alpha
    // background shows black where no compositor runs, and the root view
    // paints the whole window anyway.
    w->setFlag(Qt::Tool, false); // shown in the taskbar
    w->setTitle(kWindowTitle);
}

void TrayAndWindowService::_setupTray(const QString& assetsPath)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        logLine("Tray setup error", QStringLiteral("the tray needs a QApplication"));
        return;
    }
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        logLine("Tray setup error", QStringLiteral("no system tray is available"));
        return;
    }
    const QString iconPath = assetsPath + QStringLiteral("/assets/icon/app_icon.ico");
    QIcon icon(iconPath);
    if (!QFileInfo::exists(iconPath) || icon.isNull())
        icon = fallbackIcon();
    _tray = std::make_unique<QSystemTrayIcon>(icon);
    _tray->setToolTip(toolTip());
    connect(_tray.get(), &QSystemTrayIcon::messageClicked, this, [this] { showWindow(); });
    connect(_tray.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            onTrayIconMouseDown();
        else if (reason == QSystemTrayIcon::Context)
            onTrayIconRightMouseDown();
    });
    updateContextMenu();
    _tray->show();
}

void TrayAndWindowService::updateContextMenu()
{
    if (!_tray)
        return;
    auto menu = std::make_unique<QMenu>();
    const auto add = [&](const QString& key, const QString& label, std::optional<bool> checked) {
        // "&" marks a mnemonic in a menu; the labels show theirs as written.
        QAction* a = menu->addAction(QString(label).replace(QLatin1Char('&'), QLatin1String("&&")));
        a->setData(key);
        if (checked) {
            a->setCheckable(true);
            a->setChecked(*checked);
        }
        connect(a, &QAction::triggered, this, [this, key] { onTrayMenuItemClick(key); });
    };
    add(QStringLiteral("open_app"), QStringLiteral("Open Flurbeam"), std::nullopt);
    add(QStringLiteral("toggle_view_and_grab"), QStringLiteral("View & Grab Outside App"), _viewAndGrabChecked);
    menu->addSeparator()->setEnabled(false);
    add(QStringLiteral("toggle_autostart"), QStringLiteral("Launch on Windows Startup"), isAutostartEnabled());
    menu->addSeparator()->setEnabled(false);
    add(QStringLiteral("exit_app"), QStringLiteral("Exit Flurbeam"), std::nullopt);
    _tray->setContextMenu(menu.get());
    // The old menu may be the one whose entry is running this.
    if (_menu)
        _menu.release()->deleteLater();
    _menu = std::move(menu);
}

void TrayAndWindowService::showWindow()
{
    if (!_window)
        return;
    // Out of the tray, and back from the taskbar when minimised.
    if (_window->windowStates() & Qt::WindowMinimized)
        _window->setWindowStates(_window->windowStates() & ~Qt::WindowMinimized);
    _window->show();
    _window->raise();
    _window->requestActivate();
}

void TrayAndWindowService::setViewAndGrabActive(bool active)
{
    if (active == _viewAndGrabChecked)
        return;
    _viewAndGrabChecked = active;
    _applyToolTip();
    updateContextMenu();
}

QString TrayAndWindowService::toolTip() const
{
    const QString base = _viewAndGrabChecked ? kTooltipViewAndGrab : kTooltipReady;
    return _notice.isEmpty() ? base : base + QLatin1Char('\n') + _notice;
}

void TrayAndWindowService::_applyToolTip()
{
    if (_tray)
        _tray->setToolTip(toolTip());
}

void TrayAndWindowService::setNotice(const QString& text)
{
    if (text == _notice)
        return;
    _notice = text;
    _applyToolTip();
}

bool TrayAndWindowService::notify(const QString& title, const QString& message)
{
    if (!_tray || !QSystemTrayIcon::supportsMessages()) {
        logLine("Notification not shown", _tray ? QStringLiteral("the desktop shows none") : QStringLiteral("no tray"));
        return false;
    }
    _tray->showMessage(title, message, QSystemTrayIcon::Warning);
    _lastNotification = { title, message };
    return true;
}

bool TrayAndWindowService::windowOutOfSight() const
{
    return _window && (!_window->isVisible() || _window->visibility() == QWindow::Minimized);
}

bool TrayAndWindowService::isAutostartEnabled()
{
    if (!_logonEntry)
        return false;
    QString error;
    const bool enabled = _logonEntry->isEnabled(&error);
    if (!error.isEmpty())
        logLine("isAutostartEnabled error", error);
    return enabled;
}

bool TrayAndWindowService::setAutostart(bool enable)
{
    if (!_logonEntry) {
        logLine("setAutostart error", QStringLiteral("not initialised"));
        return false;
    }
    QString error;
    if (!(enable ? _logonEntry->enable(&error) : _logonEntry->disable(&error))) {
        logLine("setAutostart error", error);
        return false;
    }
    updateContextMenu();
    return true;
}

void TrayAndWindowService::exitApp()
{
    _trayLookout.stop();
    _preventClose = false;
    if (_tray) {
        disconnect(_tray.get(), nullptr, this, nullptr);
        _tray->hide();
        _tray.reset();
    }
    if (!_window) {
        QCoreApplication::exit(0);
        return;
    }
    _window->removeEventFilter(this);
    // Destroying the window ends the runner's loop.
    _window->destroy();
}

void TrayAndWindowService::onTrayIconMouseDown()
{
    if (!_window)
        return;
    if (_window->isVisible())
        _window->hide();
    else
        showWindow();
}

void TrayAndWindowService::onTrayIconRightMouseDown()
{
    // The tray opens the context menu itself.
}

void TrayAndWindowService::onTrayMenuItemClick(const QString& key)
{
    if (key == QLatin1String("open_app")) {
        showWindow();
    } else if (key == QLatin1String("toggle_view_and_grab")) {
        // The check mark follows only when the gesture service reports the new
        // state; the rebuild undoes the menu's own toggle of it.
        if (onViewAndGrabToggle)
            onViewAndGrabToggle(!_viewAndGrabChecked);
        updateContextMenu();
    } else if (key == QLatin1String("toggle_autostart")) {
        if (!setAutostart(!isAutostartEnabled()))
            updateContextMenu(); // the check mark shows the entry as it is
    } else if (key == QLatin1String("exit_app")) {
        exitApp();
    }
}

void TrayAndWindowService::onWindowClose()
{
    if (_preventClose && _window)
        _window->hide();
}

bool TrayAndWindowService::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _window && event->type() == QEvent::Close && _preventClose) {
        event->ignore();
        onWindowClose();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace flurbeam
