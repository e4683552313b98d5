#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace flurbeam {

// The desktop launcher as the screens' QML calls it.
class DesktopActions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    Q_INVOKABLE static bool wouldRun(const QString& path);
    Q_INVOKABLE static QString runWarning(const QString& path);
    Q_INVOKABLE static bool openFile(const QString& path);
    Q_INVOKABLE static bool showInFolder(const QString& path);
    Q_INVOKABLE static bool openFolder(const QString& path);
    Q_INVOKABLE static bool openUrl(const QString& url);
    // The application's page in the system settings; where the desktop has
    // none, its network settings (what the errors that offer it need).
    Q_INVOKABLE static bool openAppSettings();
};

} // namespace flurbeam
