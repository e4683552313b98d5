// Discovery latency between two network namespaces: from the receiver's start
// to the sender's "found" line, and from the tap (the send call) to the first
// byte at the receiver, over 30 runs. Re-runs itself through scripts/netns.sh
// (needs root). Prints its figures; asserts nothing.
#include "support/netns.h"
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <unistd.h>
#include <vector>

using flurbeam::test::reexecInNamespacePairIfOutside;

namespace {

// The receiver's start time is subtracted from the peers' tMono values, so those must be read from
// this same monotonic clock, in ms.
qint64 monoMs()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

// The build tree's own paths unless the environment names others.
QString sourceDir()
{
    const QString env = qEnvironmentVariable("FLURBEAM_SOURCE_DIR");
    return env.isEmpty() ? QStringLiteral(FLURBEAM_DEFAULT_SOURCE_DIR) : env;
}

QString netnsScript()
{
    return sourceDir() + QStringLiteral("/scripts/netns.sh");
}

QString peerBinary()
{
    const QString env = qEnvironmentVariable("FLURBEAM_BIN_DIR");
    return (env.isEmpty() ? QStringLiteral(FLURBEAM_DEFAULT_BIN_DIR) : env) + QStringLiteral("/flurbeam-peer");
}

class Peer {
public:
    Peer(const QString& ns, const QStringList& args)
    {
        _p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Runs the peer through the netns script's exec in namespace ns; stdout is read as JSON
        // lines, and stderr passes through.
        _p.start(netnsScript(), QStringList { "exec", ns, peerBinary() } + args);
    }
    ~Peer()
    {
        if (_p.state() != QProcess::NotRunning) {
            _p.terminate();
            if (!_p.waitForFinished(5000)) {
                _p.kill();
                _p.waitForFinished(2000);
            }
        }
    }
    // Keeps every JSON line read so far, so an event that arrived while waiting for another is
    // still found later. Returns the first stored line with that event that passes match, or
    // nullopt once the deadline passes or the process has exited.
    std::optional<QJsonObject> waitFor(
        const QString& event, int timeoutMs, const std::function<bool(const QJsonObject&)>& match = {})
    {
        QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            while (_p.canReadLine()) {
                const QByteArray line = _p.readLine().trimmed();
                // Lines that do not start with a brace are dropped.
                if (line.startsWith('{'))
                    _lines.append(QJsonDocument::fromJson(line).object());
            }
            for (const QJsonObject& l : _lines)
                if (l.value("event").toString() == event && (!match || match(l)))
                    return l;
            // Tested only after the stored lines are scanned, so lines read before the process
            // exited still match.
            if (deadline.hasExpired() || _p.state() == QProcess::NotRunning)
                return std::nullopt;
            // Waits at most 5 ms for output, so the deadline is checked often.
            _p.waitForReadyRead(5);
        }
    }

private:
    QProcess _p;
    QList<QJsonObject> _lines;
};

void summary(const char* what, std::vector<qint64> v)
{
    if (v.empty()) {
        std::printf("%-44s no samples\n", what);
        return;
    }
    std::sort(v.begin(), v.end());
    // With an even count the median is the mean of the two middle values: {10, 20, 30, 40} gives
    // 25.
    const double median = v.size() % 2 ? double(v[v.size() / 2]) : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2.0;
    std::printf("%-44s runs %zu  median %.1f ms  worst %lld ms  best %lld ms\n", what, v.size(), median,
        static_cast<long long>(v.back()), static_cast<long long>(v.front()));
}

int runBench(int runs)
{
    // The namespace names come from the environment.
    const QString nsA = qEnvironmentVariable("FLURBEAM_NETNS_A");
    const QString nsB = qEnvironmentVariable("FLURBEAM_NETNS_B");
    QTemporaryDir tmp;
    const QString file = tmp.filePath("payload.bin");
    {
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        // A 64 KiB payload, the size the last two summaries name.
        f.write(QByteArray(64 * 1024, 'p'));
    }
    std::vector<qint64> found, processUp, foundAfterUp, firstByte, stored;
    int failures = 0;
    for (int i = 0; i < runs; ++i) {
        // A fresh inbox for each run, so the received file never lands next to an earlier one.
        const QString inbox = tmp.filePath(QStringLiteral("inbox%1").arg(i));
        QDir().mkpath(inbox);
        // A name unique to the run, so the sender's found match cannot pick up a receiver from an
        // earlier run.
        const QString name = QStringLiteral("Alpha%1").arg(i);
        // The sender looks first; the receiver starts once it is looking.
        Peer sender(nsB, { "send", "--to-name", name, "--name", "Bravo", "--timeout-ms", "20000", file });
        if (!sender.waitFor("discovering", 10000)) {
            ++failures;
            continue;
        }
        // Taken just before the receiver process starts; found and processUp are measured from
        // here.
        const qint64 receiverStart = monoMs();
        Peer receiver(nsA, { "receive", "--dir", inbox, "--name", name });
        const auto f = sender.waitFor("found", 20000,
            [&](const QJsonObject& l) { return l.value("device").toObject().value("name").toString() == name; });
        const auto up = receiver.waitFor("starting", 20000);
        const auto tap = sender.waitFor("tap", 20000);
        const auto first = receiver.waitFor("progress", 20000);
        const auto done = receiver.waitFor("received", 20000);
        // Any missing event fails the run, and leaving the loop body destroys both Peers, which
        // stops their processes.
        if (!f || !up || !tap || !first || !done) {
            ++failures;
            std::fprintf(stderr, "run %d incomplete\n", i);
            continue;
        }
        // All five figures are differences of tMono stamps, so only the clock's rate matters, not
        // its origin.
        found.push_back(f->value("tMono").toInteger() - receiverStart);
        processUp.push_back(up->value("tMono").toInteger() - receiverStart);
        foundAfterUp.push_back(f->value("tMono").toInteger() - up->value("tMono").toInteger());
        firstByte.push_back(first->value("tMono").toInteger() - tap->value("tMono").toInteger());
        stored.push_back(done->value("tMono").toInteger() - tap->value("tMono").toInteger());
        // Waits for the sender to finish on its own before its destructor would terminate it.
        sender.waitFor("stopped", 10000);
    }
    std::printf("discovery latency, two namespaces over a veth pair, %d runs (%d incomplete)\n", runs, failures);
    summary("receiver start -> sender's found line", found);
    summary("  of which: process start (netns exec, Qt)", processUp);
    summary("  of which: receiver up -> found line", foundAfterUp);
    // The receiver reports progress on its first chunk only once 100 ms have
    // passed or the file is complete: for 64 KiB this bounds the first byte from above.
    summary("tap (send call) -> receiver first progress", firstByte);
    summary("tap (send call) -> 64 KiB file stored", stored);
    // Exits with 1 if any run was incomplete, though the figures are printed either way.
    return failures ? 1 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Goes first, before the Qt application exists, so a run outside the namespaces is restarted
    // through the netns script.
    reexecInNamespacePairIfOutside(netnsScript(), argc, argv);
    QCoreApplication app(argc, argv);
    // A non-numeric or non-positive run count becomes 1.
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 30;
    return runBench(runs);
}
