#include "engine/program_ending.h"

#include <atomic>

namespace flurbeam {

namespace {
// Lock-free, so that a signal handler may set it.
std::atomic<bool> g_programEnding { false };
static_assert(std::atomic<bool>::is_always_lock_free);
} // namespace

void markProgramEnding() noexcept
{
    g_programEnding.store(true, std::memory_order_relaxed);
}

bool programEnding() noexcept
{
    return g_programEnding.load(std::memory_order_relaxed);
}

} // namespace flurbeam
