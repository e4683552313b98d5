#pragma once

// The narrow view of the desktop that the air-grab bridge uses: which monitor
// the user is working on and a copy of its pixels.

#include <QByteArray>
#include <QRect>
#include <QString>

#include <memory>
#include <optional>

class QWindow;

namespace flurbeam::platform {

// One copy of a monitor: width x height pixels, rows from the top, four bytes
// a pixel in the order blue, green, red and one byte that carries no colour.
struct ScreenPixels {
    int width = 0;
    int height = 0;
    QByteArray bytes;
};

// The pixels, or the failed step's message.
struct ScreenCaptureResult {
    std::optional<ScreenPixels> pixels;
    QString error;
};

class ScreenCapture {
public:
    virtual ~ScreenCapture() = default;
    // The whole monitor (not its work area) nearest the active window, or the
    // owner window when no window is active, in the desktop's pixel
    // coordinates; (0, 0, primary width, primary height) when nothing can be
    // known.
    virtual QRect activeMonitorRect() = 0;
    // Everything shown inside rect, other applications' windows included.
    virtual ScreenCaptureResult capture(const QRect& rect) = 0;

    // X11 when the application runs on it, otherwise a capture that fails
    // with kUnavailableMessage (a Wayland session offers no such copy).
    static std::unique_ptr<ScreenCapture> createDefault(QWindow* owner);
};

inline const QString kCaptureUnavailableMessage = QStringLiteral("Screen capture is not available on this desktop");

// Where nothing can copy the screen: monitors from Qt, every capture fails.
class UnavailableScreenCapture : public ScreenCapture {
public:
    QRect activeMonitorRect() override;
    ScreenCaptureResult capture(const QRect& rect) override;
};

} // namespace flurbeam::platform
