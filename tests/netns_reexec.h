#pragma once

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <unistd.h>
#include <vector>

// Runs this program again inside a fresh pair of network namespaces made by
// scripts/netns.sh (which exits 77, skipped, without root). Returns only when
// already running inside such a pair.
inline void reexecInNamespacePairIfOutside(const QString& netnsScript, int argc, char** argv)
{
    if (!qEnvironmentVariableIsEmpty("FLURBEAM_NETNS_B"))
        return;
    const QByteArray script = netnsScript.toLocal8Bit();
    std::vector<char*> args { const_cast<char*>("bash"), const_cast<char*>(script.constData()),
        const_cast<char*>("run"), const_cast<char*>("--pair"), const_cast<char*>("--") };
    for (int i = 0; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    execvp("bash", args.data());
    std::perror("exec netns.sh");
    _exit(1);
}
