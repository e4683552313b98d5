#include "direct_p2p_bridge.h"

namespace flurbeam {

// Placeholder until the radio links exist: no handler is registered, so every
// call on the channel is answered not-implemented.
DirectP2pBridge::DirectP2pBridge(BinaryMessenger* messenger, QObject* window) : _messenger(messenger), _window(window) {}

DirectP2pBridge::~DirectP2pBridge() = default;

void DirectP2pBridge::DrainTasks() {}

} // namespace flurbeam
