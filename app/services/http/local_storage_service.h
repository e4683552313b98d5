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

    // The walk of a given folder on a worker of the listings' own, which
    // starts it at once whatever else the program's threads are doing.
    static QFuture<QList<LocalItem>> listInBackground(const QString& folder);

    // The walk itself, on the calling thread. Each walk logs a numbered
    // "Listing N started" line first. Once the program ends it
    // answers an empty list.
    static QList<LocalItem> listFolder(const QString& folder);

    // The program is ending: every walk under way stops at its next entry
    // and answers an empty list, and so does every later one, so that the
    // exit does not wait for the walk of a large folder.
    static void shutdown();

    // Tests hand out listings of their own through this (empty: the folder).
    using ItemsSource = std::function<QFuture<QList<LocalItem>>()>;
    static void setItemsSourceForTesting(ItemsSource source);
};

} // namespace flurbeam
