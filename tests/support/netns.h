#pragma once

// Network namespaces for tests that start discovery or the subnet sweep:
// such a test runs itself again inside a fresh pair made by scripts/netns.sh
// (which exits 77, skipped, where namespaces cannot be made), and drives
// flurbeam-peer processes inside them, read as their JSON lines.
#include <QByteArray>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <sched.h>
#include <unistd.h>
#include <vector>

namespace flurbeam::test {

inline QString netnsScript()
{
    return qEnvironmentVariable("FLURBEAM_SOURCE_DIR") + QStringLiteral("/scripts/netns.sh");
}

// Runs this program again inside a fresh pair of network namespaces, joined
// by a veth pair ("--pair") or sharing no link ("--apart"). Returns only when
// already running inside such a pair.
inline void reexecInNamespacePairIfOutside(const QString& script, int argc, char** argv, const char* mode = "--pair")
{
    if (!qEnvironmentVariableIsEmpty("FLURBEAM_NETNS_B"))
        return;
    const QByteArray path = script.toLocal8Bit();
    std::vector<char*> args { const_cast<char*>("bash"), const_cast<char*>(path.constData()), const_cast<char*>("run"),
        const_cast<char*>(mode), const_cast<char*>("--") };
    for (int i = 0; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    execvp("bash", args.data());
    std::perror("exec netns.sh");
    _exit(1);
}

// Moves this process into side B of the pair (FLURBEAM_NETNS_B), for tests
// whose code under test runs in-process: call it in main() after
// reexecInNamespacePairIfOutside, before any socket or thread exists. False,
// with the reason on standard error, when that fails.
inline bool enterNamespaceB()
{
    const QByteArray ns = "/run/netns/" + qgetenv("FLURBEAM_NETNS_B");
    const int fd = ::open(ns.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::setns(fd, CLONE_NEWNET) != 0) {
        std::perror("enter network namespace");
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    ::close(fd);
    return true;
}

// One running flurbeam-peer inside a namespace, with its JSON lines.
class NamespacePeer {
public:
    // `wrapper` runs first and execs the peer it is handed last (e.g. into
    // a mount namespace of its own).
    NamespacePeer(const QString& ns, const QStringList& args, const QStringList& wrapper = {})
    {
        _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        _process.start(netnsScript(),
            QStringList { "exec", ns } + wrapper
                + QStringList { qEnvironmentVariable("FLURBEAM_BIN_DIR") + "/flurbeam-peer" } + args);
    }
    ~NamespacePeer()
    {
        if (_process.state() != QProcess::NotRunning) {
            _process.kill();
            _process.waitForFinished(3000);
        }
    }

    // The peer's own pid: netns.sh and ip exec into it.
    qint64 pid() const { return _process.processId(); }

    std::optional<QJsonObject> waitFor(
        const QString& event, int timeoutMs = 20000, const std::function<bool(const QJsonObject&)>& match = {})
    {
        QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            read();
            for (const QJsonObject& line : _lines) {
                if (line.value("event").toString() == event && (!match || match(line)))
                    return line;
            }
            if (deadline.hasExpired() || _process.state() == QProcess::NotRunning)
                return std::nullopt;
            // The event loop, not this process's own wait: every other peer's
            // output is drained meanwhile too, so none of them blocks on a
            // full pipe (and stops its transfer) while the test waits here.
            QEventLoop loop;
            QObject::connect(&_process, &QProcess::readyReadStandardOutput, &loop, &QEventLoop::quit);
            QObject::connect(&_process, &QProcess::finished, &loop, &QEventLoop::quit);
            QTimer::singleShot(100, &loop, &QEventLoop::quit);
            loop.exec();
        }
    }
    // What the peer said, for a failure's message: every line but its
    // progress, of which only the last.
    QString text()
    {
        read();
        QStringList out;
        std::optional<QJsonObject> progress;
        for (const QJsonObject& line : _lines) {
            if (line.value("event").toString() == QLatin1String("progress")) {
                progress = line;
                continue;
            }
            out << QString::fromUtf8(QJsonDocument(line).toJson(QJsonDocument::Compact));
        }
        if (progress)
            out << QString::fromUtf8(QJsonDocument(*progress).toJson(QJsonDocument::Compact));
        return out.join(QLatin1Char('\n'));
    }
    // Every line so far, in order.
    QList<QJsonObject> lines()
    {
        read();
        return _lines;
    }
    QList<QJsonObject> all(const QString& event)
    {
        read();
        QList<QJsonObject> out;
        for (const QJsonObject& line : _lines)
            if (line.value("event").toString() == event)
                out.append(line);
        return out;
    }
    int finish(int timeoutMs = 20000)
    {
        _process.waitForFinished(timeoutMs);
        read();
        return _process.exitCode();
    }
    void stop()
    {
        _process.terminate();
        _process.waitForFinished(10000);
        read();
    }
    // netns.sh and ip hand over by exec: the process started is the peer.
    bool signal(int number) { return _process.processId() > 0 && ::kill(pid_t(_process.processId()), number) == 0; }

private:
    void read()
    {
        while (_process.canReadLine()) {
            const QByteArray line = _process.readLine().trimmed();
            if (line.startsWith('{'))
                _lines.append(QJsonDocument::fromJson(line).object());
        }
    }
    QProcess _process;
    QList<QJsonObject> _lines;
};

} // namespace flurbeam::test
