#pragma once

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace flurbeam {

class DesktopLauncher;

// A screen's opens that the desktop may still give up on: after an open that
// started, watchLast() remembers what to say should its opener fail later,
// and failed() hands that back to the screen that asked.
class OpenWatch : public QObject {
    Q_OBJECT
    QML_ELEMENT
public:
    using QObject::QObject;

    // The launcher's latest request, the one the screen just made.
    Q_INVOKABLE void watchLast(const QString& text);

signals:
    void failed(const QString& text);

private:
    void ended(int request, bool opened);

    QPointer<DesktopLauncher> _launcher;
    QMap<int, QString> _pending;
};

} // namespace flurbeam
