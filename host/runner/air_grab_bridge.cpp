#include "air_grab_bridge.h"

namespace flurbeam {

// Placeholder until screen capture and the toast exist: no handler is
// registered, so calls on the channel are answered not-implemented.
AirGrabBridge::AirGrabBridge(BinaryMessenger* messenger, QObject* window)
    : _messenger(messenger)
    , _window(window)
{
}

AirGrabBridge::~AirGrabBridge() = default;

} // namespace flurbeam
