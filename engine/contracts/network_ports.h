#pragma once

// The ports every end of the system agrees on: the peers on the network, the
// application module and the runner.
#include <QtGlobal>

namespace flurbeam {

// UDP discovery datagrams (broadcast and multicast).
inline constexpr quint16 kDiscoveryPort = 53317;
// The peer HTTP API; also the default "port" wherever a peer record or a
// channel argument leaves it out.
inline constexpr quint16 kHttpPort = 53318;

} // namespace flurbeam
