/*
 * Builds every path from the executable's folder: "data" beside it, then the assets, ICU data and
 * module inside it. For example, /opt/fb gives the module /opt/fb/data/app.so.
 */
#include "engine_project.h"

#include <QDir>

namespace flurbeam {

EngineProject EngineProject::fromDataFolder(const QString& executableDir, const QStringList& arguments)
{
    EngineProject p;
    const QDir exe(executableDir);
    p.dataPath = exe.filePath(QStringLiteral("data"));
    const QDir data(p.dataPath);
    p.assetsPath = data.filePath(QStringLiteral("flurbeam_assets"));
    p.icuDataPath = data.filePath(QStringLiteral("icudtl.dat"));
    p.appModulePath = data.filePath(QStringLiteral("app.so"));
    p.entrypointArguments = arguments;
    return p;
}

} // namespace flurbeam
