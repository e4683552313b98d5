/*
 * Lists a folder's entries for the received-files screen: folders first by case-folded name, then
 * files newest first, with names starting with a dot skipped. Listings run on a private pool of up
 * to eight threads and check between entries whether shutdown() or the program's end was flagged,
 * answering an empty list if so. getItems lists the downloads directory unless a test source is
 * installed, and a thrown exception becomes a logged line and an empty list.
 */
#include "services/http/local_storage_service.h"

#include "services/http/file_handler.h"
#include "services/support/log_line.h"

#include "engine/program_ending.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QThreadPool>
#include <QtConcurrent>

#include <algorithm>
#include <atomic>
#include <exception>

namespace flurbeam {

QString storageCategoryText(StorageCategory category)
{
    switch (category) {
    case StorageCategory::received:
        return QStringLiteral("StorageCategory.received");
    }
    return QString();
}

namespace {
std::atomic<bool> g_ending { false };
std::atomic<quint64> g_listings { 0 };

// True when shutdown() set the flag or programEnding() reports the end; the listing number in the
// log pairs this stop with its start line.
bool ending(quint64 listing)
{
    if (!g_ending.load(std::memory_order_relaxed) && !programEnding())
        return false;
    logLine(QStringLiteral("[LocalStorageService] Listing %1 stopped: the program is ending").arg(listing));
    return true;
}

// Listings have workers of their own: in the shared pool (as many threads as
// cores) a listing could wait behind other work, and its screen would show
// the spinner for nothing. Few run at once; each ends once the program ends.
QThreadPool& listingPool()
{
    struct Pool : QThreadPool {
        Pool() { setMaxThreadCount(8); }
    };
    static Pool pool;
    return pool;
}
} // namespace

void LocalStorageService::shutdown()
{
    // Relaxed order is enough here because the flag carries no other data and workers only poll it
    // between entries.
    g_ending.store(true, std::memory_order_relaxed);
}

QList<LocalItem> LocalStorageService::listFolder(const QString& folder)
{
    QList<LocalItem> folders;
    QList<LocalItem> files;
    // A missing folder answers empty at once, without taking a listing number.
    if (!QDir(folder).exists())
        return {};
    const quint64 listing = ++g_listings;
    logLine(QStringLiteral("[LocalStorageService] Listing %1 started: %2").arg(listing).arg(folder));
    // Hidden entries (the staging folder among them) are skipped by name
    // below. Entry by entry, so that the end of the program can stop it.
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    while (it.hasNext()) {
        if (ending(listing))
            return {};
        it.next();
        const QFileInfo info = it.fileInfo();
        const QString name = info.fileName();
        if (name.startsWith(QLatin1Char('.')))
            continue;
        // A symlink to a folder falls through and is listed as a file of size 0.
        if (info.isDir() && !info.isSymLink()) {
            folders.append(LocalItem(info.filePath(), name, 0, info.lastModified(), true, QString()));
            continue;
        }
        if (!info.exists() && !info.isSymLink())
            continue; // vanished or unreadable
        const QString suffix = info.suffix();
        // "Photo.JPG" gives ".jpg" and "a.tar.gz" gives ".gz", while "notes." has an empty suffix
        // and gets no extension.
        const QString extension = suffix.isEmpty() || name.lastIndexOf(QLatin1Char('.')) <= 0
            ? QString()
            : QLatin1Char('.') + suffix.toLower();
        files.append(LocalItem(
            info.filePath(), name, info.isSymLink() ? 0 : info.size(), info.lastModified(), false, extension));
    }
    // Checked once more so that an end flagged during the last entry still yields an empty list.
    if (ending(listing))
        return {};
    // Stable sorts keep directory order for names equal apart from case and for files with the
    // same modification time.
    std::stable_sort(folders.begin(), folders.end(),
        [](const LocalItem& a, const LocalItem& b) { return a.name().toLower() < b.name().toLower(); });
    std::stable_sort(
        files.begin(), files.end(), [](const LocalItem& a, const LocalItem& b) { return a.modified() > b.modified(); });
    return folders + files;
}

namespace {
LocalStorageService::ItemsSource& itemsSource()
{
    // Empty until setItemsSourceForTesting fills it; getItems then answers from it instead of the
    // disk.
    static LocalStorageService::ItemsSource source;
    return source;
}
} // namespace

void LocalStorageService::setItemsSourceForTesting(ItemsSource source)
{
    itemsSource() = std::move(source);
}

QFuture<QList<LocalItem>> LocalStorageService::listInBackground(const QString& folder)
{
    // The folder is captured by value because the task outlives the caller's reference.
    return QtConcurrent::run(&listingPool(), [folder] {
        try {
            return listFolder(folder);
        } catch (const std::exception& e) {
            logLine(QStringLiteral("[LocalStorageService] Error loading category ")
                + storageCategoryText(StorageCategory::received) + QStringLiteral(": ") + QString::fromUtf8(e.what()));
            return QList<LocalItem>();
        }
    });
}

QFuture<QList<LocalItem>> LocalStorageService::getItems()
{
    if (itemsSource())
        return itemsSource()();
    // Anything thrown while finding the folder or starting the task becomes a ready, empty result.
    try {
        return listInBackground(FileHandler::getDownloadsDirectory());
    } catch (const std::exception& e) {
        logLine(QStringLiteral("[LocalStorageService] Error loading category ")
            + storageCategoryText(StorageCategory::received) + QStringLiteral(": ") + QString::fromUtf8(e.what()));
        return QtFuture::makeReadyFuture(QList<LocalItem>());
    }
}

} // namespace flurbeam
