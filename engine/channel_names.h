#pragma once

#include <QString>

namespace flurbeam {

inline const QString kDirectP2pChannel = QStringLiteral("com.orbalindrexia.flurbeam/direct_p2p");
inline const QString kAirGrabChannel = QStringLiteral("com.orbalindrexia.flurbeam/desktop_air_grab");

} // namespace flurbeam
