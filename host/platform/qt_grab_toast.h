#pragma once

#include "grab_toast.h"

#include <QFont>
#include <QPointer>
#include <QWidget>

namespace flurbeam::platform {

// The toast window: borderless, top-most, never focused, 44 px high, in the
// theme's blue with rounded corners, gone after kLifetimeMs.
class GrabToastWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 44;
    static constexpr int kMinWidth = 280;
    static constexpr int kPadding = 48; // left and right together
    static constexpr int kTopOffset = 28; // below the monitor's top
    static constexpr int kCornerEllipse = 22;
    static constexpr int kLifetimeMs = 2600;
    static constexpr int kOpacity = 240; // of 255

    GrabToastWindow(const QString& text, const QFont& font);

    // textWidth + padding, clamped to kMinWidth .. max(kMinWidth, monitor - 48).
    static int widthFor(int textWidth, int monitorWidth);
    static QFont toastFont();
    QString text() const { return _text; }
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _text;
};

class QtGrabToast : public GrabToast {
public:
    QtGrabToast() = default;
    ~QtGrabToast() override;
    QtGrabToast(const QtGrabToast&) = delete;
    QtGrabToast& operator=(const QtGrabToast&) = delete;

    void show(const QString& text, const QRect& monitor) override;
    void beep() override;

    // The toast shown now, or null.
    GrabToastWindow* window() const { return _window; }

private:
    QPointer<GrabToastWindow> _window;
};

} // namespace flurbeam::platform
