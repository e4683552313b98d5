#include "providers/transfer_provider.h"

#include "services/http/http_transfer_server.h"
#include "services/nearby/nearby_service.h"
#include "services/support/coro.h"
#include "services/support/log_line.h"
#include "services/support/shown_name.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace flurbeam {

namespace {

enum Role {
    IdRole = Qt::UserRole + 1,
    FileNameRole,
    DisplayNameRole,
    FileSizeRole,
    TransferredBytesRole,
    StatusRole,
    StatusNameRole,
    ErrorMessageRole,
    CreatedAtMsRole,
    SavedPathRole,
    FilePathRole,
    SpeedRole,
    FormattedSpeedRole,
    IsIncomingRole,
    ProgressRole,
};

const QList<QPair<int, QByteArray>>& roleList()
{
    static const QList<QPair<int, QByteArray>> roles {
        { IdRole, "id" },
        { FileNameRole, "fileName" },
        { DisplayNameRole, "displayName" },
        { FileSizeRole, "fileSize" },
        { TransferredBytesRole, "transferredBytes" },
        { StatusRole, "status" },
        { StatusNameRole, "statusName" },
        { ErrorMessageRole, "errorMessage" },
        { CreatedAtMsRole, "createdAtMs" },
        { SavedPathRole, "savedPath" },
        { FilePathRole, "filePath" },
        { SpeedRole, "speed" },
        { FormattedSpeedRole, "formattedSpeed" },
        { IsIncomingRole, "isIncoming" },
        { ProgressRole, "progress" },
    };
    return roles;
}

QString sessionKey(const QString& sessionId, const QString& fileId)
{
    return sessionId + QLatin1Char('\n') + fileId;
}

bool isFinished(TransferStatus s)
{
    return s == TransferStatus::completed || s == TransferStatus::failed || s == TransferStatus::cancelled;
}

} // namespace

// ---- TransferBatchModel ----

TransferBatchModel::TransferBatchModel(TransferProvider* provider)
    : QAbstractListModel(provider)
    , _provider(provider)
{
}

int TransferBatchModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    if (_provider->_currentBatchIds.isEmpty())
        return _provider->_activeTransfer ? 1 : 0;
    return int(_provider->_currentBatchIds.size());
}

QVariant TransferBatchModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    std::optional<FileTransfer> record;
    if (_provider->_currentBatchIds.isEmpty())
        record = _provider->_activeTransfer;
    else
        record = _provider->findTransfer(_provider->_currentBatchIds.at(index.row()));
    if (!record)
        return {};
    for (const auto& [r, name] : roleList()) {
        if (r == role)
            return TransferProvider::transferToMap(*record).value(QString::fromLatin1(name));
    }
    return {};
}

QHash<int, QByteArray> TransferBatchModel::roleNames() const
{
    QHash<int, QByteArray> out;
    for (const auto& [r, name] : roleList())
        out.insert(r, name);
    return out;
}

QVariantMap TransferBatchModel::get(int row) const
{
    if (row < 0 || row >= rowCount())
        return {};
    if (_provider->_currentBatchIds.isEmpty())
        return _provider->_activeTransfer ? TransferProvider::transferToMap(*_provider->_activeTransfer)
                                          : QVariantMap();
    const auto record = _provider->findTransfer(_provider->_currentBatchIds.at(row));
    return record ? TransferProvider::transferToMap(*record) : QVariantMap();
}

void TransferBatchModel::_reset()
{
    beginResetModel();
    endResetModel();
    emit countChanged();
}

void TransferBatchModel::_rowChanged(int row)
{
    const QModelIndex i = index(row);
    emit dataChanged(i, i);
}

void TransferBatchModel::_appended(int first, int last)
{
    beginInsertRows(QModelIndex(), first, last);
    endInsertRows();
    emit countChanged();
}

// ---- TransferProvider ----

TransferProvider::TransferProvider(QObject* parent)
    : QObject(parent)
    , _batchModel(new TransferBatchModel(this))
{
}

