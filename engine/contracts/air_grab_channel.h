#pragma once

// The desktop_air_grab channel between the application module and the
// runner's air-grab bridge: its name, methods, events and argument keys.
// Both ends and the test drivers spell the wire through these names only.
#include <QLatin1String>

namespace flurbeam::air_grab {

inline constexpr QLatin1String kChannel("com.orbalindrexia.flurbeam/desktop_air_grab");

// Calls from the module to the runner; the runner sends no events.
namespace method {
// No arguments. Answers the map of key::kWidth, key::kHeight and key::kBytes
// (width x height x 4 bytes, rows from the top, blue, green, red, unused), or
// the error kCaptureFailed with the failed step as its message.
inline constexpr QLatin1String kCaptureActiveScreen("captureActiveScreen");
// Optional key::kMessage (text). Plays the desktop's sound, shows the toast,
// answers true.
inline constexpr QLatin1String kShowGrabFeedback("showGrabFeedback");
} // namespace method

namespace key {
inline constexpr QLatin1String kWidth("width");
inline constexpr QLatin1String kHeight("height");
inline constexpr QLatin1String kBytes("bytes");
inline constexpr QLatin1String kMessage("message");
} // namespace key

inline constexpr QLatin1String kCaptureFailed("CAPTURE_FAILED");
// The toast's text when the call gives none.
inline constexpr QLatin1String kDefaultGrabMessage("Grabbed! Open your hand at your paired device to drop.");

} // namespace flurbeam::air_grab
