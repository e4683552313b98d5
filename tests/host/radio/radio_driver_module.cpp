// A stand-in application module that drives the direct_p2p channel, so that
// the real runner's radio links can be run end to end. Options (its own
// arguments): --radio-role=host|join, --radio-port=P (host), --radio-out=FILE
// (every event and reply, one JSON line each).
#include "host/runner/module_arguments.h"
#include "radio_channel_driver.h"

#include "engine/app_entry.h"

#include <QFile>
#include <QJsonDocument>
#include <QStringList>

extern "C" __attribute__((visibility("default"))) int flurbeam_app_main(const FlurbeamAppContext* context)
{
    const QStringList arguments = moduletest::arguments(context);
    const QString role = moduletest::option(arguments, QStringLiteral("--radio-role"));
    const QString out = moduletest::option(arguments, QStringLiteral("--radio-out"));
    if (role.isEmpty() || out.isEmpty())
        return 0;
    const int port = moduletest::option(arguments, QStringLiteral("--radio-port")).toInt();
    // Lives as long as the process.
    auto* driver = new radiotest::RadioChannelDriver(context->messenger, role, port, [out](const QJsonObject& line) {
        QFile f(out);
        if (f.open(QIODevice::Append))
            f.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
    });
    driver->start();
    return 0;
}
