#pragma once

#include <QObject>
#include <QPointer>

namespace flurbeam {
class BinaryMessenger;

// The runner's side of the desktop_air_grab channel (screen capture and the
// grab toast). Constructed by the host window from (messenger, window); its
// destructor destroys the toast.
class AirGrabBridge {
public:
    AirGrabBridge(BinaryMessenger* messenger, QObject* window);
    ~AirGrabBridge();
    AirGrabBridge(const AirGrabBridge&) = delete;
    AirGrabBridge& operator=(const AirGrabBridge&) = delete;

private:
    BinaryMessenger* _messenger;
    QPointer<QObject> _window;
};

} // namespace flurbeam
