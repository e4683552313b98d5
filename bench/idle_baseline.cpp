// The baseline window of bench/idle_cost.sh: loads IdleBaseline.qml (its path
// the first argument) and runs until ended. With --shot FILE it saves the
// whole X screen as a PNG instead (what a measured case showed).
#include <QGuiApplication>
#include <QPixmap>
#include <QQmlApplicationEngine>
#include <QScreen>
#include <QUrl>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--shot") == 0)
        return QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
    if (argc < 2) {
        std::fprintf(stderr, "usage: idle_baseline QML_FILE | --shot FILE\n");
        return 2;
    }
    QQmlApplicationEngine engine;
    engine.load(QUrl::fromLocalFile(QString::fromLocal8Bit(argv[1])));
    if (engine.rootObjects().isEmpty())
        return 1;
    return app.exec();
}
