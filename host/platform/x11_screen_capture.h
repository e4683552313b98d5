#pragma once

#include "screen_capture.h"

#include <QList>
#include <QPointer>
#include <QWindow>

#include <xcb/xcb.h>

namespace flurbeam::platform {

// The X server's view: the window manager's active window (_NET_ACTIVE_WINDOW),
// the monitors from Xinerama (which RandR servers also answer), the pixels by
// GetImage on the root window, so every application's windows are in them.
class X11ScreenCapture : public ScreenCapture {
public:
    // The connection stays the caller's (Qt's own, usually).
    X11ScreenCapture(xcb_connection_t* connection, QWindow* owner);

    QRect activeMonitorRect() override;
    ScreenCaptureResult capture(const QRect& rect) override;

    QList<QRect> monitors();
    // The frame-independent place of a window on the root, or empty.
    QRect windowRect(xcb_window_t window);
    xcb_window_t activeWindow();

    // The monitor sharing most area with window, else the closest one.
    static QRect nearestMonitor(const QList<QRect>& monitors, const QRect& window);

private:
    xcb_connection_t* _c;
    xcb_screen_t* _screen = nullptr;
    QPointer<QWindow> _owner;
};

} // namespace flurbeam::platform
