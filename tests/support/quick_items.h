#pragma once

// Qt Quick items in tests, by objectName. Delegates of views and repeaters and
// the items of popups are not QObject children of the items around them:
// these walk the visual tree. Include only where Qt Quick is linked.
#include <QQuickItem>

namespace flurbeam::test {

inline QQuickItem* findVisual(QQuickItem* item, const QString& name)
{
    if (!item)
        return nullptr;
    if (item->objectName() == name)
        return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = findVisual(child, name))
            return found;
    return nullptr;
}

// The middle of an item, in its window's coordinates.
inline QPoint centreOf(const QQuickItem* item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

} // namespace flurbeam::test