TransferProvider::~TransferProvider() = default;

QList<FileTransfer> TransferProvider::transfers() const
{
    QList<FileTransfer> out;
    out.reserve(qsizetype(_order.size()));
    for (auto it = _order.rbegin(); it != _order.rend(); ++it)
        out.append(_entries.value(*it).record);
    return out;
}

FileTransfer TransferProvider::transferAt(int index) const
{
    Q_ASSERT(index >= 0 && index < int(_order.size()));
    return _entries.value(_order[_order.size() - 1 - size_t(index)]).record;
}

QVariantMap TransferProvider::transferMapAt(int index) const
{
    if (index < 0 || index >= int(_order.size()))
        return {};
    return transferToMap(transferAt(index));
}

std::optional<FileTransfer> TransferProvider::findTransfer(const QString& id) const
{
    const Entry* e = _find(id);
    if (!e)
        return std::nullopt;
    return e->record;
}

const TransferProvider::Entry* TransferProvider::_find(const QString& id) const
{
    const auto seq = _byId.constFind(id);
    if (seq == _byId.cend())
        return nullptr;
    const auto e = _entries.constFind(*seq);
    return e == _entries.cend() ? nullptr : &*e;
}

TransferProvider::Entry* TransferProvider::_find(const QString& id, const QString& sessionId)
{
    if (!sessionId.isEmpty()) {
        const auto bySession = _bySession.constFind(sessionKey(sessionId, id));
        if (bySession != _bySession.cend()) {
            auto e = _entries.find(*bySession);
            if (e != _entries.end())
                return &*e;
        }
    }
    const auto seq = _byId.constFind(id);
    if (seq == _byId.cend())
        return nullptr;
    auto e = _entries.find(*seq);
    if (e == _entries.end())
        return nullptr;
    // An event of another session never touches a record whose session is known.
    if (!sessionId.isEmpty() && !e->sessionId.isEmpty() && e->sessionId != sessionId)
        return nullptr;
    return &*e;
}

void TransferProvider::_insert(const FileTransfer& record, const QString& sessionId)
{
    const quint64 seq = _nextSeq++;
    _entries.insert(seq, Entry { seq, record, sessionId });
    _order.push_back(seq);
    _byId.insert(record.id(), seq);
    if (!sessionId.isEmpty())
        _bySession.insert(sessionKey(sessionId, record.id()), seq);
    _rowMayBeActive(record);
    if (_entries.size() > _pruneAt)
        _prune();
}

void TransferProvider::_replace(Entry& entry, const FileTransfer& record)
{
    entry.record = record;
    if (_currentBatchIds.isEmpty())
        return;
    const auto row = _batchRowById.constFind(record.id());
    if (row != _batchRowById.cend() && _byId.value(record.id()) == entry.seq) {
        _rowMayBeActive(record);
        _batchModel->_rowChanged(*row);
    }
}

void TransferProvider::_rowMayBeActive(const FileTransfer& record)
{
    if (!isActiveStatus(record.status()))
        return;
    const auto row = _batchRowById.constFind(record.id());
    if (row != _batchRowById.cend() && *row < _firstActiveRow)
        _firstActiveRow = *row;
}

void TransferProvider::_prune()
{
    QSet<quint64> kept;
    for (const QString& id : std::as_const(_currentBatchIds)) {
        if (_byId.contains(id))
            kept.insert(_byId.value(id));
    }
    const size_t recent = std::min(_order.size(), size_t(kKeptRecentRecords));
    for (size_t i = 0; i < recent; ++i)
        kept.insert(_order[_order.size() - 1 - i]);

    const qsizetype target = kMaxRecords - kPruneSlack;
    std::deque<quint64> order;
    for (const quint64 seq : _order) {
        auto e = _entries.find(seq);
        if (_entries.size() > target && !kept.contains(seq) && isFinished(e->record.status())) {
            const QString id = e->record.id();
            if (_byId.value(id) == seq)
                _byId.remove(id);
            if (!e->sessionId.isEmpty()) {
                const QString key = sessionKey(e->sessionId, id);
                if (_bySession.value(key) == seq)
                    _bySession.remove(key);
            }
            _entries.erase(e);
            continue;
        }
        order.push_back(seq);
    }
    _order.swap(order);
    ++_pruneRuns;
    // What had to stay is scanned again only after half as many new records
    // again: amortised constant per insert.
    const qsizetype left = _entries.size();
    _pruneAt = left <= target ? kMaxRecords : left + std::max<qsizetype>(kPruneSlack, left / 2);
}

