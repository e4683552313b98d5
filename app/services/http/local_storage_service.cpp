#include "services/http/local_storage_service.h"

#include "services/http/file_handler.h"
#include "services/support/log_line.h"

#include <QDir>
#include <QFileInfo>
#include <QtConcurrent>

#include <algorithm>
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

QList<LocalItem> LocalStorageService::listFolder(const QString& folder)
{
    QList<LocalItem> folders;
    QList<LocalItem> files;
    const QDir dir(folder);
    if (!dir.exists())
        return {};
    // Hidden entries (the staging folder among them) are skipped by name below.
    const QFileInfoList entries
        = dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::NoSort);
    for (const QFileInfo& info : entries) {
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
