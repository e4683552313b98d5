#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace flurbeam {

// One saved pairing for air grabs.
struct PairedDevice {
    QString id;
    QString name = QStringLiteral("Unknown");
    QString deviceType = QStringLiteral("unknown");
    qint64 pairedAtMs = 0;

    // The JSON object text with its keys in field order.
    QByteArray toJsonText() const;
    // Missing or null keys take their defaults; a key of the wrong type makes
    // the whole record unreadable (nullopt).
    static std::optional<PairedDevice> fromJson(const QJsonObject& json);

    bool operator==(const PairedDevice&) const = default;
};

} // namespace flurbeam
