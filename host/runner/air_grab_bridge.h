#pragma once

#include "engine/contracts/air_grab_channel.h"
#include "engine/method_channel.h"
#include "host/platform/grab_toast.h"
#include "host/platform/screen_capture.h"

#include <QObject>
#include <QPointer>
#include <QRect>

#include <memory>

namespace flurbeam {
class BinaryMessenger;

// The runner's side of the desktop_air_grab channel: a copy of the monitor
// the user works on ("captureActiveScreen") and the grab toast with its
// sound ("showGrabFeedback"). Platform thread only.
class AirGrabBridge {
public:
    static inline const QString kDefaultToastText = air_grab::kDefaultGrabMessage;

    // The desktop's own capture and toast.
    AirGrabBridge(BinaryMessenger* messenger, QObject* window);
    AirGrabBridge(BinaryMessenger* messenger, QObject* window, std::unique_ptr<platform::ScreenCapture> capture,
        std::unique_ptr<platform::GrabToast> toast);
    ~AirGrabBridge(); // takes the toast down
    AirGrabBridge(const AirGrabBridge&) = delete;
    AirGrabBridge& operator=(const AirGrabBridge&) = delete;

    void HandleMethodCall(const MethodCall& call, const MethodResponder& responder);
    QRect ActiveMonitorRect();
    void CaptureActiveScreen(const MethodResponder& responder);
    void ShowGrabToast(const QString& text);

    platform::GrabToast* toast() const { return _toast.get(); }

private:
    QPointer<QObject> _window;
    std::unique_ptr<platform::ScreenCapture> _capture;
    std::unique_ptr<platform::GrabToast> _toast;
    std::unique_ptr<MethodChannel> _channel;
};

} // namespace flurbeam
