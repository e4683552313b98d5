// A stand-in application module for the runner's tests. Options (its own
// arguments): --record=FILE writes what the runner handed over as JSON;
// --fail-entry makes the entry fail; --close-after=MS closes the window;
// --show-when=FILE shows the window once FILE exists. The reply to one call
// on the direct_p2p channel is written to FILE.channel, and what a later start
// handed over to FILE.handover. The window is cleared with 0x2b50ec.
#include "module_arguments.h"

#include "engine/app_entry.h"
#include "engine/binary_messenger.h"
#include "engine/channel_names.h"
#include "engine/method_channel.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickWindow>
#include <QSaveFile>
#include <QTimer>

namespace {

void writeFile(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(bytes);
        file.commit();
    }
}

QString gRecord;

} // namespace

extern "C" __attribute__((visibility("default"))) void flurbeam_app_hand_over(
    int argc, const char* const* argv, const char* workingFolder)
{
    QJsonObject o;
    o[QStringLiteral("arguments")] = QJsonArray::fromStringList(moduletest::hexUtf8(moduletest::arguments(argc, argv)));
    o[QStringLiteral("workingFolder")] = moduletest::text(workingFolder);
    if (!gRecord.isEmpty())
        writeFile(gRecord + QStringLiteral(".handover"), QJsonDocument(o).toJson());
}

extern "C" __attribute__((visibility("default"))) int flurbeam_app_main(const FlurbeamAppContext* context)
{
    const QStringList arguments = moduletest::arguments(context);
    QQuickWindow* window = context->window;
    if (window)
        window->setColor(QColor(0x2b, 0x50, 0xec));

    const QString record = moduletest::option(arguments, QStringLiteral("--record"));
    gRecord = record;
    if (!record.isEmpty()) {
        QJsonObject o;
        o[QStringLiteral("arguments")] = QJsonArray::fromStringList(moduletest::hexUtf8(arguments));
        o[QStringLiteral("hasEngine")] = context->qmlEngine != nullptr;
        o[QStringLiteral("messengerLinked")] = context->messenger && context->messenger->peer();
        o[QStringLiteral("title")] = window ? window->title() : QString();
        o[QStringLiteral("visibleAtEntry")] = window && window->isVisible();
        o[QStringLiteral("assetsPath")] = QString::fromUtf8(context->assetsPath);
        writeFile(record, QJsonDocument(o).toJson());

        auto* channel = new flurbeam::MethodChannel(context->messenger, flurbeam::kDirectP2pChannel);
        channel->invokeMethod(QStringLiteral("ping"), {}, [record, channel](const flurbeam::MethodResult& r) {
            writeFile(record + QStringLiteral(".channel"), r.isNotImplemented() ? "notImplemented" : "answered");
            delete channel;
        });
    }
    if (arguments.contains(QStringLiteral("--fail-entry")))
        return 3;

    bool ok = false;
    const int closeAfter = moduletest::option(arguments, QStringLiteral("--close-after")).toInt(&ok);
    if (ok && window)
        QTimer::singleShot(closeAfter, window, [window]() { window->close(); });

    const QString showWhen = moduletest::option(arguments, QStringLiteral("--show-when"));
    if (!showWhen.isEmpty() && window) {
        auto* poll = new QTimer(window);
        QObject::connect(poll, &QTimer::timeout, window, [poll, window, showWhen]() {
            if (QFile::exists(showWhen)) {
                poll->stop();
                window->show();
            }
        });
        poll->start(50);
    }
    return 0;
}
