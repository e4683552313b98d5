#pragma once

// The short confirmation shown on the user's monitor after an air grab, even
// when the application's own window is hidden.

#include <QRect>
#include <QString>

namespace flurbeam::platform {

class GrabToast {
public:
    virtual ~GrabToast() = default;
    // Replaces any toast still shown; monitor in the desktop's pixels.
    virtual void show(const QString& text, const QRect& monitor) = 0;
    // The desktop's default notification sound.
    virtual void beep() = 0;
};

} // namespace flurbeam::platform
