#pragma once

#include "models/ordered_json_object.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace flurbeam {

// One text frame of the portal websocket: a file card hovering, dropped on or
// leaving the target's portal.
class PortalEvent {
public:
    enum class Type { dragMove, dragDrop, dragCancel };

    static PortalEvent dragMove(const QString& fileName, double penetration, double y);
    static PortalEvent dragDrop(const QString& fileName);
    static PortalEvent dragCancel();

    Type type() const { return _type; }
    const QString& fileName() const { return _fileName; }
    double penetration() const { return _penetration; } // 0 just arrived .. 1 fully in
    double y() const { return _y; } // 0 top .. 1 bottom of the sender's window

    // "DRAG_MOVE", "DRAG_DROP" or "DRAG_CANCEL".
    static QString typeText(Type type);

    // Keys in wire order: "type", then "fileName", "penetration", "y" as the type has them.
    OrderedJsonObject toJson() const;
    // None for a frame whose "type" is not one of the three.
    static std::optional<PortalEvent> fromJson(const QJsonObject& json);

private:
    PortalEvent(Type type, QString fileName, double penetration, double y);

    Type _type;
    QString _fileName;
    double _penetration;
    double _y;
};

} // namespace flurbeam
