#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace flurbeam {

// The received-files and settings screens' texts in the four languages, by
// key; a missing language or key falls back to English.
class ScreenTexts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    Q_INVOKABLE static QString text(const QString& key, const QString& language);
    // "«NAME» can run programs on this computer. ..." with the name in its place.
    Q_INVOKABLE static QString openConfirmText(const QString& name, const QString& language);
};

} // namespace flurbeam