void TransferProvider::_setBatchIds(const QStringList& ids)
{
    _currentBatchIds = ids;
    _firstActiveRow = 0;
    _batchRowById.clear();
    for (int i = 0; i < ids.size(); ++i) {
        if (!_batchRowById.contains(ids.at(i)))
            _batchRowById.insert(ids.at(i), i);
    }
    _batchModel->_reset();
}

void TransferProvider::_appendBatchId(const QString& id)
{
    const bool wasEmpty = _currentBatchIds.isEmpty();
    _currentBatchIds.append(id);
    const int row = int(_currentBatchIds.size()) - 1;
    if (!_batchRowById.contains(id))
        _batchRowById.insert(id, row);
    if (wasEmpty)
        _batchModel->_reset(); // the single active-transfer row gives way to the batch
    else
        _batchModel->_appended(row, row);
}

void TransferProvider::_notify()
{
    if (_currentBatchIds.isEmpty())
        _batchModel->_reset();
    emit changed();
}

void TransferProvider::setTransferScreenVisible(bool visible)
{
    if (_transferScreenVisible == visible)
        return;
    _transferScreenVisible = visible;
    emit changed();
}

// ---- derived values ----

QList<FileTransfer> TransferProvider::currentBatchTransfers() const
{
    QList<FileTransfer> out;
    if (_currentBatchIds.isEmpty()) {
        if (_activeTransfer)
            out.append(*_activeTransfer);
        return out;
    }
    out.reserve(_currentBatchIds.size());
    for (const QString& id : _currentBatchIds) {
        if (const Entry* e = _find(id))
            out.append(e->record);
    }
    return out;
}

std::optional<FileTransfer> TransferProvider::currentActiveFile() const
{
    const QList<FileTransfer> batch = currentBatchTransfers();
    for (const TransferStatus wanted :
        { TransferStatus::inProgress, TransferStatus::paused, TransferStatus::pending }) {
        for (const FileTransfer& t : batch) {
            if (t.status() == wanted)
                return t;
        }
    }
    if (!batch.isEmpty())
        return batch.last();
    return std::nullopt;
}

std::optional<FileTransfer> TransferProvider::_firstActiveInBatch() const
{
    if (_currentBatchIds.isEmpty())
        return _activeTransfer && isActiveStatus(_activeTransfer->status()) ? _activeTransfer : std::nullopt;
    for (; _firstActiveRow < _currentBatchIds.size(); ++_firstActiveRow) {
        const Entry* e = _find(_currentBatchIds.at(_firstActiveRow));
        if (e && isActiveStatus(e->record.status()))
            return e->record;
    }
    return std::nullopt;
}

bool TransferProvider::isActiveStatus(TransferStatus s)
{
    return s == TransferStatus::pending || s == TransferStatus::inProgress || s == TransferStatus::paused;
}

bool TransferProvider::hasActiveBatch() const
{
    return _firstActiveInBatch().has_value();
}

bool TransferProvider::isBatchComplete() const
{
    const bool empty = _currentBatchIds.isEmpty() && !_activeTransfer;
    return !empty && !hasActiveBatch();
}

bool TransferProvider::isBatchPaused() const
{
    bool anyActive = false;
    for (const FileTransfer& t : currentBatchTransfers()) {
        if (!isActiveStatus(t.status()))
            continue;
        anyActive = true;
        if (t.status() != TransferStatus::paused)
            return false;
    }
    return anyActive;
}

