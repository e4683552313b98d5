// The runner's process entry: makes the host window, which loads the
// application module from the "data" folder beside the executable, and runs
// the event loop until the window is destroyed.
#include "app/config/constants.h"
#include "engine/engine_project.h"
#include "engine/logger.h"
#include "engine/program_ending.h"
#include "host_window.h"
#include "runner_arguments.h"
#include "single_instance.h"

#include <QApplication>
#include <QDir>
#include <QSocketNotifier>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>

#ifndef Q_OS_WIN
#include <sys/socket.h>
#include <unistd.h>
#endif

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

#ifndef Q_OS_WIN
// SIGTERM (log-out), SIGINT (Ctrl+C) and SIGHUP (the terminal closed) end the
// program as the tray's exit does. The handler only wakes the event loop
// through this socket pair; the loop then destroys the window.
int gSignalSockets[2] = { -1, -1 };
std::atomic_flag gEnding = ATOMIC_FLAG_INIT;

void onEndSignal(int signal)
{
    // A second one while the first is being served ends the process at once.
    if (gEnding.test_and_set()) {
        ::signal(signal, SIG_DFL);
        ::raise(signal);
        return;
    }
    // Walks of large folders stop now, not once the loop has got to the end.
    flurbeam::markProgramEnding();
    const char byte = char(signal);
    [[maybe_unused]] const ssize_t written = ::write(gSignalSockets[1], &byte, 1);
}

// The notifier lives no longer than the window it ends.
std::unique_ptr<QSocketNotifier> endOnSignals(flurbeam::HostWindow& window)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gSignalSockets) != 0) {
        std::perror("flurbeam: cannot watch for end signals");
        return nullptr;
    }
    auto notifier = std::make_unique<QSocketNotifier>(gSignalSockets[0], QSocketNotifier::Read);
    QSocketNotifier* watch = notifier.get();
    QObject::connect(watch, &QSocketNotifier::activated, watch, [watch, &window] {
        char signal = 0;
        if (::read(gSignalSockets[0], &signal, 1) != 1)
            return;
        watch->setEnabled(false);
        static const flurbeam::Logger log("Runner");
        log(QStringLiteral("Signal %1: exiting").arg(int(signal)));
        // The way the tray's exit goes: the window's destruction ends the loop.
        if (QQuickWindow* handle = window.GetHandle())
            handle->destroy();
        else
            QCoreApplication::exit(0);
    });
    struct sigaction action = {};
    action.sa_handler = onEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : { SIGTERM, SIGINT, SIGHUP })
        ::sigaction(signal, &action, nullptr);
    return notifier;
}
#endif

} // namespace

int main(int argc, char** argv)
{
#ifdef Q_OS_WIN
    attachConsole();
#endif
    // Taken before Qt sees the command line: every argument belongs to the
    // application module, and Qt would remove the ones it knows (-reverse...).
    const QStringList arguments = flurbeam::EntrypointArguments(argc, argv);
    // Before anything starts: no display is needed to read the help.
    if (flurbeam::wantsUsage(arguments)) {
        std::fputs(flurbeam::usageText().toLocal8Bit().constData(), stdout);
        std::fflush(stdout);
        return 0;
    }
    // One program per settings folder: a later start hands its command line
    // to the one running and ends, before it makes a window or a tray icon.
    flurbeam::SingleInstance instance(flurbeam::SingleInstance::settingsFolder());
    // A working folder that is gone has no path: relative names then name nothing.
    const QString workingFolder = QDir::currentPath();
    switch (
        instance.claimOrHandOver(arguments, QDir::isAbsolutePath(workingFolder) ? workingFolder : QDir::rootPath())) {
    case flurbeam::SingleInstance::Start::handedOver:
        return 0;
    case flurbeam::SingleInstance::Start::failed:
        std::fprintf(stderr, "flurbeam: %s\n", qUtf8Printable(instance.error()));
        return 1;
    case flurbeam::SingleInstance::Start::first:
        break;
    }
#ifdef Q_OS_WIN
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
#endif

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
    // Listening from here on, a later start waits for the loop to take it.
    instance.listen();

    const auto project = flurbeam::EngineProject::fromDataFolder(QCoreApplication::applicationDirPath(), arguments);
    int exitCode = 0;
    {
        flurbeam::HostWindow window(project);
        instance.onHandOver = [&window](const flurbeam::HandOver& handOver) {
            return window.HandOver(handOver.arguments, handOver.workingFolder);
        };
#ifndef Q_OS_WIN
        // Before the window exists: a signal during the start waits for the loop.
        const auto signalWatch = endOnSignals(window);
#endif
        if (!window.Create(flurbeam::kWindowTitle, QPoint(100, 100), QSize(1000, 680))) {
            exitCode = 1;
        } else {
            qInstallMessageHandler(gPreviousMessageHandler);
            window.SetQuitWhenClosed(true);
            exitCode = qtApp.exec();
#ifndef Q_OS_WIN
            // Nothing serves a signal from here on: one ends the process at once.
            gEnding.test_and_set();
#endif
        }
        instance.onHandOver = nullptr;
    }
#ifdef Q_OS_WIN
    CoUninitialize();
#endif
    return exitCode;
}
