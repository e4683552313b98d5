/*
 * Implements the per-key readers that sort a peer's field into absent, the right kind or the wrong
 * kind. It also converts JSON numbers to 64-bit and int values, saturating at the limits of each.
 */
#include "models/json_read.h"

#include <QVariant>

#include <cmath>
#include <limits>

namespace flurbeam::json {

Text readText(const QJsonObject& object, const QString& key)
{
    const QJsonValue v = object.value(key);
    // Absent and null both give ok with no value.
    if (v.isUndefined() || v.isNull())
        return {};
    if (!v.isString())
        return Text { false, {} };
    return Text { true, v.toString() };
}

qint64 truncateToInt64(const QJsonValue& number)
{
    // Integers that fit are kept exactly; a double would lose digits past 2^53.
    const QVariant var = number.toVariant();
    if (var.typeId() == QMetaType::LongLong)
        return var.toLongLong();
    const double d = number.toDouble();
    if (std::isnan(d))
        return 0;
    // 2^63 as a double equals this bound, so >= saturates it instead of overflowing the cast. For
    // example, 1e19 gives the qint64 maximum.
    if (d >= 9223372036854775807.0)
        return std::numeric_limits<qint64>::max();
    if (d <= -9223372036854775808.0)
        return std::numeric_limits<qint64>::min();
    // For example, -3.7 truncates to -3.
    return qint64(std::trunc(d));
}

int clampToInt(qint64 value)
{
    if (value > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (value < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return int(value);
}

Integer readInteger(const QJsonObject& object, const QString& key)
{
    const QJsonValue v = object.value(key);
    if (v.isUndefined() || v.isNull())
        return {};
    // A numeric string such as "5" counts as the wrong kind.
    if (!v.isDouble())
        return Integer { false, {} };
    return Integer { true, truncateToInt64(v) };
}

} // namespace flurbeam::json
