#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace flurbeam {

// The home screen's decisions that need no window: the selection's
// operations, desktop drops, the device subtitle and the bottom bar.
namespace home_rules {

// Replacing: exactly the given paths, empty ones skipped, duplicates once.
QStringList replaced(const QStringList& paths);
// Appending: each new path not yet selected, in the given order.
QStringList appended(const QStringList& selection, const QStringList& paths);
// Every entry with that exact path leaves.
QStringList removed(const QStringList& selection, const QString& path);
// The selection without the paths that were handed to a send.
QStringList withoutSent(const QStringList& selection, const QStringList& sent);
// A failed send: the sent files come back in front, without duplicates.
QStringList restored(const QStringList& selection, const QStringList& sent);

// A recent file's send takes the selection over for a while: what was
// selected before comes back once that send has ended.
struct SavedSelection {
    QStringList files; // the selection before the recent file's send
    QString recentPath; // the recent file being sent; empty: nothing saved
};
// A recent file's send of `path` starting over `selection`. A second recent
// file tapped before the first was sent keeps the first one's saved files.
SavedSelection savedForRecent(const QStringList& selection, const SavedSelection& saved, const QString& path);
// The selection once a send of `sent` ended: a failed one puts its files
// back; the saved selection returns (appended) when the send carried the
// recent file, and `saved` is then used up.
QStringList afterSend(const QStringList& selection, const QStringList& sent, bool ok, SavedSelection& saved);
// The recent file left the selection before it was sent: the saved one returns.
QStringList afterRemoval(const QStringList& selection, const QString& removedPath, SavedSelection& saved);

struct DropResult {
    QStringList files;
    int foldersLeftOut = 0;
};
// Desktop drops keep local files and leave folders (and what is not a local
// path) out.
DropResult filesFromDrop(const QList<QUrl>& urls);

QString friendlySubtitle(const QString& deviceType);

// The bottom bar's line: the name, then " (done/total)" for two files or more.
QString bottomBarText(const QString& activeName, int completed, int total);

} // namespace home_rules
} // namespace flurbeam
