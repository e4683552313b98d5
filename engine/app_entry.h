#pragma once

// The one C entry point of the application module (data/app.so). The runner
// resolves it by name after loading the module and calls it once on the
// platform thread, after the host window and its view exist.

class QQmlEngine;
class QQuickWindow;

namespace flurbeam {
class BinaryMessenger;
}

extern "C" {

struct FlurbeamAppContext {
    int argc; // entry-point arguments, UTF-8, without the program name
    const char* const* argv;
    flurbeam::BinaryMessenger* messenger; // the module's end of the messenger
    QQmlEngine* qmlEngine; // the engine of the host view
    QQuickWindow* window; // the host view; the module loads its root into it.
                          // Its destruction (QWindow::destroy(), or a close
                          // nobody refuses) ends the runner's event loop.
    const char* assetsPath; // data/flurbeam_assets
};

// Returns 0 when the module has started; anything else makes the runner exit 1.
typedef int (*FlurbeamAppEntry)(const FlurbeamAppContext* context);

#define FLURBEAM_APP_ENTRY_SYMBOL "flurbeam_app_main"

// Optional: a later start of the program with the same settings folder handed
// its command line (UTF-8, without the program name) over to this running
// one; workingFolder is that start's, against which its relative paths are
// meant. Called on the platform thread, only after the entry point returned 0.
typedef void (*FlurbeamAppHandOver)(int argc, const char* const* argv, const char* workingFolder);

#define FLURBEAM_APP_HANDOVER_SYMBOL "flurbeam_app_hand_over"
}
