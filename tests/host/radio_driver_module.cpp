// A stand-in application module that drives the direct_p2p channel, so that
// the real runner's radio links can be run end to end. Options (its own
// arguments): --radio-role=host|join, --radio-port=P (host), --radio-out=FILE
// (every event and reply, one JSON line each).
#include "radio_channel_driver.h"

#include "engine/app_entry.h"

#include <QFile>
#include <QJsonDocument>
#include <QStringList>

namespace {

QString option(const QStringList& arguments, const QString& name)
{
    for (const QString& a : arguments)
        if (a.startsWith(name + QLatin1Char('=')))
            return a.mid(name.size() + 1);
    return {};
}

} // namespace

extern "C" __attribute__((visibility("default"))) int flurbeam_app_main(const FlurbeamAppContext* context)
{
    QStringList arguments;
    for (int i = 0; i < context->argc; ++i)
        arguments.append(QString::fromUtf8(context->argv[i]));
    const QString role = option(arguments, QStringLiteral("--radio-role"));
    const QString out = option(arguments, QStringLiteral("--radio-out"));
    if (role.isEmpty() || out.isEmpty())
        return 0;
    const int port = option(arguments, QStringLiteral("--radio-port")).toInt();
    // Lives as long as the process.
    auto* driver = new radiotest::RadioChannelDriver(context->messenger, role, port, [out](const QJsonObject& line) {
        QFile f(out);
        if (f.open(QIODevice::Append))
            f.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
    });
    driver->start();
    return 0;
}
