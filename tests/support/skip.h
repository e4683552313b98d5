#pragma once

// A test that cannot run here (no root, no namespaces, no display, an asset
// that set-up did not fetch) decides so in main(), says why and exits 77:
// ctest reports it skipped, and ./test.sh fails on any skip in CI. A failure
// of our own code is never a skip.
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdio>

namespace flurbeam::test {

constexpr int kSkipped = 77;

// Prints "skipped: <why>" and answers the exit code of a skipped test.
inline int skipTest(const QString& why)
{
    std::printf("skipped: %s\n", qPrintable(why));
    std::fflush(stdout);
    return kSkipped;
}

// Runs every test function of `test` except those in `cannotRun`; answers the
// failure code when one failed, else 77 (skipped, with `why`), since part of
// the test could not run here. With function names on the command line it
// runs just those.
int qExecSkipping(QObject* test, int argc, char** argv, const QStringList& cannotRun, const QString& why);

} // namespace flurbeam::test
