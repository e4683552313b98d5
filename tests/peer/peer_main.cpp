#include "peer_command.h"

#include <QCoreApplication>
#include <QJsonDocument>

#include <cstdio>

namespace peer {

std::map<QString, CommandInfo>& commands()
{
    static std::map<QString, CommandInfo> table;
    return table;
}

Registrar::Registrar(const char* name, const char* usage, Command run)
{
    commands()[QString::fromLatin1(name)] = CommandInfo{std::move(run), usage};
}

void emitLine(const QJsonObject& line)
{
    const QByteArray bytes = QJsonDocument(line).toJson(QJsonDocument::Compact);
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace peer

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    args.removeFirst();
    const auto& table = peer::commands();
    if (args.isEmpty() || !table.count(args.first())) {
        std::fprintf(stderr, "usage: flurbeam-peer COMMAND [ARGS]\n");
        for (const auto& [name, info] : table)
            std::fprintf(stderr, "  %s %s\n", qPrintable(name), info.usage);
        return 2;
    }
    const QString name = args.takeFirst();
    return table.at(name).run(args);
}
