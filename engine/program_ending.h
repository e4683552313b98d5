#pragma once

// The program has been told to end (an end signal, the tray's exit). Work off
// the event loop checks this to stop at once, without waiting for the loop to
// get to the end: the loop may be busy for a while before it does.
namespace flurbeam {

// Safe to call from a signal handler.
void markProgramEnding() noexcept;
bool programEnding() noexcept;

} // namespace flurbeam
