#include "services/http/local_storage_service.h"

#include "services/http/file_handler.h"
#include "services/support/log_line.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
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

bool ending()
{
    if (!g_ending.load(std::memory_order_relaxed))
        return false;
    logLine(QStringLiteral("[LocalStorageService] Listing stopped: the program is ending"));
    return true;
}
} // namespace

void LocalStorageService::shutdown()
{
    g_ending.store(true, std::memory_order_relaxed);
}

QList<LocalItem> LocalStorageService::listFolder(const QString& folder)
{
    QList<LocalItem> folders;
    QList<LocalItem> files;
    if (!QDir(folder).exists())
        return {};
    // Hidden entries (the staging folder among them) are skipped by name
    // below. Entry by entry, so that the end of the program can stop it.
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    while (it.hasNext()) {
        if (ending())
            return {};
        it.next();
        const QFileInfo info = it.fileInfo();
        const QString name = info.fileName();
        if (name.startsWith(QLatin1Char('.')))
            continue;
        if (info.isDir() && !info.isSymLink()) {
            folders.append(LocalItem(info.filePath(), name, 0, info.lastModified(), true, QString()));
            continue;
        }
        if (!info.exists() && !info.isSymLink())
            continue; // vanished or unreadable
        const QString suffix = info.suffix();
        const QString extension = suffix.isEmpty() || name.lastIndexOf(QLatin1Char('.')) <= 0
            ? QString()
            : QLatin1Char('.') + suffix.toLower();
        files.append(LocalItem(
            info.filePath(), name, info.isSymLink() ? 0 : info.size(), info.lastModified(), false, extension));
    }
    if (ending())
        return {};
    std::stable_sort(folders.begin(), folders.end(),
        [](const LocalItem& a, const LocalItem& b) { return a.name().toLower() < b.name().toLower(); });
    std::stable_sort(
        files.begin(), files.end(), [](const LocalItem& a, const LocalItem& b) { return a.modified() > b.modified(); });
    return folders + files;
}

namespace {
LocalStorageService::ItemsSource& itemsSource()
{
    static LocalStorageService::ItemsSource source;
    return source;
}
} // namespace

void LocalStorageService::setItemsSourceForTesting(ItemsSource source)
{
    itemsSource() = std::move(source);
}

QFuture<QList<LocalItem>> LocalStorageService::getItems()
{
    if (itemsSource())
        return itemsSource()();
    try {
        const QString folder = FileHandler::getDownloadsDirectory();
        return QtConcurrent::run([folder] {
            try {
                return listFolder(folder);
            } catch (const std::exception& e) {
                logLine(QStringLiteral("[LocalStorageService] Error loading category ")
                    + storageCategoryText(StorageCategory::received) + QStringLiteral(": ")
                    + QString::fromUtf8(e.what()));
                return QList<LocalItem>();
            }
        });
    } catch (const std::exception& e) {
        logLine(QStringLiteral("[LocalStorageService] Error loading category ")
            + storageCategoryText(StorageCategory::received) + QStringLiteral(": ") + QString::fromUtf8(e.what()));
        return QtFuture::makeReadyFuture(QList<LocalItem>());
    }
}

} // namespace flurbeam
