#pragma once

// The two channels' names as QStrings. The full contract of each channel
// (methods, events, argument keys) is in engine/contracts/.
#include "engine/contracts/air_grab_channel.h"
#include "engine/contracts/direct_p2p_channel.h"

#include <QString>

namespace flurbeam {

inline const QString kDirectP2pChannel = direct_p2p::kChannel;
inline const QString kAirGrabChannel = air_grab::kChannel;

} // namespace flurbeam
