#pragma once

// flurbeam-peer: the headless test program that runs the core without any UI.
// Each subcommand lives in its own source file and registers itself with
// FLURBEAM_PEER_COMMAND; main() dispatches on the first argument.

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

} // namespace peer

#define FLURBEAM_PEER_CAT2(a, b) a##b
#define FLURBEAM_PEER_CAT(a, b) FLURBEAM_PEER_CAT2(a, b)
#define FLURBEAM_PEER_COMMAND(name, usage, fn) \
    static ::peer::Registrar FLURBEAM_PEER_CAT(_peerCommand, __LINE__)(name, usage, fn)
