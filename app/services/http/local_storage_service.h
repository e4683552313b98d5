#pragma once

#include "models/local_item.h"

#include <QFuture>
#include <QList>
#include <QString>

#include <functional>

namespace flurbeam {

// The category of local storage a listing covers.
enum class StorageCategory { received };

// "StorageCategory.received".
QString storageCategoryText(StorageCategory category);

// Lists the receive folder for the screens, off the event loop.
class LocalStorageService {
public:
    LocalStorageService() = delete;

    // Folders first (by lower-cased name), then files (newest first); hidden
    // entries and links' targets are not followed or listed.
    static QFuture<QList<LocalItem>> getItems();

    // The walk itself, on the calling thread.
    static QList<LocalItem> listFolder(const QString& folder);

    // Tests hand out listings of their own through this (empty: the folder).
    using ItemsSource = std::function<QFuture<QList<LocalItem>>()>;
    static void setItemsSourceForTesting(ItemsSource source);
};

} // namespace flurbeam
