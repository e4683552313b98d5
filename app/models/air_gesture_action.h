#pragma once

namespace flurbeam {

enum class AirGestureAction { grab, release };

} // namespace flurbeam
