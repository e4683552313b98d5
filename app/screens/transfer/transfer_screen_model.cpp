/*
 * Backs the transfer screen. TransferScreenModel pulls the batch from a TransferBatchSource on
 * each refresh, builds the summary map, the single-file spotlight and the per-row sender lines,
 * and feeds TransferRowsModel, which turns each file into list roles. Source changes refresh at
 * once for small batches and through a throttled timer for large ones. The row model watches the
 * folders of picture files, so previews follow files as they appear on disk or vanish. User
 * actions go back to the source, or come out as maps (snack, confirm, opened, viewer) for the
 * screen to act on.
 */
#include "screens/transfer/transfer_screen_model.h"

#include "screens/transfer/file_row_style.h"
#include "services/http/file_handler.h"
#include "services/launcher/desktop_launcher.h"
#include "services/support/shown_name.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QSet>
#include <QUrl>

namespace flurbeam {

namespace {
// Shared by every TransferScreenModel in the process. It holds the first file ids of batches
// already reported through successfulBatch() and keeps them until resetRatingMemory().
QSet<QString>& countedBatches()
{
    static QSet<QString> batches;
    return batches;
}

// Compares every field a row shows except the id, which update() checks on its own; rows that
// compare equal emit no dataChanged.
bool sameRow(const FileTransfer& a, const FileTransfer& b)
{
    return a.status() == b.status() && a.transferredBytes() == b.transferredBytes() && a.speed() == b.speed()
        && a.fileSize() == b.fileSize() && a.savedPath() == b.savedPath() && a.filePath() == b.filePath()
        && a.errorMessage() == b.errorMessage() && a.fileName() == b.fileName();
}

bool onDisk(const QString& path)
{
    // Empty paths and folders both count as absent.
    return !path.isEmpty() && QFileInfo(path).isFile();
}

QVariantMap snack(const QString& text)
{
    return { { QStringLiteral("action"), QStringLiteral("snack") }, { QStringLiteral("text"), text } };
}

QVariantMap openPath(const QString& path)
{
    // A file that would run asks for confirmation before anything is launched, and a launch that
    // fails becomes a snack.
    if (DesktopLauncher::fileWouldRunWhenOpened(path))
        return { { QStringLiteral("action"), QStringLiteral("confirm") }, { QStringLiteral("path"), path } };
    if (!DesktopLauncher::instance()->openFile(path))
        return snack(TransferScreenModel::cannotOpenFileText());
    return { { QStringLiteral("action"), QStringLiteral("opened") }, { QStringLiteral("path"), path } };
}

// The batch's peers by name, each once, in the order their files came.
QStringList distinctPeers(const QStringList& peers)
{
    QStringList out;
    QSet<QString> seen;
    for (const QString& p : peers) {
        // Empty names are skipped, so ["A", "", "B", "A"] gives ["A", "B"].
        if (!p.isEmpty() && !seen.contains(p)) {
            seen.insert(p);
            out << p;
        }
    }
    return out;
}

// A few names and how many more: the summary's line stays short.
QString peerListText(const QStringList& peers)
{
    constexpr int kNamed = 3;
    QStringList shown;
    // Five peers A to E give "A, B, C +2"; three or fewer are all named, with no count.
    for (qsizetype i = 0; i < std::min<qsizetype>(kNamed, peers.size()); ++i)
        shown << shownPeerName(peers.at(i));
    QString text = shown.join(QStringLiteral(", "));
    if (peers.size() > kNamed)
        text += QStringLiteral(" +%1").arg(peers.size() - kNamed);
    return text;
}

QVariantList toItems(const QList<FileTransfer>& files)
{
    QVariantList items;
    for (const FileTransfer& t : files) {
        const QVariantMap item = viewerItemOf(transferPath(t), t.fileSize(), t.createdAt());
        // Files not on disk are dropped, so an item's index need not match its file's index in the
        // batch.
        if (!item.isEmpty())
            items << item;
    }
    return items;
}
} // namespace

QVariantMap viewerItemOf(const QString& path, qint64 size, const QDateTime& modified)
{
    if (!onDisk(path))
        return {};
    const QFileInfo info(path);
    // A recorded size below 1 byte falls back to the size on disk.
    return { { QStringLiteral("path"), path }, { QStringLiteral("name"), info.fileName() },
        { QStringLiteral("size"), size >= 1 ? size : info.size() }, { QStringLiteral("modified"), modified },
        { QStringLiteral("isDirectory"), false }, { QStringLiteral("extension"), lowerExtension(path) } };
}

// ---- rows

TransferRowsModel::TransferRowsModel(QObject* parent)
    : QAbstractListModel(parent)
{
    // A change in a watched folder rechecks only the pictures inside that folder.
    connect(&_folders, &QFileSystemWatcher::directoryChanged, this,
        [this](const QString& folder) { recheckPictures(folder); });
}

QHash<int, QByteArray> TransferRowsModel::roleNames() const
{
    return { { FileIdRole, "fileId" }, { FileNameRole, "fileName" }, { ShownNameRole, "shownName" },
        { SizeTextRole, "sizeText" }, { PreviewUrlRole, "previewUrl" }, { ExtensionLabelRole, "extensionLabel" },
        { StatusTextRole, "statusText" }, { StatusColorRole, "statusColor" }, { ShowBarRole, "showBar" },
        { BarValueRole, "barValue" }, { BarColorRole, "barColor" }, { OutlineColorRole, "outlineColor" },
        { CompletedRole, "completed" }, { PathRole, "path" }, { PreviewRole, "preview" },
        { CategoryIconRole, "categoryIcon" }, { CategoryColorRole, "categoryColor" }, { ControlsRole, "controls" },
        { SenderTextRole, "senderText" } };
}

QVariant TransferRowsModel::data(const QModelIndex& index, int role) const
{
    // Rows past the end return an empty value.
    if (!index.isValid() || index.row() >= _files.size())
        return {};
    const FileTransfer& t = _files.at(index.row());
    switch (role) {
    case FileIdRole:
        return t.id();
    case FileNameRole:
        return t.fileName();
    case ShownNameRole:
        return shownPeerName(t.fileName());
    case SizeTextRole:
        return FileHandler::formatFileSize(t.fileSize());
    case ExtensionLabelRole:
        return extensionLabel(plainPeerName(t.fileName()));
    case PathRole:
        return transferPath(t);
    case PreviewRole: {
        const QString path = transferPath(t);
        return isPreviewableImage(path) && onDisk(path);
    }
    case PreviewUrlRole: {
        // A name may hold '#' or '%': only the file URL form finds it.
        const QString path = transferPath(t);
        return isPreviewableImage(path) && onDisk(path) ? QUrl::fromLocalFile(path) : QUrl();
    }
    case CategoryIconRole:
        return FileCategoryStyle::forFile(t.fileName()).icon;
    case CategoryColorRole:
        return FileCategoryStyle::forFile(t.fileName()).color;
    case SenderTextRole:
        // _senders is empty unless the batch has several senders, so most rows get an empty
        // string.
        return index.row() < _senders.size() ? _senders.at(index.row()) : QString();
    default:
        break;
    }
    // The remaining roles come from FileRowState, which is rebuilt for this one file on each call.
    const FileRowState r = FileRowState::of(t, _incoming);
    switch (role) {
    case StatusTextRole:
        return r.statusText;
    case StatusColorRole:
        return r.statusColor.toVariant();
    case ShowBarRole:
        return r.showBar;
    case BarValueRole:
        return r.barValue;
    case BarColorRole:
        return r.barColor;
    case OutlineColorRole:
        return r.outlineColor.toVariant();
    case CompletedRole:
        return r.completed;
    case ControlsRole: {
        QVariantList list;
        for (const RowControl& c : r.controls)
            list << c.toVariant();
        return list;
    }
    default:
        return {};
    }
}

void TransferRowsModel::update(const QList<FileTransfer>& files, bool incoming, const QStringList& senders)
{
    // With the same count, the same ids in the same order, the same direction and the same
    // senders, the rows are updated in place; anything else resets the whole model.
    bool sameIds = files.size() == _files.size() && incoming == _incoming && senders == _senders;
    for (qsizetype i = 0; sameIds && i < files.size(); ++i)
        sameIds = files[i].id() == _files[i].id();
    if (!sameIds) {
        beginResetModel();
        _files = files;
        _senders = senders;
        _incoming = incoming;
        endResetModel();
        // After a reset the picture folders may differ, so the watch list is rebuilt.
        _watchPictureFolders();
        return;
    }
    const QList<FileTransfer> old = std::exchange(_files, files);
    // Each run of consecutive changed rows becomes one dataChanged. With rows 2, 3, 4 and 6
    // changed, the signals cover 2..4 and 6..6.
    for (qsizetype i = 0; i < files.size(); ++i) {
        if (sameRow(old[i], files[i]))
            continue;
        qsizetype j = i;
        while (j + 1 < files.size() && !sameRow(old[j + 1], files[j + 1]))
            ++j;
        emit dataChanged(index(int(i)), index(int(j)));
        // Row j + 1 is either past the end or unchanged, so the loop's ++i may skip it.
        i = j;
    }
    _watchPictureFolders();
}

void TransferRowsModel::_watchPictureFolders()
{
    QStringList folders;
    for (const FileTransfer& t : std::as_const(_files)) {
        const QString path = transferPath(t);
        // Only picture files with a folder part are watched; a slash at index 0, or no slash at
        // all, gives no folder.
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        if (slash > 0 && isPreviewableImage(path))
            folders << path.left(slash);
    }
    // Sorting and removing duplicates lets the comparison with _wanted ignore order and repeats,
    // so an unchanged set causes no rewatch.
    folders.sort();
    folders.removeDuplicates();
    if (folders == _wanted)
        return;
    _wanted = folders;
    if (!_watched.isEmpty())
        _folders.removePaths(_watched);
    _watched.clear();
    // Folders that do not exist are remembered in _wanted but are not handed to the watcher.
    for (const QString& folder : std::as_const(folders))
        if (QFileInfo(folder).isDir())
            _watched << folder;
    if (!_watched.isEmpty())
        _folders.addPaths(_watched);
}

void TransferRowsModel::recheckPictures(const QString& folder)
{
    for (qsizetype i = 0; i < _files.size(); ++i) {
        const QString path = transferPath(_files[i]);
        // An empty folder means every picture. The trailing slash keeps "/a/b" from matching files
        // in "/a/bc". Only the two preview roles are reported.
        if (isPreviewableImage(path) && (folder.isEmpty() || path.startsWith(folder + QLatin1Char('/'))))
            emit dataChanged(index(int(i)), index(int(i)), { PreviewRole, PreviewUrlRole });
    }
    // Emitted even when no row matched, so the spotlight is read again.
    emit picturesRechecked();
}

// ---- screen

TransferScreenModel::TransferScreenModel(QObject* parent)
    : QObject(parent)
{
    // Single-shot, so each burst of large changes gets one deferred refresh; refresh() stops the
    // timer.
    _gathered.setSingleShot(true);
    _gathered.setInterval(kFrameMs);
    connect(&_gathered, &QTimer::timeout, this, &TransferScreenModel::refresh);
    // The one-file view shows the picture or the kind's icon as well.
    connect(&_rows, &TransferRowsModel::picturesRechecked, this, &TransferScreenModel::changed);
    // Starts with an empty batch, since no source is set yet.
    refresh();
}

TransferScreenModel::~TransferScreenModel()
{
    // A screen that goes away while visible tells its source that it no longer is.
    if (_visible && _source)
        _source->setTransferScreenVisible(false);
}

void TransferScreenModel::setSource(TransferBatchSource* source)
{
    if (_source == source)
        return;
    if (_source) {
        // Drops every connection from the old source to this object; the visible flag then moves
        // over to the new source.
        disconnect(_source, nullptr, this, nullptr);
        if (_visible)
            _source->setTransferScreenVisible(false);
    }
    _source = source;
    if (_source) {
        connect(_source, &TransferBatchSource::changed, this, &TransferScreenModel::_sourceChanged);
        if (_visible)
            _source->setTransferScreenVisible(true);
    }
    emit sourceChanged();
    refresh();
}

void TransferScreenModel::_sourceChanged()
{
    // A refresh costs the whole batch: a large one waits for the burst to end,
    // and a large batch arriving is shown on the next turn, not inside the
    // call that brought it.
    if (_files.size() < kGatherFromFiles && (!_source || _source->batchSize() < kGatherFromFiles)) {
        refresh();
        return;
    }
    // A refresh that costs much comes at most every four times its cost, so
    // that refreshing a huge batch takes a bounded share of the loop however
    // long the batch; a change after a quiet spell is shown within a frame.
    if (!_gathered.isActive()) {
        // The time since the last refresh ended, or zero if none has run.
        const qint64 quiet = _sinceRefresh.isValid() ? _sinceRefresh.elapsed() : 0;
        // Example: a refresh that took 50 ms and ended 30 ms ago waits max(kFrameMs, 200 - 30) =
        // 170 ms. After a long quiet spell the difference drops below kFrameMs, and the frame
        // delay wins.
        _gathered.start(std::max<qint64>(kFrameMs, 4 * _refreshCostMs - quiet));
    }
}

void TransferScreenModel::refresh()
{
    // Stops a pending deferred refresh, so this refresh is not repeated when the timer fires.
    _gathered.stop();
    QElapsedTimer cost;
    cost.start();
    _files = _source ? _source->batchTransfers() : QList<FileTransfer> {};
    const bool incomingBatch = _source && _source->isIncomingBatch();
    // Two senders at once share the screen: the summary names both, and each
    // row its own.
    const QStringList peers = _source ? _source->batchPeers() : QStringList {};
    const QStringList distinct = distinctPeers(peers);
    // Several distinct senders are listed by name. Otherwise the source's own peer name is shown,
    // and with no source, nothing.
    const QString peer = distinct.size() > 1 ? peerListText(distinct)
        : _source                            ? shownPeerName(_source->peerName())
                                             : QString();
    QStringList senders;
    // Per-row sender lines need one peer per file, so a list that does not line up with the batch
    // gives none.
    if (distinct.size() > 1 && peers.size() == _files.size()) {
        senders.reserve(peers.size());
        for (qsizetype i = 0; i < peers.size(); ++i) {
            // A file counts as incoming when the whole batch is or when its own record says so;
            // this picks "From" or "To".
            const bool in = incomingBatch || _files.at(i).isIncoming();
            senders << (peers.at(i).isEmpty()
                    ? QString()
                    : (in ? QStringLiteral("From ") : QStringLiteral("To ")) + shownPeerName(peers.at(i)));
        }
    }
    const std::optional<double> speed = _source ? _source->batchSpeed() : std::nullopt;
    _facts = BatchFacts::of(_files, incomingBatch, peer, speed);
    _summary = TransferSummary::of(_files, incomingBatch, peer, speed);
    QVariantList buttons;
    for (const SummaryButton& b : _summary.buttons)
        buttons << b.toVariant();
    // Indexed by the integer value of _summary.ringCase, so this order and that enum's must agree.
    static const char* const ringCases[] = { "cancelled", "failed", "partial", "paused", "running", "done" };
    _summaryMap = { { QStringLiteral("title"), _summary.title },
        { QStringLiteral("ringCase"), QString::fromLatin1(ringCases[int(_summary.ringCase)]) },
        { QStringLiteral("ringIcon"), _summary.ringIcon }, { QStringLiteral("ringColor"), _summary.ringColor },
        { QStringLiteral("ringValue"), _summary.ringValue }, { QStringLiteral("percentText"), _summary.percentText },
        { QStringLiteral("headline"), _summary.headline }, { QStringLiteral("speedPill"), _summary.speedPill },
        { QStringLiteral("speedText"), _summary.speedText }, { QStringLiteral("peer"), peer },
        { QStringLiteral("subtitle"), _summary.subtitle },
        { QStringLiteral("subtitleColor"), _summary.subtitleColor.toVariant() },
        { QStringLiteral("closeTooltip"), _summary.closeTooltip },
        { QStringLiteral("filesCounter"), _summary.filesCounter },
        { QStringLiteral("totalSizeText"), _summary.totalSizeText }, { QStringLiteral("buttons"), buttons } };
    // Fed after the summary, so the rows and the summary describe the same snapshot.
    _rows.update(_files, _facts.incoming, senders);
    // The cost covers the source read, the summary and the row update; _sourceChanged() uses it to
    // space out later refreshes.
    _refreshCostMs = cost.elapsed();
    _sinceRefresh.start();
    emit changed();
    // A finished batch with at least one completed file is counted once, keyed by its first file's
    // id, so a later refresh or a second screen on the same batch does not emit again.
    if (_facts.complete && _facts.completed >= 1 && !_files.isEmpty()) {
        // One count per batch, however many screens show it.
        if (!countedBatches().contains(_files.first().id())) {
            countedBatches().insert(_files.first().id());
            emit successfulBatch();
        }
    }
}

void TransferScreenModel::resetRatingMemory()
{
    countedBatches().clear();
}

QString TransferScreenModel::listTitle() const
{
    return QStringLiteral("Files (%1)").arg(_facts.total);
}

QString TransferScreenModel::listSubtitle() const
{
    return _facts.complete ? QStringLiteral("Click any file to view") : QStringLiteral("Transfer queue");
}

QVariantMap TransferScreenModel::spotlight() const
{
    // Only a batch of exactly one file that finished and completed gets the one-file view;
    // otherwise the map is empty.
    if (!(_facts.total == 1 && _facts.complete && _facts.completed == 1))
        return {};
    const FileTransfer& t = _files.first();
    const QString path = transferPath(t);
    const FileCategoryStyle style = FileCategoryStyle::forFile(t.fileName());
    const QString ext = extensionLabel(plainPeerName(t.fileName()));
    const bool previewable = isPreviewableImage(path) && onDisk(path);
    return { { QStringLiteral("fileId"), t.id() }, { QStringLiteral("fileName"), t.fileName() },
        { QStringLiteral("shownName"), shownPeerName(t.fileName()) }, { QStringLiteral("path"), path },
        { QStringLiteral("preview"), previewable },
        { QStringLiteral("previewUrl"), previewable ? QUrl::fromLocalFile(path) : QUrl() },
        { QStringLiteral("sizeLine"),
            FileHandler::formatFileSize(t.fileSize()) + (ext.isEmpty() ? QString() : QStringLiteral(" • ") + ext) },
        { QStringLiteral("categoryIcon"), style.icon }, { QStringLiteral("categoryColor"), style.color },
        { QStringLiteral("openLabel"), previewable ? QStringLiteral("View File") : QStringLiteral("Open File") },
        { QStringLiteral("openIcon"), previewable ? QStringLiteral("visibility") : QStringLiteral("open_in_new") } };
}

// The pointer points into _files and stays valid only until the next refresh replaces the list.
const FileTransfer* TransferScreenModel::find(const QString& fileId) const
{
    for (const FileTransfer& t : _files)
        if (t.id() == fileId)
            return &t;
    return nullptr;
}

QVariantList TransferScreenModel::completedItems() const
{
    QList<FileTransfer> completed;
    for (const FileTransfer& t : _files)
        if (t.status() == TransferStatus::completed)
            completed << t;
    return toItems(completed);
}

QVariantMap TransferScreenModel::openFile(const QString& fileId, bool forceSystemApp)
{
    const FileTransfer* t = find(fileId);
    const QString path = t ? transferPath(*t) : QString();
    if (!onDisk(path)) {
        // The file is gone, so every picture row's preview is checked again.
        _rows.recheckPictures();
        return snack(QStringLiteral("File is not available on disk"));
    }
    if (!forceSystemApp && isGalleryImage(path)) {
        QVariantList items = completedItems();
        int index = -1;
        // The last item with this path wins, because the loop does not stop at the first match.
        for (int i = 0; i < items.size(); ++i)
            if (items[i].toMap().value(QStringLiteral("path")).toString() == path)
                index = i;
        // The picture is on disk but is not among the completed items, for instance a file still
        // in progress that already has a path; the viewer then shows it alone.
        if (index < 0) {
            items = { viewerItemOf(path, t->fileSize(), t->createdAt()) };
            index = 0;
        }
        return { { QStringLiteral("action"), QStringLiteral("viewer") }, { QStringLiteral("items"), items },
            { QStringLiteral("index"), index } };
    }
    return openPath(path);
}

QVariantMap TransferScreenModel::openGallery()
{
    const QVariantList items = completedItems();
    if (items.isEmpty())
        return snack(QStringLiteral("Files are not available on disk"));
    // The viewer opens at the first picture among the completed files, or at the first item when
    // none of them is a picture.
    static const QSet<QString> pictures { ".jpg", ".jpeg", ".png", ".gif", ".webp", ".heic", ".bmp", ".svg" };
    int index = 0;
    for (int i = 0; i < items.size(); ++i) {
        if (pictures.contains(items[i].toMap().value(QStringLiteral("extension")).toString())) {
            index = i;
            break;
        }
    }
    return { { QStringLiteral("action"), QStringLiteral("viewer") }, { QStringLiteral("items"), items },
        { QStringLiteral("index"), index } };
}

bool TransferScreenModel::showInFolder(const QString& fileId)
{
    const FileTransfer* t = find(fileId);
    const QString path = t ? transferPath(*t) : QString();
    // Only an empty path is refused here; whether the file exists is left to the launcher.
    if (path.isEmpty())
        return false;
    return DesktopLauncher::instance()->showInFolder(path);
}

bool TransferScreenModel::openFolder()
{
    // Shows the folder of the first completed file. An empty path there ends the search with false
    // instead of trying the next file.
    for (const FileTransfer& t : _files) {
        if (t.status() != TransferStatus::completed)
            continue;
        const QString path = transferPath(t);
        if (path.isEmpty())
            return false;
        return DesktopLauncher::instance()->showInFolder(path);
    }
    return false;
}

// This and the other controls below forward to the source and do nothing without one.
void TransferScreenModel::togglePauseAll()
{
    if (_source)
        _source->togglePauseAll();
}

void TransferScreenModel::cancelAll()
{
    if (_source)
        _source->cancelAll();
}

void TransferScreenModel::togglePauseFile(const QString& fileId)
{
    if (_source)
        _source->togglePauseFile(fileId);
}

void TransferScreenModel::cancelFile(const QString& fileId)
{
    if (_source)
        _source->cancelFile(fileId);
}

void TransferScreenModel::closeSession()
{
    if (_source)
        _source->closeSession();
}

void TransferScreenModel::setScreenVisible(bool visible)
{
    // The flag is kept so that setSource() and the destructor can pass it on, even when no source
    // is set now.
    _visible = visible;
    if (_source)
        _source->setTransferScreenVisible(visible);
}

} // namespace flurbeam
