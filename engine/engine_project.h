#pragma once

#include <QString>
#include <QStringList>

namespace flurbeam {

// Where the runner finds the application module and its assets: the "data"
// folder beside the executable, and the arguments for the module's entry.
struct EngineProject {
    QString dataPath; // <exe dir>/data
    QString assetsPath; // <data>/flurbeam_assets
    QString icuDataPath; // <data>/icudtl.dat (kept for layout; Qt brings its own ICU)
    QString appModulePath; // <data>/app.so
    QStringList entrypointArguments;

    static EngineProject fromDataFolder(const QString& executableDir, const QStringList& arguments);
};

} // namespace flurbeam