qint64 TransferProvider::totalBatchBytes() const
{
    qint64 sum = 0;
    for (const FileTransfer& t : currentBatchTransfers())
        sum += t.fileSize();
    return sum;
}

qint64 TransferProvider::transferredBatchBytes() const
{
    qint64 sum = 0;
    for (const FileTransfer& t : currentBatchTransfers())
        sum += t.status() == TransferStatus::completed ? t.fileSize() : t.transferredBytes();
    return sum;
}

double TransferProvider::batchProgress() const
{
    const qint64 total = totalBatchBytes();
    if (total <= 0)
        return isBatchComplete() ? 1.0 : 0.0;
    return std::clamp(double(transferredBatchBytes()) / double(total), 0.0, 1.0);
}

int TransferProvider::completedBatchCount() const
{
    const auto batch = currentBatchTransfers();
    return int(std::count_if(
        batch.begin(), batch.end(), [](const FileTransfer& t) { return t.status() == TransferStatus::completed; }));
}

int TransferProvider::cancelledBatchCount() const
{
    const auto batch = currentBatchTransfers();
    return int(std::count_if(
        batch.begin(), batch.end(), [](const FileTransfer& t) { return t.status() == TransferStatus::cancelled; }));
}

int TransferProvider::failedBatchCount() const
{
    const auto batch = currentBatchTransfers();
    return int(std::count_if(batch.begin(), batch.end(), [](const FileTransfer& t) {
        return t.status() == TransferStatus::failed || t.status() == TransferStatus::cancelled;
    }));
}

double TransferProvider::currentBatchSpeed() const
{
    for (const FileTransfer& t : currentBatchTransfers()) {
        if (t.status() == TransferStatus::inProgress)
            return t.speed();
    }
    return 0.0;
}

// ---- batches ----

QFuture<bool> TransferProvider::sendFiles(const NearbyDevice& device, const QStringList& files, NearbyService* service)
{
    if (files.isEmpty())
        return coro::ready(false);
    const bool joins = _transferScreenVisible && !_isIncomingBatch && !_currentBatchIds.isEmpty() && hasActiveBatch();
    if (!joins)
        _setBatchIds({});
    _isIncomingBatch = false;
    _peerName = device.name();
    _outgoingService = service;

    const QDateTime now = QDateTime::currentDateTime();
    const QString stamp = QString::number(now.toMSecsSinceEpoch());
    QList<FileTransfer> records;
    for (int i = 0; i < files.size(); ++i) {
        const QString& path = files.at(i);
        const QFileInfo info(path);
        if (!info.isFile()) {
            logLine(QStringLiteral("[TransferProvider] Cannot read the length of ") + path);
            if (!records.isEmpty())
                _activeTransfer = records.first();
            _notify();
            return coro::ready(false);
        }
        const FileTransfer record(stamp + QLatin1Char('_') + QString::number(i), info.fileName(), info.size(),
            i == 0 ? TransferStatus::inProgress : TransferStatus::pending, false,
            { .createdAt = now, .filePath = path });
        _insert(record, QString());
        _appendBatchId(record.id());
        records.append(record);
    }
    _activeTransfer = records.first();
    _notify();
    if (!service)
        return coro::ready(false);
    return service->sendFilesStream(files, device, records);
}

void TransferProvider::handleIncomingBatch(
    const NearbyDevice& sender, const QList<FileTransfer>& files, const QString& sessionId)
{
    if (files.isEmpty())
        return;
    const bool joins = _transferScreenVisible && !_currentBatchIds.isEmpty() && _isIncomingBatch;
    if (!joins) {
        _setBatchIds({});
        _isIncomingBatch = true;
    }
    _peerName = sender.name();
    std::optional<FileTransfer> first;
    for (const FileTransfer& f : files) {
        const FileTransfer copy = f.copyWith({ .isIncoming = true });
        _insert(copy, sessionId);
        _appendBatchId(copy.id());
        if (!first)
            first = copy;
    }
    _activeTransfer = first;
    logLine(QStringLiteral("[TransferProvider] Handling incoming batch (") + QString::number(files.size())
        + QStringLiteral(" files) from ") + sender.name());
    _notify();
    if (onTransferStarted)
        onTransferStarted();
}

