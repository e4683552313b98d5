/*
 * String constants for the protocol tag, service identifier, product name and window title; the
 * network ports come from the included contracts header.
 */
#pragma once

#include "engine/contracts/network_ports.h" // kDiscoveryPort, kHttpPort

#include <QString>

namespace flurbeam {

inline const QString kProtocolTag = QStringLiteral("flurbeam-v1");
inline const QString kServiceId = QStringLiteral("com.orbalindrexia.flurbeam");
inline const QString kProductName = QStringLiteral("Flurbeam");
inline const QString kWindowTitle = QStringLiteral("Flurbeam - Fast Nearby File Share");

} // namespace flurbeam
