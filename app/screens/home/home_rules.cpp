/*
 * Pure list operations on the home screen's file selection, plus drop filtering and two display
 * strings, with no window involved. appended is the core step: replaced and restored are built
 * from it, and afterSend and afterRemoval use it to bring a saved selection back. afterSend and
 * afterRemoval take the SavedSelection by reference and clear it once its files have been merged
 * back, so a later call finds nothing to restore.
 */
#include "home_rules.h"

#include <QFileInfo>
#include <QSet>

namespace flurbeam::home_rules {

QStringList replaced(const QStringList& paths)
{
    // Appending to an empty selection drops empty paths and repeats: {"a", "", "a", "b"} gives
    // {"a", "b"}.
    return appended({}, paths);
}

QStringList appended(const QStringList& selection, const QStringList& paths)
{
    QStringList out = selection;
    // The set mirrors out, so each membership test is a hash lookup; repeats already inside
    // selection are kept as they are.
    QSet<QString> seen(selection.begin(), selection.end());
    for (const QString& p : paths) {
        if (p.isEmpty() || seen.contains(p))
            continue;
        seen.insert(p);
        out.append(p);
    }
    return out;
}

QStringList removed(const QStringList& selection, const QString& path)
{
    QStringList out = selection;
    out.removeAll(path);
    return out;
}

QStringList withoutSent(const QStringList& selection, const QStringList& sent)
{
    const QSet<QString> gone(sent.begin(), sent.end());
    QStringList out;
    // The selection's order is kept; a sent path that was never selected changes nothing.
    for (const QString& p : selection) {
        if (!gone.contains(p))
            out.append(p);
    }
    return out;
}

QStringList restored(const QStringList& selection, const QStringList& sent)
{
    // The sent files go first and the rest follow in their order: selection {c, a} with sent {a,
    // b} gives {a, b, c}.
    return appended(replaced(sent), selection);
}

SavedSelection savedForRecent(const QStringList& selection, const SavedSelection& saved, const QString& path)
{
    // Only a selection that is exactly the one recent file already saved keeps the older saved
    // files; any other selection becomes the saved one.
    if (!saved.recentPath.isEmpty() && selection == QStringList { saved.recentPath })
        return { saved.files, path };
    return { selection, path };
}

QStringList afterSend(const QStringList& selection, const QStringList& sent, bool ok, SavedSelection& saved)
{
    // A success keeps the selection; a failure puts the sent files back in front before any saved
    // files are appended.
    QStringList next = ok ? selection : restored(selection, sent);
    if (!saved.recentPath.isEmpty() && sent.contains(saved.recentPath)) {
        next = appended(next, saved.files);
        saved = {};
    }
    return next;
}

QStringList afterRemoval(const QStringList& selection, const QString& removedPath, SavedSelection& saved)
{
    if (saved.recentPath.isEmpty() || removedPath != saved.recentPath)
        return selection;
    const QStringList next = appended(selection, saved.files);
    saved = {};
    return next;
}

DropResult filesFromDrop(const QList<QUrl>& urls)
{
    DropResult result;
    QStringList paths;
    for (const QUrl& url : urls) {
        // A URL that is not a local file becomes an empty path and is counted with the folders.
        const QString path = url.isLocalFile() ? url.toLocalFile() : QString();
        const QFileInfo info(path);
        if (path.isEmpty() || info.isDir()) {
            ++result.foldersLeftOut;
            continue;
        }
        paths.append(path);
    }
    // replaced drops the same file dropped twice.
    result.files = replaced(paths);
    return result;
}

QString friendlySubtitle(const QString& deviceType)
{
    const QString t = deviceType.toLower();
    // The tests run in order and the first match wins, so a type naming several platforms gets the
    // earliest one here.
    if (t.contains(QLatin1String("windows")))
        return QStringLiteral("Windows PC");
    if (t.contains(QLatin1String("ios")) || t.contains(QLatin1String("iphone")))
        return QStringLiteral("iPhone");
    if (t.contains(QLatin1String("ipad")))
        return QStringLiteral("iPad");
    if (t.contains(QLatin1String("android")))
        return QStringLiteral("Android");
    if (t.contains(QLatin1String("linux")))
        return QStringLiteral("Linux PC");
    return QStringLiteral("Nearby");
}

QString bottomBarText(const QString& activeName, int completed, int total)
{
    // A total of 0 or 1 shows the name alone; 3 done of 5 gives "name (3/5)".
    if (total < 2)
        return activeName;
    return QStringLiteral("%1 (%2/%3)").arg(activeName).arg(completed).arg(total);
}

} // namespace flurbeam::home_rules