void TransferProvider::handleIncomingTransfer(
    const NearbyDevice& sender, const FileTransfer& file, const QString& sessionId)
{
    handleIncomingBatch(sender, { file }, sessionId);
}

void TransferProvider::updateTransferProgress(
    const QString& fileId, qint64 bytes, qint64 total, double speed, const QString& sessionId)
{
    Entry* e = _find(fileId, sessionId);
    if (!e || e->record.status() == TransferStatus::completed || e->record.status() == TransferStatus::cancelled)
        return;
    const bool paused = e->record.status() == TransferStatus::paused;
    const FileTransfer copy = e->record.copyWith({
        .fileSize = total >= 1 ? total : e->record.fileSize(),
        .transferredBytes = bytes,
        .status = paused ? TransferStatus::paused : TransferStatus::inProgress,
        .speed = paused ? 0.0 : speed,
    });
    _replace(*e, copy);
    _activeTransfer = copy;
    _notify();
}

void TransferProvider::setTransferPaused(const QString& fileId, bool paused, const QString& sessionId)
{
    Entry* e = _find(fileId, sessionId);
    if (!e || isFinished(e->record.status()))
        return;
    const FileTransfer& r = e->record;
    const TransferStatus target = paused ? TransferStatus::paused
        : r.transferredBytes() < 1       ? TransferStatus::pending
                                         : TransferStatus::inProgress;
    if (r.status() == target && (!paused || r.speed() == 0.0))
        return;
    FileTransfer::Changes changes { .status = target };
    if (paused)
        changes.speed = 0.0;
    const FileTransfer copy = r.copyWith(changes);
    _replace(*e, copy);
    if (_activeTransfer && _activeTransfer->id() == fileId)
        _activeTransfer = copy;
    else
        _activeTransfer = currentActiveFile();
    _notify();
}

void TransferProvider::markTransferCompleted(const QString& fileId, const QString& path, const QString& sessionId)
{
    Entry* e = _find(fileId, sessionId);
    if (!e)
        return;
    const FileTransfer& r = e->record;
    FileTransfer::Changes changes {
        .transferredBytes = r.fileSize(), .status = TransferStatus::completed, .speed = 0.0
    };
    if (r.isIncoming())
        changes.savedPath = path;
    else if (!r.filePath() || r.filePath()->isEmpty())
        changes.filePath = path;
    _storeEnded(*e, r.copyWith(changes));
    if (isBatchComplete() && onBatchCompleted)
        onBatchCompleted();
}

// A failed file does not end the batch for the listener: only completion and
// cancellation do.
void TransferProvider::markTransferFailed(const QString& fileId, const QString& message, const QString& sessionId)
{
    _endUnfinished(fileId, sessionId, TransferStatus::failed, message);
}

void TransferProvider::markTransferCancelled(const QString& fileId, const QString& sessionId)
{
    if (_endUnfinished(fileId, sessionId, TransferStatus::cancelled, kCancelledMessage) && isBatchComplete()
        && onBatchCompleted)
        onBatchCompleted();
}

void TransferProvider::markTransfersCancelled(const QStringList& fileIds, const QString& sessionId)
{
    if (_endAllUnfinished(fileIds, sessionId, TransferStatus::cancelled, kCancelledMessage) && isBatchComplete()
        && onBatchCompleted)
        onBatchCompleted();
}

void TransferProvider::markTransfersFailed(const QStringList& fileIds, const QString& message, const QString& sessionId)
{
    _endAllUnfinished(fileIds, sessionId, TransferStatus::failed, message);
}

