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
