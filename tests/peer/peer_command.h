#pragma once

// flurbeam-peer: the headless test program that runs the core without any UI.
// Each subcommand lives in its own source file and registers itself with
// FLURBEAM_PEER_COMMAND; main() dispatches on the first argument. The pieces
// several subcommands start with are here too.

#include "models/file_transfer.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

#include <functional>
#include <map>

namespace peer {

// Runs inside a QCoreApplication; returns the process exit code.
using Command = std::function<int(const QStringList& args)>;

struct CommandInfo {
    Command run;
    const char* usage;
};

std::map<QString, CommandInfo>& commands();

struct Registrar {
    Registrar(const char* name, const char* usage, Command run);
};

// Writes one JSON object as one line on standard output, flushed.
void emitLine(const QJsonObject& line);

// SIGTERM and SIGINT end the event loop cleanly (exit code 0), so a command
// stops its services and reports before the process ends.
void quitOnSignals();

// SIGUSR1 runs `run` on the event loop: a test's nudge at a chosen moment.
void onUserSignal(std::function<void()> run);

// True, with a message on standard error, outside a network namespace that
// scripts/netns.sh made: what starts discovery must not run there.
bool refuseOutsideNamespace();

// Eight hex digits, for a device id of this run.
QString randomId();

// "--name VALUE" options taken off the arguments; what is left stays in rest.
struct Args {
    QStringList rest;
    QString take(const QString& name);
    bool flag(const QString& name);
};

// One pending record per file, ids "<batch>_<index>"; false when a path is
// not a file (said on standard error).
bool transfersFor(const QStringList& paths, qint64 batch, QList<flurbeam::FileTransfer>* out);

// Id, name and size of each file, as the request lines show them: the first
// kListedFiles only, so that a batch of 100,000 files does not make one line
// of megabytes (and hold the loop while it is written). "fileCount" has them all.
constexpr qsizetype kListedFiles = 1000;
QJsonArray filesJson(const QList<flurbeam::FileTransfer>& files);

} // namespace peer

#define FLURBEAM_PEER_CAT2(a, b) a##b
#define FLURBEAM_PEER_CAT(a, b) FLURBEAM_PEER_CAT2(a, b)
#define FLURBEAM_PEER_COMMAND(name, usage, fn)                                                                         \
    static ::peer::Registrar FLURBEAM_PEER_CAT(_peerCommand, __LINE__)(name, usage, fn)
