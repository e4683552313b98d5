// Placeholder runner entry: loads data/app.so and calls its entry point.
#include "engine/app_entry.h"
#include "engine/binary_messenger.h"
#include "engine/engine_project.h"

#include <QGuiApplication>
#include <QLibrary>
#include <QQmlEngine>
#include <QQuickWindow>

#include <cstdio>

int main(int argc, char** argv)
{
    QGuiApplication qtApp(argc, argv);
    QStringList args = QCoreApplication::arguments();
    // The first argument is the program's own path; dropping it leaves only the user's arguments
    // for the project lookup and the application module.
    args.removeFirst();
    const auto project = flurbeam::EngineProject::fromDataFolder(QCoreApplication::applicationDirPath(), args);
    QLibrary module(project.appModulePath);
    auto entry = reinterpret_cast<FlurbeamAppEntry>(module.resolve(FLURBEAM_APP_ENTRY_SYMBOL));
    if (!entry) {
        std::fprintf(stderr, "flurbeam: cannot load the application module %s: %s\n",
                     qPrintable(project.appModulePath), qPrintable(module.errorString()));
        return 1;
    }
    flurbeam::BinaryMessenger hostEnd, appEnd;
    flurbeam::BinaryMessenger::link(&hostEnd, &appEnd);
    QQmlEngine engine;
    QQuickWindow window;
    // The UTF-8 copies are kept here so that the pointers gathered in argvApp stay valid while the
    // entry point runs.
    std::vector<QByteArray> utf8;
    for (const auto& a : args)
        utf8.push_back(a.toUtf8());
    std::vector<const char*> argvApp;
    for (const auto& a : utf8)
        argvApp.push_back(a.constData());
    // Held in a named array so the pointer passed in the context outlives the call.
    const QByteArray assets = project.assetsPath.toUtf8();
    FlurbeamAppContext ctx{int(argvApp.size()), argvApp.data(), &appEnd, &engine, &window, assets.constData()};
    // A nonzero result ends the process before the window is shown or the event loop starts.
    if (entry(&ctx) != 0)
        return 1;
    window.show();
    return qtApp.exec();
}