bool TransferProvider::_endAllUnfinished(
    const QStringList& fileIds, const QString& sessionId, TransferStatus status, const QString& message)
{
    std::optional<FileTransfer> last;
    for (const QString& id : fileIds) {
        Entry* e = _find(id, sessionId);
        if (!e || e->record.status() == TransferStatus::completed || e->record.status() == TransferStatus::cancelled)
            continue;
        last = e->record.copyWith({ .status = status, .errorMessage = message, .speed = 0.0 });
        _replace(*e, *last);
    }
    if (!last)
        return false;
    const auto active = _firstActiveInBatch();
    _activeTransfer = active ? active : last;
    _notify();
    return true;
}

bool TransferProvider::_endUnfinished(
    const QString& fileId, const QString& sessionId, TransferStatus status, const QString& message)
{
    Entry* e = _find(fileId, sessionId);
    if (!e || e->record.status() == TransferStatus::completed || e->record.status() == TransferStatus::cancelled)
        return false;
    _storeEnded(*e, e->record.copyWith({ .status = status, .errorMessage = message, .speed = 0.0 }));
    return true;
}

void TransferProvider::_storeEnded(Entry& entry, const FileTransfer& record)
{
    _replace(entry, record);
    const auto active = _firstActiveInBatch();
    _activeTransfer = active ? active : record;
    _notify();
}

void TransferProvider::_cancelIncomingAtServer(const Entry& entry)
{
    if (!entry.record.isIncoming() || entry.sessionId.isEmpty() || !_incomingService)
        return;
    _incomingService->httpServer()->cancelIncomingFile(entry.sessionId, entry.record.id());
}

// ---- the transfer screen's controls ----

QFuture<void> TransferProvider::cancelFile(const QString& fileId)
{
    Entry* e = _find(fileId, QString());
    const bool wasActive = e && isActiveStatus(e->record.status());
    const Entry incoming = e ? *e : Entry {};
    markTransferCancelled(fileId);
    // An incoming file is cancelled at the server too, its partial file deleted.
    if (wasActive)
        _cancelIncomingAtServer(incoming);
    if (_outgoingService && !(wasActive && incoming.record.isIncoming()))
        return _outgoingService->cancelFileTransfer(fileId);
    return coro::ready();
}

void TransferProvider::togglePauseFile(const QString& fileId)
{
    const Entry* e = _find(fileId);
    if (!e || isFinished(e->record.status()))
        return;
    const bool pause = e->record.status() != TransferStatus::paused;
    setTransferPaused(fileId, pause);
    if (_outgoingService)
        _outgoingService->setFilePaused(fileId, pause);
}

QList<TransferProvider::Entry*> TransferProvider::_selectionForAll()
{
    QList<Entry*> out;
    if (_currentBatchIds.isEmpty()) {
        for (auto it = _order.rbegin(); it != _order.rend(); ++it) {
            auto e = _entries.find(*it);
            if (e != _entries.end() && isActiveStatus(e->record.status()))
                out.append(&*e);
        }
        return out;
    }
    // Every record whose id is in the batch, whatever its age, as a scan of
    // the list would find them.
    QSet<QString> ids(_currentBatchIds.begin(), _currentBatchIds.end());
    QSet<quint64> seen;
    for (const QString& id : std::as_const(_currentBatchIds)) {
        const auto seq = _byId.constFind(id);
        if (seq == _byId.cend() || seen.contains(*seq))
            continue;
        seen.insert(*seq);
        auto e = _entries.find(*seq);
        if (e != _entries.end() && isActiveStatus(e->record.status()))
            out.append(&*e);
    }
    return out;
}

