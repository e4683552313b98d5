/*
 * Keeps every file transfer of the session in an append-only store, indexed by id for the newest
 * record and by session for older records sharing an id, and shows the current batch through
 * TransferBatchModel, whose rows read this store directly. Network events update records through
 * _replace, which keeps the batch sums, the first-active-row cursor and the model's row signals in
 * step. Large batches are registered and ended in slices, one per zero-delay timer turn; events
 * arriving meanwhile queue behind them through _later, and user actions call _settle first. Byte
 * samples per file and per batch give speeds, which a periodic check sets to zero once nothing
 * moves for kQuietMs. The store is pruned past a moving threshold, keeping the batch, recent and
 * unfinished records.
 */
#include "providers/transfer_provider.h"

#include "services/http/http_transfer_server.h"
#include "services/nearby/nearby_service.h"
#include "services/support/coro.h"
#include "services/support/log_line.h"
#include "services/support/log_quote.h"
#include "services/support/shown_name.h"

#include <QDateTime>
#include <QFileInfo>
#include <QPromise>

#include <algorithm>

namespace flurbeam {

namespace {

// Roles start above Qt::UserRole so they never clash with Qt's own; each is read from
// transferToMap under the name roleList pairs it with.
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

// One list pairs each role with its QML name; roleNames and data both walk it, so a role added
// here reaches both.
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

// Key of _bySession: session and file id joined by a newline, e.g. session "s1" and file "f2" give
// "s1\nf2".
QString sessionKey(const QString& sessionId, const QString& fileId)
{
    return sessionId + QLatin1Char('\n') + fileId;
}

// The three end states; isActiveStatus covers the other three.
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

// With no batch rows, the lone active transfer still shows as one row.
int TransferBatchModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    if (_provider->_currentBatchIds.isEmpty())
        return _provider->_activeTransfer ? 1 : 0;
    return int(_provider->_currentBatchIds.size());
}

// Reads the provider on each call: the lone active transfer, or the record found for the row's id.
// The full map is built and only the asked role's key is taken, so an unknown role gives an empty
// QVariant.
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

// Same row mapping as data, for QML: a whole row as a map, empty when out of range or the record
// is gone.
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

// Resets drop all rows at once; used when a batch starts or clears and when the lone-transfer row
// may appear or vanish, so countChanged follows.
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

// Paired with _endAppend; used only when rows are added to a batch that already has rows.
void TransferBatchModel::_beginAppend(int first, int last)
{
    beginInsertRows(QModelIndex(), first, last);
}

void TransferBatchModel::_endAppend()
{
    endInsertRows();
    emit countChanged();
}

// ---- TransferProvider ----

TransferProvider::TransferProvider(QObject* parent, TimerSource* timers)
    : QObject(parent)
    , _batchModel(new TransferBatchModel(this))
    , _timers(timers ? timers : TimerSource::system())
{
    // Single shot at 0 ms: each timeout runs one slice and the handler restarts the timer while
    // slices remain, so every slice gets its own event-loop turn.
    _sliceTimer.setSingleShot(true);
    _sliceTimer.setInterval(0);
    connect(&_sliceTimer, &QTimer::timeout, this, [this] {
        _runSlice();
        if (!_slices.empty())
            _sliceTimer.start();
    });
}

TransferProvider::~TransferProvider() = default;

// Newest first: the store is appended in arrival order, so it is walked backwards.
QList<FileTransfer> TransferProvider::transfers() const
{
    QList<FileTransfer> out;
    out.reserve(qsizetype(_store.size()));
    for (auto it = _store.rbegin(); it != _store.rend(); ++it)
        out.append(it->record);
    return out;
}

// Index 0 is the newest record, e.g. with 5 records index 0 reads _store[4]; out of range only
// asserts, so callers check first as transferMapAt does.
FileTransfer TransferProvider::transferAt(int index) const
{
    Q_ASSERT(index >= 0 && index < int(_store.size()));
    return _store[_store.size() - 1 - size_t(index)].record;
}

QVariantMap TransferProvider::transferMapAt(int index) const
{
    if (index < 0 || index >= int(_store.size()))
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

// _byId holds for each id the position of its newest record; positions equal seq because _reindex
// renumbers after pruning.
const TransferProvider::Entry* TransferProvider::_find(const QString& id) const
{
    const auto seq = _byId.constFind(id);
    return seq == _byId.cend() ? nullptr : &_store[size_t(*seq)];
}

TransferProvider::Entry* TransferProvider::_newest(const QString& id)
{
    const auto seq = _byId.constFind(id);
    return seq == _byId.cend() ? nullptr : &_store[size_t(*seq)];
}

// Finds the record an event of sessionId means. An empty sessionId, or a newest record of that
// session, gives the newest; otherwise an older record of that session from _bySession; failing
// that, the newest only if its session is unknown. E.g. id "f" in session A (older) and B
// (newest): an event of A reaches the older record, one of C reaches none.
TransferProvider::Entry* TransferProvider::_find(const QString& id, const QString& sessionId)
{
    Entry* e = _newest(id);
    if (!e || sessionId.isEmpty() || e->sessionId == sessionId)
        return e;
    const auto hidden = _bySession.constFind(sessionKey(sessionId, id));
    if (hidden != _bySession.cend())
        return &_store[size_t(*hidden)];
    // An event of another session never touches a record whose session is known.
    return e->sessionId.isEmpty() ? e : nullptr;
}

// times is the number of rows showing the record; a negative times takes it back out. A completed
// record counts its whole size as transferred, whatever its last progress said.
void TransferProvider::BatchSums::add(const FileTransfer& t, int times)
{
    byStatus[int(t.status())] += times;
    totalBytes += times * t.fileSize();
    transferredBytes += times * (t.status() == TransferStatus::completed ? t.fileSize() : t.transferredBytes());
}

int TransferProvider::BatchSums::active() const
{
    return byStatus[int(TransferStatus::pending)] + byStatus[int(TransferStatus::inProgress)]
        + byStatus[int(TransferStatus::paused)];
}

// Inserts records[from, from+n) as new rows and returns a copy of the first inserted. A negative
// count means everything from `from` on; nothing to insert gives nullopt. With incoming set, every
// record is marked incoming.
std::optional<FileTransfer> TransferProvider::_insertAllInBatch(const QList<FileTransfer>& records,
    const QString& sessionId, const QString& peer, bool incoming, qsizetype from, qsizetype count)
{
    const qsizetype n = count < 0 ? records.size() - from : count;
    if (n <= 0)
        return std::nullopt;
    // An empty batch showed at most the lone-transfer row, which is no batch row, so it is reset
    // afterwards instead of appended to.
    const bool wasEmpty = _currentBatchIds.isEmpty();
    const int first = int(_currentBatchIds.size());
    if (!wasEmpty)
        _batchModel->_beginAppend(first, first + int(n) - 1);
    // Only large inserts reserve ahead: _byId by n, the row lists to at least half again their
    // capacity, the store to double.
    if (n > 64) {
        _byId.reserve(_byId.size() + n);
        // Grown by at least half, so that many batches joining stay linear.
        const qsizetype rows = std::max(first + n, _currentBatchIds.capacity() * 3 / 2);
        // E.g. 950 rows, n = 100 and capacity 1000 need 1050, so 1500 is reserved; nothing is
        // reserved while capacity suffices.
        if (_currentBatchIds.capacity() < first + n)
            _currentBatchIds.reserve(rows);
        if (_batchSeqs.capacity() < size_t(first + n))
            _batchSeqs.reserve(size_t(rows));
        if (_store.size() + size_t(n) > _store.capacity())
            _store.reserve(std::max(_store.size() + size_t(n), 2 * _store.capacity()));
    }
    // Copied right after the first insert from the store's back, where _insertInBatch put it.
    std::optional<FileTransfer> firstRecord;
    for (qsizetype i = from; i < from + n; ++i) {
        const FileTransfer& r = records.at(i);
        _insertInBatch(incoming && !r.isIncoming() ? r.copyWith({ .isIncoming = true }) : r, sessionId, peer);
        if (!firstRecord)
            firstRecord = _store.back().record;
    }
    if (wasEmpty)
        _batchModel->_reset(); // the single active-transfer row gives way to the batch
    else
        _batchModel->_endAppend();
    return firstRecord;
}

// Appends one record as a batch row. seq is the new store position, valid because seq always
// equals the index. Comparing _byId's size around operator[] tells a new id from a repeated one.
void TransferProvider::_insertInBatch(const FileTransfer& record, const QString& sessionId, const QString& peer)
{
    const quint64 seq = _store.size();
    const int row = int(_currentBatchIds.size());
    _store.push_back(Entry { seq, record, sessionId, peer });
    Entry& e = _store.back();
    const qsizetype known = _byId.size();
    quint64& newest = _byId[record.id()];
    // New id: the record shows in its own row only.
    if (_byId.size() != known) {
        newest = seq;
        e.batchRow = row;
        e.batchRows = 1;
    } else {
        // A repeated id hides the previous newest record; its session key goes into _bySession so
        // events naming that session still find it.
        Entry& hidden = _store[size_t(newest)];
        if (!hidden.sessionId.isEmpty())
            _bySession.insert(sessionKey(hidden.sessionId, record.id()), hidden.seq);
        // Rows with this id show the newest record: they move over to it.
        if (_inBatch(hidden)) {
            // Rows no longer map one-to-one to _batchSeqs, so batch reads go through _byId from
            // now on.
            _batchSeqsExact = false;
            _sums.add(hidden.record, -hidden.batchRows);
            // The new record takes over the old rows plus its own: an id in rows 0 and 3 arriving
            // again at row 5 gets batchRow 0 and batchRows 3, and the sums count it three times.
            e.batchRow = hidden.batchRow;
            e.batchRows = hidden.batchRows + 1;
        } else {
            e.batchRow = row;
            e.batchRows = 1;
        }
        newest = seq;
    }
    e.batchGen = _batchGen;
    _sums.add(record, e.batchRows);
    _currentBatchIds.append(record.id());
    _batchSeqs.push_back(seq);
    _rowMayBeActive(e);
    // Pruning waits until the store passes _pruneAt, which _prune sets so scans stay amortised.
    if (qsizetype(_store.size()) > _pruneAt)
        _prune();
}

// Only a record that _inBatch accepts and that is the newest for its id moves the sums: its old
// counts go out before the swap and the new ones in after, both times batchRows. Other records are
// replaced with only motion tracking.
void TransferProvider::_replace(Entry& entry, const FileTransfer& record)
{
    const bool shown = _inBatch(entry) && _byId.value(record.id()) == entry.seq;
    if (shown)
        _sums.add(entry.record, -entry.batchRows);
    entry.record = record;
    _watchMotion(record);
    if (!shown)
        return;
    _sums.add(entry.record, entry.batchRows);
    _noteBatchBytes();
    _rowMayBeActive(entry);
    // Outside a begin/end pair the model hears of the row at once; inside, rows merge into one
    // range sent by _endRowChanges.
    if (_rowChangeDepth == 0) {
        _batchModel->_rowChanged(entry.batchRow);
        return;
    }
    _changedFirst = _changedFirst < 0 ? entry.batchRow : std::min(_changedFirst, entry.batchRow);
    _changedLast = std::max(_changedLast, entry.batchRow);
}

// Calls nest; only the outermost _endRowChanges emits.
void TransferProvider::_beginRowChanges()
{
    ++_rowChangeDepth;
}

void TransferProvider::_endRowChanges()
{
    if (--_rowChangeDepth > 0 || _changedFirst < 0)
        return;
    const QModelIndex first = _batchModel->index(_changedFirst);
    const QModelIndex last = _batchModel->index(_changedLast);
    _changedFirst = _changedLast = -1;
    emit _batchModel->dataChanged(first, last);
}

// Moves the first-active cursor back when a row before it becomes active, so _firstActiveInBatch
// does not miss it.
void TransferProvider::_rowMayBeActive(const Entry& entry)
{
    if (isActiveStatus(entry.record.status()) && _inBatch(entry) && entry.batchRow < _firstActiveRow)
        _firstActiveRow = entry.batchRow;
}

// Drops the oldest removable records until the store is down to target, keeping order. A record
// can leave only if it is older than the newest kKeptRecentRecords, of another batch generation,
// and finished.
void TransferProvider::_prune()
{
    // Kept: the batch on screen, the newest records and every unfinished one.
    const qsizetype target = kMaxRecords - kPruneSlack;
    const size_t recentFrom = _store.size() - std::min(_store.size(), size_t(kKeptRecentRecords));
    const auto leaves = [&](size_t i) {
        const Entry& e = _store[i];
        return i < recentFrom && e.batchGen != _batchGen && isFinished(e.record.status());
    };
    const qsizetype excess = qsizetype(_store.size()) - target;
    qsizetype leaving = 0;
    // Counts at most excess removable records from the oldest end, so the second pass removes
    // exactly those.
    for (size_t i = 0; i < _store.size() && leaving < excess; ++i)
        leaving += leaves(i);
    ++_pruneRuns;
    if (leaving > 0) {
        std::vector<Entry> kept;
        kept.reserve(_store.size() - size_t(leaving));
        for (size_t i = 0; i < _store.size(); ++i) {
            if (leaving > 0 && leaves(i)) {
                --leaving;
                continue;
            }
            kept.push_back(std::move(_store[i]));
        }
        _store.swap(kept);
        // Positions, _byId, _bySession and _batchSeqs all still name old positions until this
        // runs.
        _reindex();
    }
    // What had to stay is scanned again only after half as many new records
    // again: amortised constant per insert.
    const qsizetype left = qsizetype(_store.size());
    // At or below target the next prune waits for kMaxRecords; otherwise for half as many again as
    // stayed, at least kPruneSlack: 10000 kept gives 15000 when kPruneSlack is below 5000.
    _pruneAt = left <= target ? kMaxRecords : left + std::max<qsizetype>(kPruneSlack, left / 2);
}

void TransferProvider::_reindex()
{
    // The batch's records all stay: their rows follow them to their new places.
    if (!_batchSeqs.empty()) {
        // Maps each old seq to its new position; old seqs ascend, so the last entry's bounds the
        // table. It is filled before seq is overwritten below.
        std::vector<quint64> moved(_store.empty() ? 0 : size_t(_store.back().seq) + 1);
        for (size_t i = 0; i < _store.size(); ++i)
            moved[size_t(_store[i].seq)] = i;
        for (quint64& seq : _batchSeqs)
            seq = moved[size_t(seq)];
    }
    _byId.clear();
    _bySession.clear();
    _byId.reserve(qsizetype(_store.size()));
    for (size_t i = 0; i < _store.size(); ++i) {
        _store[i].seq = i;
        _byId.insert(_store[i].record.id(), i);
    }
    // Once _byId is complete, each older record with a known session is filed under its session
    // key.
    for (const Entry& e : _store) {
        if (!e.sessionId.isEmpty() && _byId.value(e.record.id()) != e.seq)
            _bySession.insert(sessionKey(e.sessionId, e.record.id()), e.seq);
    }
}

// A new batch: rows, sums and speed samples start empty, and ++_batchGen puts every existing
// record in an older generation, which _prune may then drop.
void TransferProvider::_clearBatch()
{
    _currentBatchIds.clear();
    _batchSeqs.clear();
    _batchSeqsExact = true;
    ++_batchGen;
    _sums = {};
    _batchMotion = {};
    _firstActiveRow = 0;
    _batchModel->_reset();
}

// Defers an event while sliced work is queued, so events apply in order after it; true means
// queued and the caller returns. It runs now when nothing waits, inside a slice, or when the named
// record exists and every queued slice only registers records.
bool TransferProvider::_later(std::function<void()> call, const QString& fileId, const QString& sessionId)
{
    if (_slices.empty() || _inSlice)
        return false;
    // An event for a record already registered needs nothing that waits.
    if (!fileId.isEmpty() && _find(fileId, sessionId)
        && std::all_of(_slices.begin(), _slices.end(), [](const Slice& s) { return s.registers; }))
        return false;
    // Wrapped to finish in one turn and marked non-registering, so later events for existing
    // records wait behind it too.
    _slices.push_back({ [call = std::move(call)] {
                           call();
                           return true;
                       },
        false });
    return true;
}

// Runs step now unless other slices wait; a step needing more turns goes to the queue's front and
// the timer starts. Inside a slice it always runs at once.
void TransferProvider::_sliced(std::function<bool()> step, bool registers)
{
    if (!_slices.empty() && !_inSlice) {
        _slices.push_back({ std::move(step), registers });
        _sliceTimer.start();
        return;
    }
    if (step())
        return;
    // Its turn goes on before whatever waits behind it.
    _slices.push_front({ std::move(step), registers });
    _sliceTimer.start();
}

// _inSlice is saved and restored, so work started from a slice sees it is inside one; an
// unfinished slice returns to the front.
void TransferProvider::_runSlice()
{
    if (_slices.empty())
        return;
    Slice slice = std::move(_slices.front());
    _slices.pop_front();
    const bool nested = std::exchange(_inSlice, true);
    const bool done = slice.step();
    _inSlice = nested;
    if (!done)
        _slices.push_front(std::move(slice));
}

// Runs every queued slice to its end, so a user action sees all records registered and events
// applied; inside a slice it does nothing, as the outer loop runs.
void TransferProvider::_settle()
{
    if (_inSlice)
        return;
    while (!_slices.empty())
        _runSlice();
    _sliceTimer.stop();
}

// With no batch rows the lone-transfer row may have changed, so the model is reset.
void TransferProvider::_notify()
{
    if (_currentBatchIds.isEmpty())
        _batchModel->_reset();
    emit changed();
}

// Visibility decides whether a new batch may join the one shown.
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
    // One record per row. While rows map exactly, _batchSeqs gives them directly; after a repeated
    // id each row reads its id's newest record.
    QList<FileTransfer> out;
    if (_currentBatchIds.isEmpty()) {
        if (_activeTransfer)
            out.append(*_activeTransfer);
        return out;
    }
    out.reserve(_currentBatchIds.size());
    if (_batchSeqsExact) {
        for (const quint64 seq : _batchSeqs)
            out.append(_store[size_t(seq)].record);
        return out;
    }
    for (const QString& id : _currentBatchIds) {
        if (const Entry* e = _find(id))
            out.append(e->record);
    }
    return out;
}

QStringList TransferProvider::currentBatchPeers() const
{
    // Same row mapping as currentBatchTransfers; the lone transfer's peer comes from _peerName.
    QStringList out;
    if (_currentBatchIds.isEmpty()) {
        if (_activeTransfer)
            out.append(_peerName.value_or(QString()));
        return out;
    }
    out.reserve(_currentBatchIds.size());
    if (_batchSeqsExact) {
        for (const quint64 seq : _batchSeqs)
            out.append(_store[size_t(seq)].peer);
        return out;
    }
    for (const QString& id : _currentBatchIds) {
        if (const Entry* e = _find(id))
            out.append(e->peer);
    }
    return out;
}

int TransferProvider::currentBatchSize() const
{
    if (_currentBatchIds.isEmpty())
        return _activeTransfer ? 1 : 0;
    return int(_currentBatchIds.size());
}

// The featured record: with a batch, the first row in progress, else the first paused, else the
// first pending, skipping statuses whose sum is zero; with none active, the last row's record.
std::optional<FileTransfer> TransferProvider::currentActiveFile() const
{
    if (_currentBatchIds.isEmpty())
        return _activeTransfer;
    for (const TransferStatus wanted :
        { TransferStatus::inProgress, TransferStatus::paused, TransferStatus::pending }) {
        if (_sums.byStatus[int(wanted)] == 0)
            continue;
        for (const QString& id : _currentBatchIds) {
            const Entry* e = _find(id);
            if (e && e->record.status() == wanted)
                return e->record;
        }
    }
    const Entry* last = _find(_currentBatchIds.last());
    return last ? std::optional(last->record) : std::nullopt;
}

// Scans from the _firstActiveRow cursor, which this const method moves past rows that have ended;
// _rowMayBeActive moves it back. The sums answer none without scanning.
std::optional<FileTransfer> TransferProvider::_firstActiveInBatch() const
{
    if (_currentBatchIds.isEmpty())
        return _activeTransfer && isActiveStatus(_activeTransfer->status()) ? _activeTransfer : std::nullopt;
    if (_sums.active() == 0)
        return std::nullopt;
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
    if (_currentBatchIds.isEmpty())
        return _activeTransfer && isActiveStatus(_activeTransfer->status());
    return _sums.active() > 0;
}

// True only when something is shown and nothing of it is pending, in progress or paused; an empty
// screen is not complete.
bool TransferProvider::isBatchComplete() const
{
    const bool empty = _currentBatchIds.isEmpty() && !_activeTransfer;
    return !empty && !hasActiveBatch();
}

// Over the batch's rows, or the lone active record while no batch is shown.
TransferProvider::BatchSums TransferProvider::_shownSums() const
{
    if (!_currentBatchIds.isEmpty())
        return _sums;
    BatchSums one;
    if (_activeTransfer)
        one.add(*_activeTransfer, 1);
    return one;
}

// Paused only when every active row is paused: 2 paused and 1 pending give false.
bool TransferProvider::isBatchPaused() const
{
    const BatchSums sums = _shownSums();
    return sums.active() > 0 && sums.active() == sums.byStatus[int(TransferStatus::paused)];
}

qint64 TransferProvider::totalBatchBytes() const
{
    return _shownSums().totalBytes;
}

qint64 TransferProvider::transferredBatchBytes() const
{
    return _shownSums().transferredBytes;
}

// Transferred over total bytes, clamped to 0..1: three 100-byte files, one completed and one at 50
// bytes, give 150/300 = 0.5. With no known size, 1 when complete, else 0.
double TransferProvider::batchProgress() const
{
    const BatchSums sums = _shownSums();
    if (sums.totalBytes <= 0)
        return isBatchComplete() ? 1.0 : 0.0;
    return std::clamp(double(sums.transferredBytes) / double(sums.totalBytes), 0.0, 1.0);
}

int TransferProvider::completedBatchCount() const
{
    return _shownSums().byStatus[int(TransferStatus::completed)];
}

int TransferProvider::cancelledBatchCount() const
{
    return _shownSums().byStatus[int(TransferStatus::cancelled)];
}

// Cancelled rows count as failed too.
int TransferProvider::failedBatchCount() const
{
    const BatchSums sums = _shownSums();
    return sums.byStatus[int(TransferStatus::failed)] + sums.byStatus[int(TransferStatus::cancelled)];
}

// Batch speed from batch-wide samples: (1000 ms, 0) and (3000 ms, 4,000,000 bytes) give 4,000,000
// × 1000 / 2000 = 2,000,000 bytes per second. Zero when nothing is pending or in progress.
double TransferProvider::currentBatchSpeed() const
{
    if (_currentBatchIds.isEmpty())
        return _activeTransfer && _activeTransfer->status() == TransferStatus::inProgress ? _activeTransfer->speed()
                                                                                          : 0.0;
    if (_sums.byStatus[int(TransferStatus::inProgress)] + _sums.byStatus[int(TransferStatus::pending)] == 0)
        return 0.0;
    // What moved lately across the batch, so the next file's first report
    // (speed 0 until it moves) does not break it; quiet: 0.
    const auto& samples = _batchMotion.samples;
    if (samples.size() >= 2 && samples.back().first > samples.front().first) {
        const qint64 now = _timers->now().toMSecsSinceEpoch();
        if (now - _batchMotion.lastMoveMs >= kQuietMs)
            return 0.0;
        const auto [from, fromBytes] = samples.front();
        return double(samples.back().second - fromBytes) * 1000.0 / double(samples.back().first - from);
    }
    // Nothing sampled yet: the sender's own figure.
    if (_sums.byStatus[int(TransferStatus::inProgress)] == 0)
        return 0.0;
    // With fewer than two samples, the first in-progress row's own figure.
    for (const QString& id : _currentBatchIds) {
        const Entry* e = _find(id);
        if (e && e->record.status() == TransferStatus::inProgress)
            return e->record.speed();
    }
    return 0.0;
}

// ---- batches ----

QFuture<bool> TransferProvider::sendFiles(const NearbyDevice& device, const QStringList& files, NearbyService* service)
{
    // Registers the files as an outgoing batch, then asks the service to send them; an empty list
    // gives false and changes nothing. Only a visible, active outgoing batch is joined; otherwise
    // the batch starts anew.
    if (files.isEmpty())
        return coro::ready(false);
    // Settled first so the join decision sees everything queued before.
    _settle();
    const bool joins = _transferScreenVisible && !_isIncomingBatch && !_currentBatchIds.isEmpty() && hasActiveBatch();
    if (!joins)
        _clearBatch();
    _isIncomingBatch = false;
    _peerName = device.name();
    _outgoingService = service;

    const QDateTime now = QDateTime::currentDateTime();
    // Ids are the ms time, an underscore and the file's index, e.g. <ms>_2 for the third file; the
    // first file starts in progress, the rest pending.
    const QString stamp = QString::number(now.toMSecsSinceEpoch());
    auto batch = std::make_shared<OutgoingBatch>();
    batch->records.reserve(files.size());
    // Finished (or dropped with this object) when the last slice is in.
    auto registered = std::make_shared<QPromise<void>>();
    registered->start();
    _sliced(
        [=, this] {
            const qsizetype from = batch->records.size();
            const qsizetype end = std::min<qsizetype>(files.size(), from + kSliceRecords);
            for (qsizetype i = from; i < end; ++i) {
                const QString& path = files.at(i);
                const QFileInfo info(path);
                // A path that is not a file ends registration: records already read stay in the
                // batch and the send gives false.
                if (!info.isFile()) {
                    logLine(QStringLiteral("[TransferProvider] Cannot read the length of ") + path);
                    batch->readable = false;
                    break;
                }
                batch->records.append(FileTransfer(stamp + QLatin1Char('_') + QString::number(i), info.fileName(),
                    info.size(), i == 0 ? TransferStatus::inProgress : TransferStatus::pending, false,
                    { .createdAt = now, .filePath = path }));
            }
            _insertAllInBatch(batch->records, QString(), device.name(), false, from, batch->records.size() - from);
            const bool last = !batch->readable || batch->records.size() == files.size();
            // The first and last slices feature the first file and notify; slices between change
            // only rows.
            if (from == 0 || last) {
                if (!batch->records.isEmpty())
                    _activeTransfer = batch->records.first();
                _notify();
            }
            if (!last)
                return false;
            batch->registered = true;
            registered->finish();
            return true;
        },
        true);
    // Registration still waits, queued or needing more turns, so the send waits in a coroutine.
    if (!batch->registered)
        return _sendOnceRegistered(registered->future(), batch, files, device, service);
    if (!batch->readable || !service)
        return coro::ready(false);
    return service->sendFilesStream(files, device, batch->records);
}

// Sends once every file is registered; a service destroyed meanwhile reads null through QPointer
// and gives false.
QFuture<bool> TransferProvider::_sendOnceRegistered(QFuture<void> registered, std::shared_ptr<OutgoingBatch> batch,
    QStringList files, NearbyDevice device, QPointer<NearbyService> service)
{
    co_await registered;
    if (!batch->readable || !service)
        co_return false;
    auto sent = service->sendFilesStream(files, device, batch->records);
    co_return co_await sent;
}

void TransferProvider::handleIncomingBatch(
    const NearbyDevice& sender, const QList<FileTransfer>& files, const QString& sessionId)
{
    if (files.isEmpty())
        return;
    // Deferred like any event while sliced work waits; otherwise registered in slices, every
    // record marked incoming, and only the first slice features a file, notifies and calls
    // onTransferStarted.
    if (_later([this, sender, files, sessionId] { handleIncomingBatch(sender, files, sessionId); }))
        return;
    // Only a batch still arriving is joined (a second sender at the same
    // time); one that arrives after the last ended is a batch of its own.
    const bool joins = _transferScreenVisible && !_currentBatchIds.isEmpty() && _isIncomingBatch && hasActiveBatch();
    if (!joins) {
        _clearBatch();
        _isIncomingBatch = true;
    }
    _peerName = sender.name();
    logLine(QStringLiteral("[TransferProvider] Handling incoming batch (") + QString::number(files.size())
        + QStringLiteral(" files) from ") + logQuoted(sender.name()));
    auto next = std::make_shared<qsizetype>(0);
    _sliced(
        [this, files, sessionId, next, peer = sender.name()] {
            const qsizetype n = std::min<qsizetype>(kSliceRecords, files.size() - *next);
            const auto first = _insertAllInBatch(files, sessionId, peer, true, *next, n);
            if (*next == 0) {
                _activeTransfer = first;
                _notify();
                if (onTransferStarted)
                    onTransferStarted();
            }
            *next += n;
            // More to come: the slice runs again next turn from *next.
            if (*next < files.size())
                return false;
            // A batch registered over several turns notifies once more at the end; one slice was
            // notified already.
            if (n < files.size())
                _notify();
            return true;
        },
        true);
}

// A single file goes the same way as a batch of one.
void TransferProvider::handleIncomingTransfer(
    const NearbyDevice& sender, const FileTransfer& file, const QString& sessionId)
{
    handleIncomingBatch(sender, { file }, sessionId);
}

// Takes a progress report; completed and cancelled records ignore it. A total below 1 keeps the
// known size; a paused record stays paused with speed 0, any other becomes in progress with a
// speed from _movedSpeed.
void TransferProvider::updateTransferProgress(
    const QString& fileId, qint64 bytes, qint64 total, double speed, const QString& sessionId)
{
    if (_later([=, this] { updateTransferProgress(fileId, bytes, total, speed, sessionId); }, fileId, sessionId))
        return;
    Entry* e = _find(fileId, sessionId);
    if (!e || e->record.status() == TransferStatus::completed || e->record.status() == TransferStatus::cancelled)
        return;
    const bool paused = e->record.status() == TransferStatus::paused;
    const FileTransfer copy = e->record.copyWith({
        .fileSize = total >= 1 ? total : e->record.fileSize(),
        .transferredBytes = bytes,
        .status = paused ? TransferStatus::paused : TransferStatus::inProgress,
        .speed = paused ? 0.0 : _movedSpeed(e->record.id(), e->record.transferredBytes(), bytes, speed),
    });
    _replace(*e, copy);
    // The reported file becomes the featured one.
    _activeTransfer = copy;
    _notify();
}

// Speed from this file's samples in kSpeedWindowMs. A first report, or fewer bytes than the last
// sample (a restart), starts the samples and gives the sender's figure; repeating an unchanged
// non-zero count then gives 0. Otherwise bytes since the oldest kept sample over the ms since.
double TransferProvider::_movedSpeed(const QString& id, qint64 before, qint64 bytes, double given)
{
    const qint64 now = _timers->now().toMSecsSinceEpoch();
    Motion& m = _motion[id];
    if (m.samples.empty() || bytes < m.samples.back().second) {
        // Nothing moved since the record was last told: still quiet.
        if (bytes == before && before > 0) {
            _motion.remove(id);
            return 0.0;
        }
        // The first report (or the file starting over): the sender's own figure.
        m.samples.assign(1, { now, bytes });
        m.lastMoveMs = now;
        return given;
    }
    if (bytes > m.samples.back().second)
        m.lastMoveMs = now;
    m.samples.emplace_back(now, bytes);
    // With a 3000 ms window at now 10000 and samples at 5000, 6500, 9000 and 10000, the 5000 one
    // goes (6500 is at or before 7000) and 6500 stays as the window's start.
    while (m.samples.size() > 2 && m.samples[1].first <= now - kSpeedWindowMs)
        m.samples.pop_front();
    if (now - m.lastMoveMs >= kQuietMs)
        return 0.0;
    const auto [from, fromBytes] = m.samples.front();
    // Same-ms reports give the sender's figure instead of dividing by zero.
    return now > from ? double(bytes - fromBytes) * 1000.0 / double(now - from) : given;
}

// Watches a moving record so _checkQuiet can zero its speed once it stops; the periodic check
// starts if not running.
void TransferProvider::_watchMotion(const FileTransfer& record)
{
    if (record.status() != TransferStatus::inProgress || record.speed() <= 0)
        return;
    if (!_motion.contains(record.id()))
        _motion.insert(record.id(), Motion { {}, _timers->now().toMSecsSinceEpoch() });
    if (!_quietTimer || !_quietTimer->isActive())
        _quietTimer = _timers->periodic(kQuietCheckMs, [this] { _checkQuiet(); });
}

// Adds a batch-wide sample of transferred bytes after each shown change; a sample in the same ms
// overwrites the last rather than adding a zero-length span.
void TransferProvider::_noteBatchBytes()
{
    // Only a batch with files still to move has a speed.
    if (_sums.byStatus[int(TransferStatus::inProgress)] + _sums.byStatus[int(TransferStatus::pending)] == 0) {
        _batchMotion = {};
        return;
    }
    const qint64 now = _timers->now().toMSecsSinceEpoch();
    const qint64 bytes = _sums.transferredBytes;
    auto& samples = _batchMotion.samples;
    if (samples.empty() || bytes < samples.back().second) {
        // The first bytes, or a file starting over: the next samples measure.
        samples.assign(1, { now, bytes });
        _batchMotion.lastMoveMs = now;
    } else {
        if (bytes > samples.back().second)
            _batchMotion.lastMoveMs = now;
        if (samples.back().first == now)
            samples.back().second = bytes;
        else
            samples.emplace_back(now, bytes);
        while (samples.size() > 2 && samples[1].first <= now - kSpeedWindowMs)
            samples.pop_front();
    }
    if (!_quietTimer || !_quietTimer->isActive())
        _quietTimer = _timers->periodic(kQuietCheckMs, [this] { _checkQuiet(); });
}

// Periodic: zeroes the speed of files whose bytes have not moved for kQuietMs, clears quiet batch
// samples, and drops the timer when nothing is watched.
void TransferProvider::_checkQuiet()
{
    // Changes wait while a large batch is still being registered or ended.
    if (!_slices.empty())
        return;
    const qint64 now = _timers->now().toMSecsSinceEpoch();
    bool changed = false;
    for (auto it = _motion.begin(); it != _motion.end();) {
        Entry* e = _newest(it.key());
        // Records gone or no longer in progress need no watch.
        if (!e || e->record.status() != TransferStatus::inProgress) {
            it = _motion.erase(it);
            continue;
        }
        if (now - it->lastMoveMs < kQuietMs) {
            ++it;
            continue;
        }
        // Quiet: speed 0 until bytes move again (the next report starts anew).
        it = _motion.erase(it);
        if (e->record.speed() > 0) {
            // _replace calls _watchMotion with speed 0, which returns at once, so the hash walked
            // here gains no entry.
            const FileTransfer copy = e->record.copyWith({ .speed = 0.0 });
            if (_activeTransfer && _activeTransfer->id() == copy.id())
                _activeTransfer = copy;
            _replace(*e, copy);
            changed = true;
        }
    }
    // Only a batch that had two samples, and so a measured speed, counts as a change.
    if (!_batchMotion.samples.empty() && now - _batchMotion.lastMoveMs >= kQuietMs) {
        // Quiet: the batch's speed starts anew with the next bytes.
        changed = changed || _batchMotion.samples.size() >= 2;
        _batchMotion = {};
    }
    if (_motion.isEmpty() && _batchMotion.samples.empty())
        _quietTimer.reset();
    if (changed)
        _notify();
}

// Pausing sets paused with speed 0; resuming returns to pending if no byte moved, else in
// progress. Ended records and unchanged states are left alone.
void TransferProvider::setTransferPaused(const QString& fileId, bool paused, const QString& sessionId)
{
    if (_later([=, this] { setTransferPaused(fileId, paused, sessionId); }, fileId, sessionId))
        return;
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
    // A featured file stays featured; otherwise the featured file is chosen afresh.
    if (_activeTransfer && _activeTransfer->id() == fileId)
        _activeTransfer = copy;
    else
        _activeTransfer = currentActiveFile();
    _notify();
}

// Transferred bytes become the full size. The path becomes the saved path of an incoming record,
// or fills a missing source path of an outgoing one.
void TransferProvider::markTransferCompleted(const QString& fileId, const QString& path, const QString& sessionId)
{
    if (_later([=, this] { markTransferCompleted(fileId, path, sessionId); }, fileId, sessionId))
        return;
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
    if (_later([=, this] { markTransferFailed(fileId, message, sessionId); }, fileId, sessionId))
        return;
    _endUnfinished(fileId, sessionId, TransferStatus::failed, message);
}

void TransferProvider::markTransferCancelled(const QString& fileId, const QString& sessionId)
{
    if (_later([=, this] { markTransferCancelled(fileId, sessionId); }, fileId, sessionId))
        return;
    // onBatchCompleted runs only when this call ended a record and nothing active is left.
    if (_endUnfinished(fileId, sessionId, TransferStatus::cancelled, kCancelledMessage) && isBatchComplete()
        && onBatchCompleted)
        onBatchCompleted();
}

void TransferProvider::markTransfersCancelled(
    const QStringList& fileIds, const QString& sessionId, const QString& reason)
{
    // With no file id, _later queues this whenever sliced work waits.
    if (_later([=, this] { markTransfersCancelled(fileIds, sessionId, reason); }))
        return;
    _endAllUnfinished(fileIds, sessionId, TransferStatus::cancelled, reason, true);
}

void TransferProvider::markTransfersFailed(const QStringList& fileIds, const QString& message, const QString& sessionId)
{
    if (_later([=, this] { markTransfersFailed(fileIds, message, sessionId); }))
        return;
    _endAllUnfinished(fileIds, sessionId, TransferStatus::failed, message, false);
}

// Ends a list of files in slices of kSliceRecords, each slice's row changes sent as one range.
// After the last, the first still-active row is featured, else the last ended record; if nothing
// ended, nothing is signalled.
void TransferProvider::_endAllUnfinished(
    const QStringList& fileIds, const QString& sessionId, TransferStatus status, const QString& message, bool endsBatch)
{
    struct Progress {
        qsizetype next = 0;
        std::optional<FileTransfer> last;
    };
    auto progress = std::make_shared<Progress>();
    _sliced(
        [=, this] {
            const qsizetype end = std::min<qsizetype>(fileIds.size(), progress->next + kSliceRecords);
            _beginRowChanges();
            for (; progress->next < end; ++progress->next) {
                Entry* e = _find(fileIds.at(progress->next), sessionId);
                // Each file ends once: a later report never rewrites its end.
                if (!e || isFinished(e->record.status()))
                    continue;
                progress->last = e->record.copyWith({ .status = status, .errorMessage = message, .speed = 0.0 });
                _replace(*e, *progress->last);
            }
            _endRowChanges();
            if (end < fileIds.size())
                return false;
            if (!progress->last)
                return true;
            const auto active = _firstActiveInBatch();
            _activeTransfer = active ? active : progress->last;
            _notify();
            if (endsBatch && isBatchComplete() && onBatchCompleted)
                onBatchCompleted();
            return true;
        },
        false);
}

// Ends one record; false when none is found or it has ended already.
bool TransferProvider::_endUnfinished(
    const QString& fileId, const QString& sessionId, TransferStatus status, const QString& message)
{
    Entry* e = _find(fileId, sessionId);
    if (!e || isFinished(e->record.status()))
        return false;
    _storeEnded(*e, e->record.copyWith({ .status = status, .errorMessage = message, .speed = 0.0 }));
    return true;
}

// Featured afterwards: the first still-active row, or the record just ended.
void TransferProvider::_storeEnded(Entry& entry, const FileTransfer& record)
{
    _replace(entry, record);
    const auto active = _firstActiveInBatch();
    _activeTransfer = active ? active : record;
    _notify();
}

// Only incoming records with a known session are cancelled at the server.
void TransferProvider::_cancelIncomingAtServer(const Entry& entry)
{
    if (!entry.record.isIncoming() || entry.sessionId.isEmpty() || !_incomingService)
        return;
    _incomingService->httpServer()->cancelIncomingFile(entry.sessionId, entry.record.id());
}

// ---- the transfer screen's controls ----

QFuture<void> TransferProvider::cancelFile(const QString& fileId)
{
    _settle();
    // An empty session finds the newest record with this id.
    Entry* e = _find(fileId, QString());
    const bool wasActive = e && isActiveStatus(e->record.status());
    // Copied before cancellation, for the server call that follows.
    const Entry incoming = e ? *e : Entry {};
    markTransferCancelled(fileId);
    // An incoming file is cancelled at the server too, its partial file deleted.
    if (wasActive)
        _cancelIncomingAtServer(incoming);
    // The outgoing service is told unless an active incoming file was just cancelled.
    if (_outgoingService && !(wasActive && incoming.record.isIncoming()))
        return _outgoingService->cancelFileTransfer(fileId);
    return coro::ready();
}

// Pauses unless already paused; any outgoing service hears the new state too.
void TransferProvider::togglePauseFile(const QString& fileId)
{
    _settle();
    const Entry* e = _find(fileId);
    if (!e || isFinished(e->record.status()))
        return;
    const bool pause = e->record.status() != TransferStatus::paused;
    setTransferPaused(fileId, pause);
    if (_outgoingService)
        _outgoingService->setFilePaused(fileId, pause);
}

// The records the all-file controls act on: with no batch, every active record in the store,
// newest first; with a batch, the active newest record behind each row, once each, and none when
// the sums show nothing active.
QList<TransferProvider::Entry*> TransferProvider::_selectionForAll()
{
    QList<Entry*> out;
    if (_currentBatchIds.isEmpty()) {
        for (auto it = _store.rbegin(); it != _store.rend(); ++it) {
            if (isActiveStatus(it->record.status()))
                out.append(&*it);
        }
        return out;
    }
    // The newest record of each id in the batch, once.
    if (_sums.active() == 0)
        return out;
    for (int row = 0; row < _currentBatchIds.size(); ++row) {
        Entry* e = _newest(_currentBatchIds.at(row));
        // A record shown in several rows is taken at its first row only.
        if (!e || (_inBatch(*e) && e->batchRow != row))
            continue;
        if (isActiveStatus(e->record.status()))
            out.append(e);
    }
    return out;
}

void TransferProvider::togglePauseAll()
{
    _settle();
    // Pauses unless every active row is already paused, in which case all resume.
    const bool pause = !isBatchPaused();
    bool changedAny = false;
    bool outgoing = false;
    _beginRowChanges();
    for (Entry* e : _selectionForAll()) {
        const FileTransfer& r = e->record;
        // Noted for every selected record, changed or not, so the service hears the batch state.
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
    _endRowChanges();
    if (changedAny) {
        _activeTransfer = currentActiveFile();
        _notify();
    }
    // A send minimised behind an incoming batch on screen runs on.
    if (_outgoingService && outgoing)
        _outgoingService->setBatchPaused(pause);
}

// Cancels everything active; a shown batch goes to _cancelBatch.
QFuture<void> TransferProvider::cancelAll()
{
    _settle();
    if (!_currentBatchIds.isEmpty())
        return _cancelBatch();
    // Taken first so onBatchCompleted runs only when this call completes the batch.
    const bool wasComplete = isBatchComplete();
    QList<Entry> incoming;
    bool changedAny = false;
    bool outgoing = false;
    _beginRowChanges();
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
    _endRowChanges();
    if (changedAny) {
        _activeTransfer = currentActiveFile();
        _notify();
        if (!wasComplete && isBatchComplete() && onBatchCompleted)
            onBatchCompleted();
    }
    // Server cancellations follow the rows and the signal, one per incoming record.
    for (const Entry& e : incoming)
        _cancelIncomingAtServer(e);
    // A send minimised behind an incoming batch on screen runs on.
    if (_outgoingService && outgoing)
        return _outgoingService->cancelActiveBatch();
    return coro::ready();
}

// The batch on screen, a slice of rows per turn. Its files all go one way:
// a batch is joined only by one of the same direction.
QFuture<void> TransferProvider::_cancelBatch()
{
    // Decided before the slices run: an outgoing batch with active rows has its send cancelled.
    const bool wasComplete = isBatchComplete();
    const bool outgoing = !_isIncomingBatch && _sums.active() > 0;
    struct Progress {
        int next = 0;
        bool changedAny = false;
    };
    auto progress = std::make_shared<Progress>();
    // cancelAll settled the queue, so the first slice runs at once; any rest follow on the timer,
    // after the service has been told.
    _sliced(
        [=, this] {
            QList<Entry> incoming;
            const int end = std::min<int>(int(_currentBatchIds.size()), progress->next + kSliceRecords);
            _beginRowChanges();
            for (; progress->next < end; ++progress->next) {
                const int row = progress->next;
                Entry* e = _newest(_currentBatchIds.at(row));
                // The newest record of each id, once.
                if (!e || (_inBatch(*e) && e->batchRow != row) || !isActiveStatus(e->record.status()))
                    continue;
                _replace(*e,
                    e->record.copyWith(
                        { .status = TransferStatus::cancelled, .errorMessage = kCancelledMessage, .speed = 0.0 }));
                if (e->record.isIncoming())
                    incoming.append(*e);
                progress->changedAny = true;
            }
            _endRowChanges();
            for (const Entry& e : incoming)
                _cancelIncomingAtServer(e);
            if (end < _currentBatchIds.size())
                return false;
            if (progress->changedAny) {
                _activeTransfer = currentActiveFile();
                _notify();
                if (!wasComplete && isBatchComplete() && onBatchCompleted)
                    onBatchCompleted();
            }
            return true;
        },
        false);
    // A send minimised behind an incoming batch on screen runs on.
    if (_outgoingService && outgoing)
        return _outgoingService->cancelActiveBatch();
    return coro::ready();
}

// Cancels every active incoming record, grouped by session, with the stopped-receiving message,
// then has the server end its incoming sessions.
void TransferProvider::stopReceiving()
{
    _settle();
    // Every incoming session, on screen or not: the server ends them all.
    QHash<QString, QStringList> bySession;
    for (const Entry& e : _store) {
        if (e.record.isIncoming() && !e.sessionId.isEmpty() && isActiveStatus(e.record.status()))
            bySession[e.sessionId].append(e.record.id());
    }
    for (auto it = bySession.cbegin(); it != bySession.cend(); ++it)
        markTransfersCancelled(it.value(), it.key(), kStoppedReceivingMessage);
    if (_incomingService)
        _incomingService->httpServer()->endIncomingSessions();
}

// Drops the batch, the featured transfer, the peer and the outgoing service; records stay in the
// store.
void TransferProvider::closeSession()
{
    _settle();
    _clearBatch();
    _activeTransfer.reset();
    _peerName.reset();
    _outgoingService = nullptr;
    _notify();
}

// ---- QML forms ----

QString TransferProvider::statusName(TransferStatus s)
{
    // Names for QML; a value outside the switch gives an empty string.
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
    // Keys match roleList's names, which data() relies on. displayName is the file name passed
    // through shownPeerName, createdAtMs is ms since the epoch, and absent optionals become empty
    // strings.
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
    // One map per batch row, in row order.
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
