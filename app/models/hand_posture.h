/*
 * Names the postures a hand frame can be classified into.
 */
#pragma once

namespace flurbeam {

enum class HandPosture { none, open, fist, transition };

} // namespace flurbeam
