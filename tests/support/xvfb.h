#pragma once

// Runs a QtTest case under its own Xvfb display: the program starts itself
// again through xvfb-run (skipped, exit 77, when that is missing).
#include "support/skip.h"

#include <QStandardPaths>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

namespace flurbeam::test {

// 77 (skipped, with the reason) when `program` is not installed here, else -1.
inline int skipUnlessInstalled(const QString& program)
{
    if (!QStandardPaths::findExecutable(program).isEmpty())
        return -1;
    return skipTest(program + QStringLiteral(" is not installed (scripts/setup.sh installs it)"));
}

// Returns -1 when already under Xvfb; otherwise execs xvfb-run or answers the exit code.
inline int reexecUnderXvfb(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet("FLURBEAM_UNDER_XVFB"))
        return -1;
    if (const int rc = skipUnlessInstalled(QStringLiteral("xvfb-run")); rc >= 0)
        return rc;
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
    setenv("FLURBEAM_UNDER_XVFB", "1", 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    const QByteArray path = xvfb.toLocal8Bit();
    std::vector<char*> args { const_cast<char*>(path.constData()), const_cast<char*>("-a"), const_cast<char*>("-s"),
        const_cast<char*>("-screen 0 1280x1100x24") };
    for (int i = 0; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    execv(path.constData(), args.data());
    std::perror("xvfb-run");
    return 1;
}

} // namespace flurbeam::test

#define FLURBEAM_XVFB_TEST_MAIN(TestObject)                                                                            \
    int main(int argc, char** argv)                                                                                    \
    {                                                                                                                  \
        if (const int rc = flurbeam::test::reexecUnderXvfb(argc, argv); rc >= 0)                                       \
            return rc;                                                                                                 \
        QApplication app(argc, argv);                                                                                  \
        TestObject tc;                                                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                                          \
    }

// The same, skipped where `program` (a tray host, say) is not installed.
#define FLURBEAM_XVFB_TEST_MAIN_NEEDING(TestObject, program)                                                           \
    int main(int argc, char** argv)                                                                                    \
    {                                                                                                                  \
        if (const int rc = flurbeam::test::skipUnlessInstalled(QStringLiteral(program)); rc >= 0)                      \
            return rc;                                                                                                 \
        if (const int rc = flurbeam::test::reexecUnderXvfb(argc, argv); rc >= 0)                                       \
            return rc;                                                                                                 \
        QApplication app(argc, argv);                                                                                  \
        TestObject tc;                                                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                                          \
    }