void TransferProvider::togglePauseAll()
{
    const bool pause = !isBatchPaused();
    bool changedAny = false;
    bool outgoing = false;
    for (Entry* e : _selectionForAll()) {
        const FileTransfer& r = e->record;
        outgoing = outgoing || !r.isIncoming();
        const TransferStatus target = pause ? TransferStatus::paused
            : r.transferredBytes() < 1      ? TransferStatus::pending
                                            : TransferStatus::inProgress;
        FileTransfer::Changes changes { .status = target };
        if (pause)
            changes.speed = 0.0;
        if (r.status() == target && (!pause || r.speed() == 0.0))
            continue;
        _replace(*e, r.copyWith(changes));
        changedAny = true;
    }
    if (changedAny) {
        _activeTransfer = currentActiveFile();
        _notify();
    }
    // A send minimised behind an incoming batch on screen runs on.
    if (_outgoingService && outgoing)
        _outgoingService->setBatchPaused(pause);
}

QFuture<void> TransferProvider::cancelAll()
{
    const bool wasComplete = isBatchComplete();
    QList<Entry> incoming;
    bool changedAny = false;
    bool outgoing = false;
    for (Entry* e : _selectionForAll()) {
        const FileTransfer copy = e->record.copyWith(
            { .status = TransferStatus::cancelled, .errorMessage = kCancelledMessage, .speed = 0.0 });
        _replace(*e, copy);
        if (copy.isIncoming())
            incoming.append(*e);
        else
            outgoing = true;
        changedAny = true;
    }
    if (changedAny) {
        _activeTransfer = currentActiveFile();
        _notify();
        if (!wasComplete && isBatchComplete() && onBatchCompleted)
            onBatchCompleted();
    }
    for (const Entry& e : incoming)
        _cancelIncomingAtServer(e);
    // A send minimised behind an incoming batch on screen runs on.
    if (_outgoingService && outgoing)
        return _outgoingService->cancelActiveBatch();
    return coro::ready();
}

void TransferProvider::closeSession()
{
    _setBatchIds({});
    _activeTransfer.reset();
    _peerName.reset();
    _outgoingService = nullptr;
    _notify();
}

// ---- QML forms ----

QString TransferProvider::statusName(TransferStatus s)
{
    switch (s) {
    case TransferStatus::pending:
        return QStringLiteral("pending");
    case TransferStatus::inProgress:
        return QStringLiteral("inProgress");
    case TransferStatus::completed:
        return QStringLiteral("completed");
    case TransferStatus::failed:
        return QStringLiteral("failed");
    case TransferStatus::cancelled:
        return QStringLiteral("cancelled");
    case TransferStatus::paused:
        return QStringLiteral("paused");
    }
    return QString();
}

QVariantMap TransferProvider::transferToMap(const FileTransfer& t)
{
    return {
        { QStringLiteral("id"), t.id() },
        { QStringLiteral("fileName"), t.fileName() },
        { QStringLiteral("displayName"), shownPeerName(t.fileName()) },
        { QStringLiteral("fileSize"), t.fileSize() },
        { QStringLiteral("transferredBytes"), t.transferredBytes() },
        { QStringLiteral("status"), int(t.status()) },
        { QStringLiteral("statusName"), statusName(t.status()) },
        { QStringLiteral("errorMessage"), t.errorMessage().value_or(QString()) },
        { QStringLiteral("createdAtMs"), t.createdAt().toMSecsSinceEpoch() },
        { QStringLiteral("savedPath"), t.savedPath().value_or(QString()) },
        { QStringLiteral("filePath"), t.filePath().value_or(QString()) },
        { QStringLiteral("speed"), t.speed() },
        { QStringLiteral("formattedSpeed"), t.formattedSpeed() },
        { QStringLiteral("isIncoming"), t.isIncoming() },
        { QStringLiteral("progress"), t.progress() },
    };
}

QVariantList TransferProvider::currentBatchTransfersList() const
{
    QVariantList out;
    for (const FileTransfer& t : currentBatchTransfers())
        out.append(transferToMap(t));
    return out;
}

QVariantMap TransferProvider::activeTransferMap() const
{
    return _activeTransfer ? transferToMap(*_activeTransfer) : QVariantMap();
}

QVariantMap TransferProvider::currentActiveFileMap() const
{
    const auto f = currentActiveFile();
    return f ? transferToMap(*f) : QVariantMap();
}

} // namespace flurbeam
