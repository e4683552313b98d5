#pragma once

// Readers for one value of a peer's JSON object. Each answers the default for an
// absent or null value, the value for the right kind, and nothing for a value of
// the wrong kind, which fails the read of the whole record.

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace flurbeam::json {

struct Text {
    bool ok = true;
    std::optional<QString> value; // absent or null: none
};

// A text, absent/null (no value), or the wrong kind (ok false).
Text readText(const QJsonObject& object, const QString& key);

struct Integer {
    bool ok = true;
    std::optional<qint64> value;
};

// Any JSON number truncated toward zero; saturates at the 64-bit range.
Integer readInteger(const QJsonObject& object, const QString& key);

qint64 truncateToInt64(const QJsonValue& number);
int clampToInt(qint64 value);

} // namespace flurbeam::json
