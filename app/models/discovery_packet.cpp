/*
 * Parses and builds UDP discovery datagrams. read turns the bytes into a JSON object, checks the
 * protocol tag, and requires a text-or-absent "type" and "role" and a readable "device". The air
 * offer and token are read afterwards and never fail the packet. encode writes the header keys in
 * a fixed order through OrderedJsonObject and splices any extra keys after them.
 */
#include "models/discovery_packet.h"

#include "config/constants.h"
#include "models/json_read.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace flurbeam {

std::optional<QString> dottedIpv4(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return std::nullopt;
    QStringList clean;
    for (const QString& part : parts) {
        if (part.isEmpty() || part.size() > 3)
            return std::nullopt;
        // Only digits pass, so signs, spaces and hex letters are rejected before toInt.
        for (const QChar c : part) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return std::nullopt;
        }
        const int value = part.toInt();
        if (value > 255)
            return std::nullopt;
        clean.append(QString::number(value));
    }
    return clean.join(QLatin1Char('.'));
}

DiscoveryPacketRead DiscoveryPacket::read(const QByteArray& payload, const QDateTime& now)
{
    // Malformed UTF-8 is replaced, not rejected, as peers may send it.
    const QByteArray text = QString::fromUtf8(payload).toUtf8();
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return { std::nullopt, QStringLiteral("not a JSON object") };
    const QJsonObject o = doc.object();
    // The whole JSON value is compared, so a protocol that is not a string also fails.
    if (o.value(QStringLiteral("protocol")) != QJsonValue(kProtocolTag))
        return { std::nullopt, QStringLiteral("protocol is not ") + kProtocolTag };

    const auto type = json::readText(o, QStringLiteral("type"));
    const auto role = json::readText(o, QStringLiteral("role"));
    if (!type.ok || !role.ok)
        return { std::nullopt, QStringLiteral("type or role is not a text") };
    const QJsonValue deviceValue = o.value(QStringLiteral("device"));
    if (!deviceValue.isObject())
        return { std::nullopt, QStringLiteral("no device object") };
    auto device = NearbyDevice::fromJson(deviceValue.toObject(), now);
    if (!device)
        return { std::nullopt, QStringLiteral("malformed device") };

    DiscoveryPacket p { type.value, role.value, *device, std::nullopt, std::nullopt, std::nullopt };

    const QJsonValue air = o.value(QStringLiteral("air"));
    const auto ttl = json::readInteger(o, QStringLiteral("ttlMs"));
    // A malformed air object leaves air empty but the packet still reads. A non-numeric ttlMs
    // skips both air and ttlMs.
    if (air.isObject() && ttl.ok) {
        p.air = AirGrabSession::fromJson(air.toObject(), now);
        p.ttlMs = ttl.value;
    }
    const QJsonValue token = o.value(QStringLiteral("token"));
    // An empty or non-string token stays none.
    if (token.isString() && !token.toString().isEmpty())
        p.token = token.toString();
    return { std::move(p), QString() };
}

QByteArray DiscoveryPacket::encode(
    const QString& type, bool isReceiver, const NearbyDevice& device, const OrderedJsonObject& extra)
{
    OrderedJsonObject o;
    o.insert(QStringLiteral("protocol"), kProtocolTag);
    o.insert(QStringLiteral("type"), type);
    o.insert(QStringLiteral("role"), isReceiver ? QStringLiteral("receiver") : QStringLiteral("sender"));
    o.insert(QStringLiteral("device"), device.toJson());
    QByteArray bytes = o.toBytes();
    if (!extra.isEmpty()) {
        // Splice the extra keys in after "device", keeping their order.
        const QByteArray tail = extra.toBytes();
        // This relies on toBytes starting with "{" and ending with "}". For example, extra
        // {"ttlMs":20000} turns ...,"device":{...}} into ...,"device":{...},"ttlMs":20000}.
        bytes.chop(1);
        bytes.append(',');
        bytes.append(tail.mid(1));
    }
    return bytes;
}

} // namespace flurbeam
