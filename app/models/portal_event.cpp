/*
 * Builds, names and reads the three portal frame kinds. The private constructor is reached only
 * through the three factories, which fill the fields a kind does not use with fixed values. toJson
 * writes only the keys the kind uses. fromJson falls back to the same fixed values for missing or
 * non-numeric fields, and returns nothing for an unknown type.
 */
#include "models/portal_event.h"

namespace flurbeam {

PortalEvent::PortalEvent(Type type, QString fileName, double penetration, double y)
    : _type(type)
    , _fileName(std::move(fileName))
    , _penetration(penetration)
    , _y(y)
{
}

PortalEvent PortalEvent::dragMove(const QString& fileName, double penetration, double y)
{
    return PortalEvent(Type::dragMove, fileName, penetration, y);
}

// A drop carries no position: penetration 0 and y 0.5, the middle of the window.
PortalEvent PortalEvent::dragDrop(const QString& fileName)
{
    return PortalEvent(Type::dragDrop, fileName, 0.0, 0.5);
}

// A cancel names no file; its numbers are the same fixed 0 and 0.5 as a drop.
PortalEvent PortalEvent::dragCancel()
{
    return PortalEvent(Type::dragCancel, QString(), 0.0, 0.5);
}

// Every enumerator returns inside the switch; the empty string is reached only for a value outside
// the enum.
QString PortalEvent::typeText(Type type)
{
    switch (type) {
    case Type::dragMove:
        return QStringLiteral("DRAG_MOVE");
    case Type::dragDrop:
        return QStringLiteral("DRAG_DROP");
    case Type::dragCancel:
        return QStringLiteral("DRAG_CANCEL");
    }
    return QString();
}

OrderedJsonObject PortalEvent::toJson() const
{
    OrderedJsonObject json;
    json.insert(QStringLiteral("type"), typeText(_type));
    // A move writes all four keys, a drop writes type and fileName, and a cancel writes only type.
    if (_type == Type::dragMove) {
        json.insert(QStringLiteral("fileName"), _fileName);
        json.insert(QStringLiteral("penetration"), _penetration);
        json.insert(QStringLiteral("y"), _y);
    } else if (_type == Type::dragDrop) {
        json.insert(QStringLiteral("fileName"), _fileName);
    }
    return json;
}

std::optional<PortalEvent> PortalEvent::fromJson(const QJsonObject& json)
{
    // A missing or non-string "type" reads as an empty string, which matches none of the three
    // names and leads to nullopt.
    const QString type = json.value(QStringLiteral("type")).toString();
    const QJsonValue fileName = json.value(QStringLiteral("fileName"));
    const QJsonValue penetration = json.value(QStringLiteral("penetration"));
    const QJsonValue y = json.value(QStringLiteral("y"));
    const QString name = fileName.isString() ? fileName.toString() : QString();
    // A missing or non-numeric penetration reads as 0.0 and y as 0.5. A non-string fileName reads
    // as empty.
    if (type == QLatin1String("DRAG_MOVE"))
        return dragMove(name, penetration.isDouble() ? penetration.toDouble() : 0.0, y.isDouble() ? y.toDouble() : 0.5);
    if (type == QLatin1String("DRAG_DROP"))
        return dragDrop(name);
    if (type == QLatin1String("DRAG_CANCEL"))
        return dragCancel();
    return std::nullopt;
}

} // namespace flurbeam
