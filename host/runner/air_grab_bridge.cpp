/*
 * Serves the air-grab method channel on the platform thread. One call returns the pixels of the
 * active monitor from a ScreenCapture; the other beeps and shows a toast on that monitor through a
 * GrabToast. Capture and toast are injected, and the code checks for either being null; the short
 * constructor builds the desktop ones.
 */
#include "air_grab_bridge.h"

#include "engine/binary_messenger.h"
#include "host/platform/qt_grab_toast.h"

#include <QWindow>

namespace flurbeam {

// qobject_cast gives the capture a null window when the object is not a QWindow.
AirGrabBridge::AirGrabBridge(BinaryMessenger* messenger, QObject* window)
    : AirGrabBridge(messenger, window, platform::ScreenCapture::createDefault(qobject_cast<QWindow*>(window)),
        std::make_unique<platform::QtGrabToast>())
{
}

AirGrabBridge::AirGrabBridge(BinaryMessenger* messenger, QObject* window,
    std::unique_ptr<platform::ScreenCapture> capture, std::unique_ptr<platform::GrabToast> toast)
    : _window(window)
    , _capture(std::move(capture))
    , _toast(std::move(toast))
    , _channel(std::make_unique<MethodChannel>(messenger, air_grab::kChannel))
{
    _channel->setMethodCallHandler(
        [this](const MethodCall& call, const MethodResponder& responder) { HandleMethodCall(call, responder); });
}

AirGrabBridge::~AirGrabBridge()
{
    // The toast goes first; a feedback call arriving later sees a null toast and skips it.
    _toast.reset();
    _channel->setMethodCallHandler({});
    _channel.reset();
}

void AirGrabBridge::HandleMethodCall(const MethodCall& call, const MethodResponder& responder)
{
    if (call.method == air_grab::method::kCaptureActiveScreen) {
        CaptureActiveScreen(responder);
        return;
    }
    if (call.method == air_grab::method::kShowGrabFeedback) {
        QString text = kDefaultToastText;
        // A missing, non-string or empty message keeps the default text.
        if (call.arguments.typeId() == QMetaType::QVariantMap) {
            const QVariant message = call.arguments.toMap().value(air_grab::key::kMessage);
            if (message.typeId() == QMetaType::QString && !message.toString().isEmpty())
                text = message.toString();
        }
        if (_toast)
            _toast->beep();
        ShowGrabToast(text);
        // The reply is true even when there is no toast.
        responder.success(true);
        return;
    }
    responder.notImplemented();
}

QRect AirGrabBridge::ActiveMonitorRect()
{
    return _capture ? _capture->activeMonitorRect() : QRect();
}

void AirGrabBridge::CaptureActiveScreen(const MethodResponder& responder)
{
    const QRect monitor = ActiveMonitorRect();
    // A null capture gives an empty rect, so this check also keeps the capture call below from
    // running without a capture.
    if (monitor.width() <= 0 || monitor.height() <= 0) {
        responder.error(air_grab::kCaptureFailed, QStringLiteral("Invalid monitor bounds"));
        return;
    }
    platform::ScreenCaptureResult result = _capture->capture(monitor);
    if (!result.pixels) {
        responder.error(air_grab::kCaptureFailed, result.error);
        return;
    }
    // The pixel bytes are moved into the reply rather than copied.
    responder.success(QVariantMap {
        { air_grab::key::kWidth, qint32(result.pixels->width) },
        { air_grab::key::kHeight, qint32(result.pixels->height) },
        { air_grab::key::kBytes, std::move(result.pixels->bytes) },
    });
}

void AirGrabBridge::ShowGrabToast(const QString& text)
{
    if (_toast)
        _toast->show(text, ActiveMonitorRect());
}

} // namespace flurbeam
