/*
 * A list model over the files of a folder, listed in the background, with a case-insensitive name
 * search. _items holds every listed file, and _shown holds indexes into _items for the rows that
 * match _query, so each row reaches its item through _shown. reload starts a listing tagged with a
 * generation number, and applyListing replaces both lists when the newest listing finishes; filter
 * rebuilds only _shown. The constructor's deferred call makes one listing run even when QML never
 * sets a folder.
 */
#include "screens/received_files/received_files_model.h"

#include "config/theme_color.h"
#include "services/http/file_handler.h"
#include "services/http/local_storage_service.h"
#include "services/launcher/desktop_launcher.h"
#include "services/support/shown_name.h"

#include <QColor>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QPointer>
#include <QSet>
#include <QTimer>

namespace flurbeam {

namespace {
const QSet<QString>& pictureExtensions()
{
    // Entries carry the leading dot and are lowercase, so an extension matches only in that form.
    static const QSet<QString> s { ".jpg", ".jpeg", ".png", ".gif", ".webp", ".heic", ".bmp", ".svg" };
    return s;
}

QVariantMap itemMap(const LocalItem& item)
{
    return { { QStringLiteral("path"), item.path() }, { QStringLiteral("name"), item.name() },
        { QStringLiteral("size"), item.size() }, { QStringLiteral("modified"), item.modified() },
        { QStringLiteral("isDirectory"), item.isDirectory() }, { QStringLiteral("extension"), item.extension() } };
}

struct Fallback {
    QString icon;
    ThemeColor color;
};

// The tests run in order (video, audio, archive, document), so an item that matches several gets
// the first icon.
Fallback fallbackOf(const LocalItem& item)
{
    static const QSet<QString> archives { ".zip", ".rar", ".7z", ".tar", ".gz" };
    if (item.isVideo())
        return { QStringLiteral("movie"), QColor(0xFFFF9500) };
    if (item.isAudio())
        return { QStringLiteral("music_note"), QColor(0xFFAF52DE) };
    if (archives.contains(item.extension()))
        return { QStringLiteral("folder_zip"), QColor(0xFFFF2D55) };
    if (item.isDocument())
        return { QStringLiteral("description"), QColor(0xFF007AFF) };
    return { QStringLiteral("insert_drive_file"), ThemeColor::textSecondary() };
}
} // namespace

ReceivedFilesModel::ReceivedFilesModel(QObject* parent)
    : QAbstractListModel(parent)
{
    // The first listing starts once QML has set the folder, if it does.
    QTimer::singleShot(0, this, [this] {
        // A setFolder made before this turn of the event loop has already called reload and set
        // _started, so no second listing starts.
        if (!_started)
            reload();
    });
}

QHash<int, QByteArray> ReceivedFilesModel::roleNames() const
{
    return { { PathRole, "path" }, { NameRole, "name" }, { ShownNameRole, "shownName" }, { SizeTextRole, "sizeText" },
        { DateTextRole, "dateText" }, { ExtensionRole, "extension" }, { IsImageRole, "isImage" },
        { ThumbnailRole, "thumbnail" }, { FallbackIconRole, "fallbackIcon" }, { FallbackColorRole, "fallbackColor" },
        { SizeRole, "size" } };
}

QVariant ReceivedFilesModel::data(const QModelIndex& index, int role) const
{
    // Rows past the filtered list answer an invalid variant.
    if (!index.isValid() || index.row() >= _shown.size())
        return {};
    const LocalItem& item = _items.at(_shown.at(index.row()));
    switch (role) {
    case PathRole:
        return item.path();
    case NameRole:
        return item.name();
    case ShownNameRole:
        return shownPeerName(item.name());
    case SizeTextRole:
        return FileHandler::formatFileSize(item.size());
    case DateTextRole:
        return formatDate(item.modified());
    case ExtensionRole:
        return item.extension();
    case IsImageRole:
        return item.isImage();
    case ThumbnailRole:
        // Decided by extension or video, unlike IsImageRole, which asks the item itself.
        return pictureExtensions().contains(item.extension()) || item.isVideo();
    case FallbackIconRole:
        return fallbackOf(item).icon;
    case FallbackColorRole:
        return fallbackOf(item).color.toVariant();
    case SizeRole:
        // Sent as a double so QML gets a plain number.
        return double(item.size());
    default:
        return {};
    }
}

void ReceivedFilesModel::setFolder(const QString& folder)
{
    if (folder == _folder)
        return;
    _folder = folder;
    emit folderChanged();
    reload();
}

void ReceivedFilesModel::setQuery(const QString& text)
{
    const QString trimmed = text.trimmed();
    // Compared after trimming, so "cat " after "cat" neither emits nor filters again.
    if (trimmed == _query)
        return;
    _query = trimmed;
    emit queryChanged();
    filter();
}

QString ReceivedFilesModel::totalSizeText() const
{
    return FileHandler::formatFileSize(_totalBytes);
}

QString ReceivedFilesModel::emptyState() const
{
    // Any shown row means no empty state; otherwise an empty listing and a search with no match
    // are told apart.
    if (!_shown.isEmpty())
        return {};
    return _items.isEmpty() ? QStringLiteral("noFiles") : QStringLiteral("noMatch");
}

bool ReceivedFilesModel::hasDocument() const
{
    for (const LocalItem& item : _items)
        if (item.isDocument())
            return true;
    return false;
}

void ReceivedFilesModel::reload()
{
    _started = true;
    // Each call takes a new number; only the watcher holding the latest one applies its result.
    const quint64 generation = ++_generation;
    if (!_loading) {
        _loading = true;
        emit loadingChanged();
    }
    // A copy, so a later setFolder cannot change the folder of this listing.
    const QString folder = _folder;
    auto* watcher = new QFutureWatcher<QList<LocalItem>>(this);
    connect(watcher, &QFutureWatcher<QList<LocalItem>>::finished, this, [this, watcher, generation] {
        // Every watcher is deleted, whether its answer is used or dropped.
        watcher->deleteLater();
        if (generation != _generation)
            return; // a newer listing is on its way
        // A future that is invalid or carries no result applies as an empty listing.
        applyListing(watcher->future().isValid() && watcher->future().resultCount() > 0 ? watcher->future().result()
                                                                                        : QList<LocalItem> {});
    });
    watcher->setFuture(
        folder.isEmpty() ? LocalStorageService::getItems() : LocalStorageService::listInBackground(folder));
}

void ReceivedFilesModel::applyListing(QList<LocalItem> items)
{
    beginResetModel();
    _items.clear();
    _totalBytes = 0;
    for (LocalItem& item : items) {
        // Folders are neither listed nor counted in the total.
        if (item.isDirectory())
            continue;
        _totalBytes += item.size();
        _items << std::move(item);
    }
    _shown.clear();
    // The current query is applied again to the new items so the search survives a reload.
    for (int i = 0; i < _items.size(); ++i)
        if (_query.isEmpty() || _items[i].name().toLower().contains(_query.toLower()))
            _shown << i;
    endResetModel();
    // Cleared only after the reset, so QML sees the new rows before loading ends.
    _loading = false;
    emit itemsChanged();
    emit shownChanged();
    emit loadingChanged();
    emit loaded();
}

void ReceivedFilesModel::filter()
{
    beginResetModel();
    _shown.clear();
    // Lowercased once, outside the loop.
    const QString q = _query.toLower();
    for (int i = 0; i < _items.size(); ++i)
        if (q.isEmpty() || _items[i].name().toLower().contains(q))
            _shown << i;
    endResetModel();
    emit shownChanged();
}

QVariantMap ReceivedFilesModel::itemAt(int row) const
{
    if (row < 0 || row >= _shown.size())
        return {};
    return itemMap(_items.at(_shown.at(row)));
}

QVariantMap ReceivedFilesModel::open(int row)
{
    if (row < 0 || row >= _shown.size())
        return { { QStringLiteral("action"), QStringLiteral("none") } };
    const LocalItem& item = _items.at(_shown.at(row));
    // The order matters: a picture goes to the viewer, and a file that would run asks for
    // confirmation before anything is handed to the desktop.
    if (item.isImage())
        return { { QStringLiteral("action"), QStringLiteral("viewer") }, { QStringLiteral("item"), itemMap(item) } };
    if (DesktopLauncher::fileWouldRunWhenOpened(item.path()))
        return { { QStringLiteral("action"), QStringLiteral("confirm") }, { QStringLiteral("path"), item.path() } };
    if (!DesktopLauncher::instance()->openFile(item.path()))
        return { { QStringLiteral("action"), QStringLiteral("failed") }, { QStringLiteral("path"), item.path() } };
    return { { QStringLiteral("action"), QStringLiteral("opened") }, { QStringLiteral("path"), item.path() } };
}

bool ReceivedFilesModel::showInFolder(const QString& path)
{
    return DesktopLauncher::instance()->showInFolder(path);
}

bool ReceivedFilesModel::openReceiveFolder()
{
    // An empty folder means the default receive folder, the Downloads directory.
    return DesktopLauncher::instance()->openFolder(_folder.isEmpty() ? FileHandler::getDownloadsDirectory() : _folder);
}

QString ReceivedFilesModel::deleteFile(const QString& path)
{
    QFile file(path);
    // A link whose target is gone does not "exist", yet it is listed: it goes too.
    const QFileInfo info(path);
    // A missing file that is not a link counts as already gone: no error, and the list reloads.
    if ((info.exists() || info.isSymLink()) && !file.remove())
        return QStringLiteral("Error deleting file: ") + file.errorString();
    reload();
    return {};
}

QString ReceivedFilesModel::formatDate(const QDateTime& modified)
{
    // The C locale keeps this pattern whatever the user's language; d and M have no leading zero
    // and HH is 24-hour.
    return QLocale::c().toString(modified.toLocalTime(), QStringLiteral("d/M/yyyy HH:mm"));
}

} // namespace flurbeam
