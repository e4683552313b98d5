#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace flurbeam {

// How DeviceAvatar shows a device: its icon by device type, the platform badge
// and the accent colour derived from the name (also used by the portal dock).
class DeviceAvatarStyle : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    // Icon names: "laptop_windows", "laptop_mac", "desktop", "phone_iphone",
    // "tablet", "smartphone"; badges: "window", "apple", "android",
    // "terminal", "devices".
    Q_INVOKABLE static QColor accentColor(const QString& name);
    Q_INVOKABLE static QString deviceIcon(const QString& deviceType);
    Q_INVOKABLE static QString badgeIcon(const QString& deviceType);
    Q_INVOKABLE static QColor badgeColor(const QString& deviceType);
};

} // namespace flurbeam
