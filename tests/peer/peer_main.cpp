/*
 * Runs the peer test tool: command files register a name, a usage text and a function into one
 * shared table through Registrar objects, and main looks up its first argument there and passes
 * the remaining arguments on. emitLine writes each event as one compact JSON object per stdout
 * line and flushes it at once. quitOnSignals and onUserSignal turn SIGTERM, SIGINT and SIGUSR1
 * into event-loop callbacks through self-pipes, so they need the QCoreApplication to exist first.
 * Args, transfersFor and filesJson are argument and transfer helpers the commands share.
 */
#include "peer_command.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSocketNotifier>
#include <QUuid>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace peer {

std::map<QString, CommandInfo>& commands()
{
    // A function-local static is built on first use, so Registrar objects running in other files'
    // static initialisers can insert into it whatever order those initialisers run in.
    static std::map<QString, CommandInfo> table;
    return table;
}

Registrar::Registrar(const char* name, const char* usage, Command run)
{
    // Registering a name a second time replaces the earlier entry.
    commands()[QString::fromLatin1(name)] = CommandInfo { std::move(run), usage };
}

void emitLine(const QJsonObject& line)
{
    // Compact output has no inner newlines, so the newline written after it marks where each
    // record ends.
    const QByteArray bytes = QJsonDocument(line).toJson(QJsonDocument::Compact);
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fputc('\n', stdout);
    // Flushing after every line keeps a reader on a pipe from waiting on stdout's buffer.
    std::fflush(stdout);
}

namespace {

// Read and write ends of the termination self-pipe; both stay -1 until quitOnSignals creates it.
int signalPipe[2] = { -1, -1 };

// The same namespace file, device and inode as one named "fbns-..." under /run/netns.
bool inTestNamespace()
{
    struct stat own { };
    // If this process's own namespace cannot be stat'ed, it counts as outside, so discovery is
    // refused.
    if (stat("/proc/self/ns/net", &own) != 0)
        return false;
    const QDir dir(QStringLiteral("/run/netns"));
    for (const QString& name : dir.entryList({ QStringLiteral("fbns-*") }, QDir::Files | QDir::System)) {
        struct stat ns { };
        // A network namespace is identified by the device and inode of its namespace file, so a
        // name under /run/netns is this process's namespace only when both match
        // /proc/self/ns/net.
        if (stat(QFile::encodeName(dir.filePath(name)).constData(), &ns) == 0 && ns.st_dev == own.st_dev
            && ns.st_ino == own.st_ino)
            return true;
    }
    return false;
}

} // namespace

void quitOnSignals()
{
    // If the pipe cannot be made, no handler is installed and the signals keep their default
    // action.
    if (::pipe(signalPipe) != 0)
        return;
    // Only the write is safe in a signal handler; the event loop reads the pipe.
    auto handler = [](int) {
        const char c = 1;
        [[maybe_unused]] auto n = ::write(signalPipe[1], &c, 1);
    };
    std::signal(SIGTERM, handler);
    std::signal(SIGINT, handler);
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, qApp);
    // Exiting with 0 makes exec return 0, so a signalled stop counts as success.
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] { QCoreApplication::exit(0); });
}

void onUserSignal(std::function<void()> run)
{
    static int userPipe[2] = { -1, -1 };
    // The pipe is created once and reused by later calls; each call still adds its own notifier
    // and callback.
    if (userPipe[0] < 0 && ::pipe(userPipe) != 0)
        return;
    std::signal(SIGUSR1, [](int) {
        const char c = 1;
        [[maybe_unused]] auto n = ::write(userPipe[1], &c, 1);
    });
    auto* notifier = new QSocketNotifier(userPipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [run = std::move(run)] {
        char c;
        // Reading the byte drains the pipe, so the notifier does not fire again for the same
        // signal.
        [[maybe_unused]] auto n = ::read(userPipe[0], &c, 1);
        run();
    });
}

bool refuseOutsideNamespace()
{
    if (inTestNamespace())
        return false;
    std::fprintf(stderr,
        "flurbeam-peer: refusing to start discovery outside a test network namespace; "
        "run it through scripts/netns.sh\n");
    // True means the caller must not go on; the commands that check it return 2.
    return true;
}

QString randomId()
{
    // The first 8 hex characters of a random UUID give a short id.
    return QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
}

QString Args::take(const QString& name)
{
    const qsizetype i = rest.indexOf(name);
    // Only the first occurrence counts. A name with no value after it returns empty and stays in
    // rest, so a caller that rejects a non-empty rest prints its usage: for rest ["a", "--dir"], i
    // is 1 and 2 >= 2.
    if (i < 0 || i + 1 >= rest.size())
        return {};
    const QString value = rest.at(i + 1);
    // The name and its value are both removed, so rest ends up holding only arguments nobody took.
    rest.remove(i, 2);
    return value;
}

bool Args::flag(const QString& name)
{
    // Every occurrence is removed, so a repeated flag leaves nothing behind.
    return rest.removeAll(name) > 0;
}

bool transfersFor(const QStringList& paths, qint64 batch, QList<flurbeam::FileTransfer>* out)
{
    out->clear();
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const QFileInfo info(paths.at(i));
        if (!info.isFile()) {
            std::fprintf(stderr, "not a file: %s\n", qPrintable(paths.at(i)));
            // On failure the list is cleared, so a caller never gets part of a batch.
            out->clear();
            return false;
        }
        // Ids are batch_index: batch 42 and the third path give "42_2". They are unique within a
        // batch and differ between batches with different batch values.
        out->append(flurbeam::FileTransfer(QStringLiteral("%1_%2").arg(batch).arg(i), info.fileName(), info.size(),
            flurbeam::TransferStatus::pending, false, { .filePath = info.absoluteFilePath() }));
    }
    return true;
}

QJsonArray filesJson(const QList<flurbeam::FileTransfer>& files)
{
    QJsonArray list;
    // At most kListedFiles entries are listed, so a large batch still makes a short line.
    for (const flurbeam::FileTransfer& f : files.first(std::min(files.size(), kListedFiles)))
        list.append(QJsonObject { { "id", f.id() }, { "name", f.fileName() }, { "size", f.fileSize() } });
    return list;
}

} // namespace peer

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    // Drops the program name so the command name comes first.
    args.removeFirst();
    const auto& table = peer::commands();
    // An unknown or missing command prints every registered command, in the map's name order, and
    // exits with 2.
    if (args.isEmpty() || !table.count(args.first())) {
        std::fprintf(stderr, "usage: flurbeam-peer COMMAND [ARGS]\n");
        for (const auto& [name, info] : table)
            std::fprintf(stderr, "  %s %s\n", qPrintable(name), info.usage);
        return 2;
    }
    const QString name = args.takeFirst();
    // The command's return value becomes the process exit code.
    return table.at(name).run(args);
}
