#pragma once

#include "services/desktop/launch_at_logon_entry.h"

#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class QMenu;
class QQuickWindow;

namespace flurbeam {

// Makes the application a tray application: window size, place and title,
// close-to-tray, the tray icon with its menu, and the launch-at-log-on entry.
// One instance for the process.
class TrayAndWindowService : public QObject {
    Q_OBJECT
public:
    static inline const QString kTooltipReady = QStringLiteral("Flurbeam - Ready to share");
    static inline const QString kTooltipViewAndGrab = QStringLiteral("Flurbeam - View & Grab Active");

    static TrayAndWindowService& instance();

    // assetsPath: the runner's asset folder (data/flurbeam_assets).
    void init(QQuickWindow* window, bool startHidden, const QString& assetsPath);
    void showWindow();
    void setViewAndGrabActive(bool active);
    bool isAutostartEnabled();
    bool setAutostart(bool enable);
    void exitApp();
    void updateContextMenu();
    void onTrayIconMouseDown();
    void onTrayIconRightMouseDown();
    void onTrayMenuItemClick(const QString& key);
    void onWindowClose();

    // Something the user has not seen yet (a send that failed out of sight):
    // the icon's tooltip says it under its own line until it is cleared with
    // an empty text.
    void setNotice(const QString& text);
    QString notice() const { return _notice; }
    // What the icon's tooltip says (kept without a tray host too).
    QString toolTip() const;
    // A notification where the desktop shows them (clicking it shows the
    // window); false where there is none.
    bool notify(const QString& title, const QString& message);
    // The last notification shown: title and message; empty: none yet.
    QStringList lastNotification() const { return _lastNotification; }
    // The window is hidden or minimised: the user cannot see it.
    bool windowOutOfSight() const;

    bool initialized() const { return _initialized; }
    bool startHidden() const { return _startHidden; }
    bool viewAndGrabChecked() const { return _viewAndGrabChecked; }
    // Filled by the home screen; called with the wanted state.
    std::function<void(bool)> onViewAndGrabToggle;

    // The tray icon and its menu, when a tray host runs.
    QSystemTrayIcon* trayIcon() const { return _tray.get(); }
    QMenu* contextMenu() const { return _menu.get(); }
    // The log-on entry; tests point it at a temporary configuration folder.
    void setLaunchAtLogonEntry(const LaunchAtLogonEntry& entry) { _logonEntry = entry; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TrayAndWindowService() = default;
    void _setupTray(const QString& assetsPath);
    void _placeWindow();
    void _lookForLateTray();
    void _applyToolTip();

    bool _initialized = false;
    bool _startHidden = false;
    bool _viewAndGrabChecked = false;
    bool _preventClose = false;
    QString _notice;
    QStringList _lastNotification;
    QPointer<QQuickWindow> _window;
    std::unique_ptr<QSystemTrayIcon> _tray;
    std::unique_ptr<QMenu> _menu;
    std::optional<LaunchAtLogonEntry> _logonEntry;
    // At log-on the panel often comes up after the program: its tray is
    // looked for again, once a second for the first minute.
    QString _assetsPath;
    QTimer _trayLookout;
    int _trayLooks = 0;
};

} // namespace flurbeam
