#pragma once

// X servers and a window manager of a test's own, started before the
// QApplication: Xvfb (or Xephyr nested in one) picks a free display and
// reports it through -displayfd, so tests need no turn on a display number.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <xcb/xcb.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace flurbeam::test {

class XSession {
public:
    ~XSession()
    {
        // The window manager and nested servers first, the outermost last.
        for (auto it = _pids.rbegin(); it != _pids.rend(); ++it) {
            ::kill(*it, SIGTERM);
            int status = 0;
            ::waitpid(*it, &status, 0);
        }
    }

    // Starts an X server (argv without -displayfd) with DISPLAY=parent when
    // given; returns ":N", or empty with a message on stderr.
    QString startServer(const QStringList& argv, const QString& parent = {})
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return {};
        QStringList args = argv;
        args << QStringLiteral("-displayfd") << QString::number(fds[1]);
        const pid_t pid = spawn(args, parent, fds[0]);
        ::close(fds[1]);
        if (pid <= 0) {
            ::close(fds[0]);
            return {};
        }
        _pids.push_back(pid);
        QByteArray number;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!number.contains('\n') && std::chrono::steady_clock::now() < deadline) {
            pollfd p { fds[0], POLLIN, 0 };
            if (::poll(&p, 1, 200) > 0) {
                char buf[32];
                const ssize_t n = ::read(fds[0], buf, sizeof buf);
                if (n <= 0)
                    break;
                number.append(buf, int(n));
            }
        }
        ::close(fds[0]);
        number = number.trimmed();
        if (number.isEmpty()) {
            std::fprintf(stderr, "x session: %s reported no display\n", qPrintable(argv.first()));
            return {};
        }
        return QLatin1Char(':') + QString::fromLatin1(number);
    }

    // Starts a program on display (a window manager) and keeps it to the end.
    bool startClient(const QStringList& argv, const QString& display)
    {
        const pid_t pid = spawn(argv, display, -1);
        if (pid <= 0)
            return false;
        _pids.push_back(pid);
        return true;
    }

    // Waits until a window manager has announced itself on display's root.
    static bool waitForWindowManager(const QString& display, int timeoutMs = 30000)
    {
        xcb_connection_t* c = xcb_connect(qPrintable(display), nullptr);
        if (xcb_connection_has_error(c)) {
            xcb_disconnect(c);
            return false;
        }
        const char name[] = "_NET_SUPPORTING_WM_CHECK";
        xcb_intern_atom_reply_t* atom
            = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t check = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(atom);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        bool found = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!found && std::chrono::steady_clock::now() < deadline) {
            xcb_get_property_reply_t* r
                = xcb_get_property_reply(c, xcb_get_property(c, 0, root, check, XCB_ATOM_WINDOW, 0, 1), nullptr);
            found = r && xcb_get_property_value_length(r) == 4;
            std::free(r);
            if (!found)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // Announced is not yet managing, and a window mapped while it starts
        // may be missed for good: map a probe again until it gets a frame.
        bool framed = false;
        if (found) {
            const xcb_window_t probe = xcb_generate_id(c);
            xcb_create_window(c, XCB_COPY_FROM_PARENT, probe, root, 0, 0, 50, 50, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                XCB_COPY_FROM_PARENT, 0, nullptr);
            while (!framed && std::chrono::steady_clock::now() < deadline) {
                xcb_unmap_window(c, probe);
                xcb_map_window(c, probe);
                xcb_flush(c);
                const auto retry = std::chrono::steady_clock::now() + std::chrono::seconds(1);
                while (!framed && std::chrono::steady_clock::now() < retry) {
                    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, probe), nullptr);
                    framed = tree && tree->parent != root;
                    std::free(tree);
                    if (!framed)
                        std::this_thread::sleep_for(std::chrono::milliseconds(50));
                }
            }
            xcb_destroy_window(c, probe);
            xcb_flush(c);
        }
        xcb_disconnect(c);
        if (!framed)
            std::fprintf(stderr, "x session: window manager %s on %s\n",
                found ? "announced but frames no window" : "never announced", qPrintable(display));
        return framed;
    }

private:
    static pid_t spawn(const QStringList& argv, const QString& display, int closeInChild)
    {
        // A test killed from outside takes its servers with it: setpriv makes
        // the kernel send them SIGTERM when this process dies.
        QStringList command = argv;
        if (::access("/usr/bin/setpriv", X_OK) == 0)
            command = QStringList { QStringLiteral("/usr/bin/setpriv"), QStringLiteral("--pdeathsig"),
                QStringLiteral("TERM"), QStringLiteral("--") }
                + argv;
        std::vector<QByteArray> bytes;
        for (const QString& a : command)
            bytes.push_back(a.toLocal8Bit());
        std::vector<char*> args;
        for (QByteArray& b : bytes)
            args.push_back(b.data());
        args.push_back(nullptr);

        std::vector<QByteArray> envBytes;
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "DISPLAY=", 8) != 0)
                envBytes.emplace_back(*e);
        if (!display.isEmpty())
            envBytes.push_back("DISPLAY=" + display.toLocal8Bit());
        std::vector<char*> env;
        for (QByteArray& b : envBytes)
            env.push_back(b.data());
        env.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (closeInChild >= 0)
            posix_spawn_file_actions_addclose(&actions, closeInChild);
        const int devnull
            = qEnvironmentVariableIsSet("FLURBEAM_X_VERBOSE") ? -1 : ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (devnull >= 0)
            posix_spawn_file_actions_adddup2(&actions, devnull, STDERR_FILENO);
        pid_t pid = 0;
        const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data());
        posix_spawn_file_actions_destroy(&actions);
        if (devnull >= 0)
            ::close(devnull);
        if (rc != 0) {
            std::fprintf(stderr, "x session: cannot start %s: %s\n", args[0], std::strerror(rc));
            return -1;
        }
        return pid;
    }

    std::vector<pid_t> _pids;
};

} // namespace flurbeam::test
