#include "models/paired_device.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

#include <cmath>
#include <limits>

namespace flurbeam {

namespace {
QByteArray jsonString(const QString& text)
{
    // QJsonObject would sort the keys, so values are quoted one by one.
    const QByteArray a = QJsonDocument(QJsonArray { text }).toJson(QJsonDocument::Compact);
    return a.mid(1, a.size() - 2);
}
} // namespace

QByteArray PairedDevice::toJsonText() const
{
    return "{\"id\":" + jsonString(id) + ",\"name\":" + jsonString(name) + ",\"deviceType\":" + jsonString(deviceType)
        + ",\"pairedAtMs\":" + QByteArray::number(pairedAtMs) + "}";
}

namespace {
bool readText(const QJsonObject& json, const QString& key, QString& out)
{
    const QJsonValue v = json.value(key);
    if (v.isUndefined() || v.isNull())
        return true;
    if (!v.isString())
        return false;
    out = v.toString();
    return true;
}
} // namespace

std::optional<PairedDevice> PairedDevice::fromJson(const QJsonObject& json)
{
    PairedDevice d;
    d.name = QStringLiteral("Unknown");
    d.deviceType = QStringLiteral("unknown");
    if (!readText(json, QStringLiteral("id"), d.id) || !readText(json, QStringLiteral("name"), d.name)
        || !readText(json, QStringLiteral("deviceType"), d.deviceType))
        return std::nullopt;
    const QJsonValue at = json.value(QStringLiteral("pairedAtMs"));
    if (!at.isUndefined() && !at.isNull()) {
        if (!at.isDouble())
            return std::nullopt;
        // Whole numbers up to 2^53 arrive exactly; a fraction is cut off and a
        // number beyond the 64-bit range is held at its end.
        const double ms = std::trunc(at.toDouble());
        if (std::isnan(ms))
            return std::nullopt;
        constexpr double lo = double(std::numeric_limits<qint64>::min());
        constexpr double hi = 9223372036854774784.0; // largest double below 2^63
        d.pairedAtMs = ms <= lo ? std::numeric_limits<qint64>::min()
            : ms >= hi          ? std::numeric_limits<qint64>::max()
                                : qint64(ms);
        // QJsonValue keeps integers written as integers exactly.
        if (at.toVariant().typeId() == QMetaType::LongLong)
            d.pairedAtMs = at.toInteger();
    }
    return d;
}

} // namespace flurbeam
