#pragma once

// The start every bench that drives the real program from a namespace pair
// shares: Xvfb present, the build tree's own paths unless the environment
// names others, the process inside its namespaces, an offscreen driver.
#include "support/netns.h"
#include "support/xvfb.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// An exit code when the bench cannot run here, else -1 (the process may have
// started itself again inside the namespaces by then).
inline int enterRealProgramBench(int argc, char** argv)
{
    using namespace flurbeam::test;
    if (const int rc = skipUnlessInstalled(QStringLiteral("Xvfb")); rc >= 0)
        return rc;
    if (qEnvironmentVariableIsEmpty("FLURBEAM_SOURCE_DIR"))
        qputenv("FLURBEAM_SOURCE_DIR", FLURBEAM_DEFAULT_SOURCE_DIR);
    if (qEnvironmentVariableIsEmpty("FLURBEAM_BIN_DIR"))
        qputenv("FLURBEAM_BIN_DIR", FLURBEAM_DEFAULT_BIN_DIR);
    reexecInNamespacePairIfOutside(netnsScript(), argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return -1;
}
