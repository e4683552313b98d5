#pragma once

#include <QString>
#include <QStringList>

namespace flurbeam {

// The current user's launch-at-log-on entry: on Linux an XDG autostart desktop
// entry <config home>/autostart/<name>.desktop whose Exec is the quoted path
// of the executable followed by the arguments.
class LaunchAtLogonEntry {
public:
    // configHome empty: the user's configuration folder ($XDG_CONFIG_HOME or ~/.config).
    LaunchAtLogonEntry(QString name, QString executablePath, QStringList arguments, QString configHome = {});

    QString filePath() const;
    // The Exec value as written in the entry; empty when the path cannot be
    // written in one (it holds a line break or another control character).
    QString execValue() const;
    // Enabled: the entry exists, its Exec is exactly ours, and the desktop has
    // not marked it disabled (Hidden=true or X-GNOME-Autostart-enabled=false).
    bool isEnabled(QString* error = nullptr) const;
    bool enable(QString* error = nullptr);
    bool disable(QString* error = nullptr);

    // The quoting of one argument of an Exec key, and the escaping of the
    // value as a desktop-entry string.
    static QString quoteExecArgument(const QString& argument);

private:
    QString _name, _executablePath;
    QStringList _arguments;
    QString _configHome;
};

} // namespace flurbeam
