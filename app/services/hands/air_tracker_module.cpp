/*
 * Finds the camera module's entry point and checks for video device nodes; a function-local mutex
 * lets only one load run at a time, and the library is never unloaded.
 */
#include "services/hands/air_tracker.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#include <QMutex>

namespace flurbeam {

bool hasVideoDevice(const QString& devFolder)
{
    // Any system or plain file whose name starts with "video" counts, e.g. video0; a missing
    // folder gives an empty list and so false.
    return !QDir(devFolder).entryList({ QStringLiteral("video*") }, QDir::System | QDir::Files).isEmpty();
}

AirTrackerEntry loadAirTrackerEntry(QString* error, const QString& path)
{
    static QMutex mutex;
    const QMutexLocker lock(&mutex);
    const QString file
        = path.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/data/air_tracker.so") : path;
    // Never unloaded: the trackers it makes and their threads may outlive any owner.
    QLibrary library(file);
    library.setLoadHints(QLibrary::PreventUnloadHint);
    auto entry = reinterpret_cast<AirTrackerEntry>(library.resolve(kAirTrackerEntry));
    if (!entry && error)
        *error = QStringLiteral("camera module not loaded: ") + library.errorString();
    return entry;
}

} // namespace flurbeam
