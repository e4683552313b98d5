#pragma once

// The desktop_air_grab channel between the application module and the
// runner's air-grab bridge: its name, methods, events and argument keys.
// Both ends and the test drivers spell the wire through these names only.
#include <QLatin1String>

namespace flurbeam::air_grab {

inline constexpr QLatin1String kChannel("com.orbalindrexia.flurbeam/desktop_air_grab");

} // namespace flurbeam::air_grab
