/*
 * Routes the screens' desktop requests to the platform: links go through QDesktopServices, and
 * files and folders go through FileHandler's openers. Outside Windows, every opener FileHandler
 * starts is routed through startWatched. Each file or folder request first takes a new number with
 * beginRequest(), and startWatched stamps each opener with the number current when it is called,
 * so openEnded can name the request later. At most kMaxWatched openers run under a small shell
 * script, and up to kMaxWaiting more wait in arrival order; each opener that ends frees its place
 * for _startWaiting. instance() returns a launcher installed by setInstance() while that launcher
 * exists, else one built on first use.
 */
#include "services/launcher/desktop_launcher.h"

#include "services/http/file_handler.h"

#include "engine/logger.h"
#include "services/support/shown_name.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeDatabase>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>

#include <cstdio>

namespace flurbeam {

namespace {

// Held through QPointer, so an installed launcher that is destroyed reads as null and instance()
// falls back to the system one.
QPointer<DesktopLauncher> g_override;

DesktopLauncher* systemLauncher()
{
    // Built once, on the first call, with no parent, and kept for the process; the same
    // initializer installs the watched starter exactly once.
    static DesktopLauncher* launcher = [] {
        auto* l = new DesktopLauncher;
#ifndef Q_OS_WIN
        // The openers learn late that nothing opens the file: watched, so the
        // screen that asked can say so. Explorer's exit code means nothing.
        FileHandler::processStarter()
            = [l](const QString& program, const QStringList& args) { return l->startWatched(program, args); };
#endif
        return l;
    }();
    return launcher;
}

// At most this many openers run at once; the next ones wait for a place,
// up to kMaxWaiting of them (more than anyone clicks in a few seconds).
constexpr int kMaxWatched = 4;
constexpr int kMaxWaiting = 64;

// Runs the opener and ends with its exit code, or with 0 once it has run for
// three seconds: an opener that stays is the program the file went to, and it
// is left running on its own rather than waited on.
const QString kWatchScript = QStringLiteral("\"$@\" & p=$!\n"
                                            "trap 'exit 0' USR1\n"
                                            "( /bin/sleep 3; kill -USR1 $$ ) & t=$!\n"
                                            "wait \"$p\"; r=$?\n"
                                            "kill \"$t\" 2>/dev/null\n"
                                            "exit \"$r\"\n");

// Writes one line under the DesktopLauncher component, e.g. "Opening the file failed: /tmp/a.txt".
void logFailure(const char* what, const QString& target)
{
    Logger("DesktopLauncher")(QLatin1String(what) + QLatin1String(" failed: ") + target);
}

} // namespace

bool DesktopLauncher::openUrl(const QUrl& url)
{
    // An invalid URL is refused before QDesktopServices is asked; either refusal is logged with
    // the URL text.
    const bool ok = url.isValid() && QDesktopServices::openUrl(url);
    if (!ok)
        logFailure("Opening the link", url.toString());
    return ok;
}

// Files and folders go through FileHandler's openers, one way for every
// screen; none of them waits for the program it starts.
bool DesktopLauncher::openFile(const QString& path)
{
    // A number is taken even when the path turns out not to be a file, so lastRequest() moves on
    // every call, and openers started before the next request carry this number.
    beginRequest();
    // Checked before FileHandler is asked: a missing path or a directory fails here and is logged
    // without starting anything.
    const bool ok = QFileInfo(path).isFile() && FileHandler::openFile(path);
    if (!ok)
        logFailure("Opening the file", path);
    return ok;
}

bool DesktopLauncher::openFolder(const QString& path)
{
    beginRequest();
    // The launcher function is tested for being set before it is called, so an unset one fails as
    // a refusal.
    const bool ok = QFileInfo(path).isDir() && FileHandler::launcher() && FileHandler::launcher()(path);
    if (!ok)
        logFailure("Opening the folder", path);
    return ok;
}

bool DesktopLauncher::showInFolder(const QString& path)
{
    beginRequest();
    // Only emptiness is checked here, unlike the two calls above: the path may name a file or a
    // folder, and FileHandler::openFolder decides.
    const bool ok = !path.isEmpty() && FileHandler::openFolder(path);
    if (!ok)
        logFailure("Showing the file in its folder", path);
    return ok;
}

bool DesktopLauncher::startWatched(const QString& program, const QStringList& args)
{
    // The program is resolved on PATH first; one that is not found fails at once, with no queue
    // entry and no openEnded.
    const QString found = QStandardPaths::findExecutable(program);
    if (found.isEmpty())
        return false;
    if (_watched.size() >= kMaxWatched) {
        // Each watched opener ends within a few seconds; this one waits its turn.
        if (_waiting.size() >= kMaxWaiting) {
            Logger("DesktopLauncher")(QStringLiteral("Too many openers waiting, not starting ") + program);
            return false;
        }
        // Queued with the request number current now, and true is returned: the caller learns the
        // outcome only through openEnded, including a later failure to start.
        _waiting.append(Waiting { program, found, args, _current });
        return true;
    }
    return _startWatched(Waiting { program, found, args, _current });
}

bool DesktopLauncher::_startWatched(const Waiting& opener)
{
    auto* process = new QProcess(this);
    process->setProgram(QStringLiteral("/bin/sh"));
    // The shell gets -c, the script, "flurbeam" as $0, then found and args, so "$@" is found
    // followed by args; for found /usr/bin/opener and args {"/home/a/b.mp4"}, the script runs
    // /usr/bin/opener /home/a/b.mp4 and exits with its code, or with 0 after three seconds.
    process->setArguments(
        QStringList { QStringLiteral("-c"), kWatchScript, QStringLiteral("flurbeam"), opener.found } + opener.args);
    // All three streams go to the null device, so nothing is read from the opener and no pipe can
    // fill up and stall it.
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    // Copied for the lambda, because opener is a reference that does not outlive this call.
    const int request = opener.request;
    const QString program = opener.program;
    // Reports one ending. It counts only while the process is still in _watched, so of finished
    // and errorOccurred, the first to arrive reports and the later one returns. An empty failure
    // means the file was opened, and the freed place then goes to waiting openers.
    const auto done = [this, process, request, program](const QString& failure) {
        if (!_watched.removeOne(process))
            return; // already reported
        process->deleteLater();
        if (!failure.isEmpty())
            Logger("DesktopLauncher")(program + QStringLiteral(" gave up: ") + failure);
        emit openEnded(request, failure.isEmpty());
        _startWaiting();
    };
    // A crash counts as not opened. A normal exit counts as opened only with code 0, which the
    // script also returns once the opener has run for three seconds; exit 3 reports "exit code 3".
    connect(process, &QProcess::finished, this, [done](int code, QProcess::ExitStatus status) {
        if (status != QProcess::NormalExit)
            done(QStringLiteral("crashed"));
        else
            done(code == 0 ? QString() : QStringLiteral("exit code ") + QString::number(code));
    });
    connect(process, &QProcess::errorOccurred, this, [process, done](QProcess::ProcessError error) {
        // Any other error reports only once the process has stopped; while it still runs, finished
        // will still come.
        if (error == QProcess::FailedToStart || process->state() == QProcess::NotRunning)
            done(process->errorString());
    });
    // Added before start(), so a report emitted during start() already finds it in _watched.
    _watched << process;
    process->start();
    // A start that failed at once is taken off the list and scheduled for deletion, and false goes
    // back to the caller.
    if (process->state() == QProcess::NotRunning && process->error() == QProcess::FailedToStart) {
        _watched.removeOne(process);
        process->deleteLater();
        return false;
    }
    return true;
}

void DesktopLauncher::_startWaiting()
{
    // Fills free places from the front of _waiting in arrival order; it runs after each ending, so
    // a queued opener starts as soon as a running one ends.
    while (_watched.size() < kMaxWatched && !_waiting.isEmpty()) {
        const Waiting next = _waiting.takeFirst();
        // Its caller was told it started: one that cannot start now has failed.
        if (!_startWatched(next)) {
            Logger("DesktopLauncher")(next.program + QStringLiteral(" could not start"));
            // This false stands in for the true that startWatched already returned for the queued
            // opener.
            emit openEnded(next.request, false);
        }
    }
}

void DesktopLauncher::copyToClipboard(const QString& text)
{
    // Skipped when no clipboard object is returned.
    if (auto* clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}

bool DesktopLauncher::openNetworkSettings()
{
    // The settings programs of the common desktops, first found wins.
    const QList<QStringList> candidates = {
        { QStringLiteral("gnome-control-center"), QStringLiteral("wifi") },
        { QStringLiteral("systemsettings"), QStringLiteral("kcm_networkmanagement") },
        { QStringLiteral("nm-connection-editor") },
    };
    // Each candidate is a program name followed by its arguments, and c.mid(1) passes the
    // arguments. startDetached leaves the program running on its own, so it is neither watched nor
    // reported through openEnded.
    for (const QStringList& c : candidates) {
        const QString program = QStandardPaths::findExecutable(c.first());
        if (!program.isEmpty() && QProcess::startDetached(program, c.mid(1)))
            return true;
    }
    logFailure("Opening the network settings", QStringLiteral("no settings program found"));
    return false;
}

// Answers true on the first test that matches, cheapest first. The suffix is lower-cased, so
// "Setup.EXE" matches "exe"; then the executable bit, then a leading "#!" in the content, and last
// the MIME type, where inherits() also catches types derived from a listed one. A path that does
// not exist can still match by its suffix.
bool DesktopLauncher::fileWouldRunWhenOpened(const QString& path)
{
    static const QStringList runnableSuffixes = {
        QStringLiteral("exe"),
        QStringLiteral("msi"),
        QStringLiteral("msix"),
        QStringLiteral("bat"),
        QStringLiteral("cmd"),
        QStringLiteral("com"),
        QStringLiteral("scr"),
        QStringLiteral("pif"),
        QStringLiteral("ps1"),
        QStringLiteral("vbs"),
        QStringLiteral("vbe"),
        QStringLiteral("js"),
        QStringLiteral("jse"),
        QStringLiteral("wsf"),
        QStringLiteral("wsh"),
        QStringLiteral("hta"),
        QStringLiteral("lnk"),
        QStringLiteral("url"),
        QStringLiteral("desktop"),
        QStringLiteral("sh"),
        QStringLiteral("bash"),
        QStringLiteral("zsh"),
        QStringLiteral("csh"),
        QStringLiteral("py"),
        QStringLiteral("pl"),
        QStringLiteral("rb"),
        QStringLiteral("run"),
        QStringLiteral("bin"),
        QStringLiteral("appimage"),
        QStringLiteral("deb"),
        QStringLiteral("rpm"),
        QStringLiteral("jar"),
        QStringLiteral("apk"),
        QStringLiteral("app"),
        QStringLiteral("command"),
        QStringLiteral("reg"),
        QStringLiteral("cpl"),
        QStringLiteral("msc"),
        QStringLiteral("dmg"),
        QStringLiteral("pkg"),
    };
    const QFileInfo info(path);
    if (runnableSuffixes.contains(info.suffix().toLower()))
        return true;
    // isFile() comes first, so a directory, whose executable bit only allows entering it, does not
    // count.
    if (info.isFile() && info.isExecutable())
        return true;
    // A script names its interpreter on the first line, whatever its name.
    if (QFile f(path); info.isFile() && f.open(QIODevice::ReadOnly) && f.read(2) == "#!")
        return true;
    static const QStringList runnableTypes = {
        QStringLiteral("application/x-executable"),
        QStringLiteral("application/x-sharedlib"),
        QStringLiteral("application/x-pie-executable"),
        QStringLiteral("application/x-shellscript"),
        QStringLiteral("application/x-desktop"),
        QStringLiteral("application/x-ms-dos-executable"),
        QStringLiteral("application/x-msdownload"),
        QStringLiteral("application/x-msi"),
        QStringLiteral("application/x-ms-shortcut"),
        QStringLiteral("application/x-perl"),
        QStringLiteral("application/x-python"),
        QStringLiteral("text/x-python"),
        QStringLiteral("application/x-ruby"),
        QStringLiteral("application/javascript"),
        QStringLiteral("application/vnd.debian.binary-package"),
        QStringLiteral("application/x-rpm"),
        QStringLiteral("application/x-java-archive"),
        QStringLiteral("application/vnd.android.package-archive"),
        QStringLiteral("application/x-executable-script"),
    };
    const QMimeType type = QMimeDatabase().mimeTypeForFile(info);
    for (const QString& t : runnableTypes) {
        if (type.inherits(t))
            return true;
    }
    return false;
}

DesktopLauncher* DesktopLauncher::instance()
{
    // The installed launcher while it exists, else the one that systemLauncher() builds on first
    // use.
    return g_override ? g_override.data() : systemLauncher();
}

void DesktopLauncher::setInstance(DesktopLauncher* launcher)
{
    // Stored without taking ownership; passing nullptr, or destroying the installed launcher,
    // returns instance() to the system one.
    g_override = launcher;
}

QString DesktopLauncher::runWarning(const QString& path)
{
    // The file's name came from a peer: shown cleaned, in straight quotes.
    return QLatin1Char('"') + shownPeerName(QFileInfo(path).fileName())
        + QStringLiteral("\" can run programs on this computer. Open it only if you trust the sender.");
}

} // namespace flurbeam
