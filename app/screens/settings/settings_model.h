#pragma once

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace flurbeam {

// The settings screen's launch-at-log-on switch: it shows the entry's state
// once asked, and moves only when a change of the entry succeeded.
class SettingsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool autostartEnabled READ autostartEnabled NOTIFY autostartEnabledChanged)
    Q_PROPERTY(QString versionText READ versionText CONSTANT)
    // The language chips: {code, nativeName}, "system" first.
    Q_PROPERTY(QVariantList languageOptions READ languageOptions CONSTANT)
public:
    explicit SettingsModel(QObject* parent = nullptr);

    bool autostartEnabled() const { return _autostartEnabled; }
    QString versionText() const { return QStringLiteral("Flurbeam v2.2.16"); }
    QVariantList languageOptions() const;

    // Asks for the change; the switch follows only when it succeeded.
    Q_INVOKABLE bool requestAutostart(bool wanted);
    // The receive folder in the file manager (created when missing).
    Q_INVOKABLE bool openReceiveFolder();

    // The log-on entry's state and its change; by default the tray service's.
    static std::function<bool()>& autostartQuery();
    static std::function<bool(bool)>& autostartSetter();

signals:
    void autostartEnabledChanged();

private:
    bool _autostartEnabled = false;
};

} // namespace flurbeam
