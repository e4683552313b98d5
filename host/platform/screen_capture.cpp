#include "screen_capture.h"

#include "x11_screen_capture.h"

#include <QGuiApplication>
#include <QScreen>

namespace flurbeam::platform {

std::unique_ptr<ScreenCapture> ScreenCapture::createDefault(QWindow* owner)
{
    // Only an X server hands out other applications' pixels; under Wayland
    // (and XWayland, which sees only its own clients) there is no such copy.
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>(); x11 && x11->connection())
            return std::make_unique<X11ScreenCapture>(x11->connection(), owner);
    }
    return std::make_unique<UnavailableScreenCapture>();
}

QRect UnavailableScreenCapture::activeMonitorRect()
{
    const QScreen* primary = QGuiApplication::primaryScreen();
    return primary ? primary->geometry() : QRect();
}

ScreenCaptureResult UnavailableScreenCapture::capture(const QRect&)
{
    return { std::nullopt, kCaptureUnavailableMessage };
}

} // namespace flurbeam::platform
