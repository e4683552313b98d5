// The runner's process entry: makes the host window, which loads the
// application module from the "data" folder beside the executable, and runs
// the event loop until the window is destroyed.
#include "app/config/constants.h"
#include "engine/engine_project.h"
#include "host_window.h"
#include "runner_arguments.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

#ifdef Q_OS_WIN
#include <windows.h>

#include <io.h>
#include <objbase.h>

#include <iostream>
#endif

namespace {

#ifdef Q_OS_WIN
// A GUI program has no console: use the parent's, or a new one under a debugger.
void attachConsole()
{
    if (AttachConsole(ATTACH_PARENT_PROCESS) || !IsDebuggerPresent())
        return;
    if (!AllocConsole())
        return;
    FILE* unused = nullptr;
    if (freopen_s(&unused, "CONOUT$", "w", stdout) != 0)
        _dup2(_fileno(stdout), 1);
    if (freopen_s(&unused, "CONOUT$", "w", stderr) != 0)
        _dup2(_fileno(stdout), 2);
    std::ios::sync_with_stdio();
}
#endif

// Until the window exists, a fatal error of Qt (no display, no platform
// plugin) ends the start with exit code 1 and says why, instead of aborting.
QtMessageHandler gPreviousMessageHandler = nullptr;

void startupMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "flurbeam: cannot create the window: %s\n", qUtf8Printable(message));
        std::fflush(stderr);
        std::_Exit(1);
    }
    if (gPreviousMessageHandler)
        gPreviousMessageHandler(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qUtf8Printable(message));
}

} // namespace

int main(int argc, char** argv)
{
#ifdef Q_OS_WIN
    attachConsole();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
#endif
    // Taken before Qt sees the command line: every argument belongs to the
    // application module, and Qt would remove the ones it knows (-reverse...).
    const QStringList arguments = flurbeam::EntrypointArguments(argc, argv);

    // Qt Quick sizes its texture atlas after the window, 1024 x 1024 (4 MB)
    // here; the screens' icons and small pictures need far less, and what
    // does not fit gets a texture of its own.
    for (const char* side : { "QSG_ATLAS_WIDTH", "QSG_ATLAS_HEIGHT" })
        if (!qEnvironmentVariableIsSet(side))
            qputenv(side, "512");

    gPreviousMessageHandler = qInstallMessageHandler(startupMessageHandler);
    int qtArgc = argc > 0 ? 1 : 0;
    QApplication qtApp(qtArgc, argv); // the tray menu needs QApplication
    // The window's destruction ends the loop, not the last window closing.
    qtApp.setQuitOnLastWindowClosed(false);

    const auto project = flurbeam::EngineProject::fromDataFolder(QCoreApplication::applicationDirPath(), arguments);
    int exitCode = 0;
    {
        flurbeam::HostWindow window(project);
        if (!window.Create(flurbeam::kWindowTitle, QPoint(100, 100), QSize(1000, 680))) {
            exitCode = 1;
        } else {
            qInstallMessageHandler(gPreviousMessageHandler);
            window.SetQuitWhenClosed(true);
            exitCode = qtApp.exec();
        }
    }
#ifdef Q_OS_WIN
    CoUninitialize();
#endif
    return exitCode;
}
