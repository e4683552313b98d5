#pragma once

#include <QString>

namespace flurbeam {

inline constexpr quint16 kDiscoveryPort = 53317;
inline constexpr quint16 kHttpPort = 53318;
inline const QString kProtocolTag = QStringLiteral("flurbeam-v1");
inline const QString kServiceId = QStringLiteral("com.orbalindrexia.flurbeam");
inline const QString kProductName = QStringLiteral("Flurbeam");
inline const QString kWindowTitle = QStringLiteral("Flurbeam - Fast Nearby File Share");

} // namespace flurbeam
