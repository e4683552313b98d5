/*
 * Writes, reads back and deletes a desktop-entry file under the configuration folder's autostart
 * directory that starts the executable at log-on. execValue builds the Exec line by quoting the
 * executable path with quoteExecArgument and appending the arguments after it. enable writes that
 * line into a new entry. isEnabled parses the file again and compares its Exec exactly with
 * execValue, so an entry whose path or arguments differ reads as disabled. disable removes the
 * file.
 */
#include "services/desktop/launch_at_logon_entry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace flurbeam {

LaunchAtLogonEntry::LaunchAtLogonEntry(QString name, QString executablePath, QStringList arguments, QString configHome)
    : _name(std::move(name))
    , _executablePath(std::move(executablePath))
    , _arguments(std::move(arguments))
    , _configHome(std::move(configHome))
{
    // With no folder given, the generic config location is used, so filePath becomes e.g.
    // ~/.config/autostart/<name>.desktop.
    if (_configHome.isEmpty())
        _configHome = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

QString LaunchAtLogonEntry::filePath() const
{
    return _configHome + QStringLiteral("/autostart/") + _name + QStringLiteral(".desktop");
}

QString LaunchAtLogonEntry::quoteExecArgument(const QString& argument)
{
    // Inside double quotes the Exec rules reserve " ` $ and \; each is
    // preceded by a backslash. A literal % is written %%. Then the value as
    // a whole is a desktop-entry string, where a backslash is written \\.
    QString quoted = QStringLiteral("\"");
    for (QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        if (c == u'%')
            quoted += u'%';
        quoted += c;
    }
    quoted += u'"';
    // Doubling runs after the Exec escaping, so the escape backslashes are doubled too: one
    // literal backslash in the argument ends up as four.
    quoted.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
    return quoted;
}

QString LaunchAtLogonEntry::execValue() const
{
    // Any control character, such as a line break or tab, empties the value; enable then refuses
    // to write and isEnabled reports false.
    for (QChar c : _executablePath)
        if (c.category() == QChar::Other_Control)
            return {};
    QString value = quoteExecArgument(_executablePath);
    // Arguments are appended as given, each after a single space, without quoteExecArgument.
    for (const QString& a : _arguments)
        value += u' ' + a;
    return value;
}

namespace {
struct DesktopEntry {
    bool found = false;
    QString exec;
    QString hidden;
    QString gnomeEnabled;
};

// Only keys inside a [Desktop Entry] group are kept; any other group header switches collection
// off until that header appears again. A repeated key keeps its last value. Lines without '=' or
// starting with '=' are skipped.
DesktopEntry readEntry(const QByteArray& data)
{
    DesktopEntry e;
    bool inGroup = false;
    for (const QByteArray& raw : data.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            inGroup = line == QLatin1String("[Desktop Entry]");
            e.found = e.found || inGroup;
            continue;
        }
        if (!inGroup)
            continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (key == QLatin1String("Exec"))
            e.exec = value;
        else if (key == QLatin1String("Hidden"))
            e.hidden = value;
        else if (key == QLatin1String("X-GNOME-Autostart-enabled"))
            e.gnomeEnabled = value;
    }
    return e;
}
} // namespace

bool LaunchAtLogonEntry::isEnabled(QString* error) const
{
    QFile file(filePath());
    if (!file.exists())
        return false;
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    // At most 64 KiB is read; anything past that is not parsed.
    const DesktopEntry e = readEntry(file.read(64 * 1024));
    const QString expected = execValue();
    // Missing Hidden or X-GNOME-Autostart-enabled keys stay empty and so do not count as disabled;
    // the comparisons are case-sensitive.
    return e.found && !expected.isEmpty() && e.exec == expected && e.hidden != QLatin1String("true")
        && e.gnomeEnabled != QLatin1String("false");
}

bool LaunchAtLogonEntry::enable(QString* error)
{
    const QString exec = execValue();
    if (exec.isEmpty()) {
        if (error)
            *error = QStringLiteral("the program's path cannot be written in a desktop entry");
        return false;
    }
    // mkpath also succeeds when the autostart folder already exists.
    if (!QDir().mkpath(QFileInfo(filePath()).path())) {
        if (error)
            *error = QStringLiteral("cannot make the folder ") + QFileInfo(filePath()).path();
        return false;
    }
    // QSaveFile writes to a temporary file and replaces the entry only on commit, so a failed
    // write leaves any previous entry as it was.
    QSaveFile file(filePath());
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    const QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=") + _name + QStringLiteral("\nExec=")
        + exec + QStringLiteral("\nTerminal=false\nX-GNOME-Autostart-enabled=true\n");
    file.write(text.toUtf8());
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

bool LaunchAtLogonEntry::disable(QString* error)
{
    QFile file(filePath());
    // A missing entry already counts as disabled.
    if (!file.exists())
        return true;
    if (!file.remove()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace flurbeam
