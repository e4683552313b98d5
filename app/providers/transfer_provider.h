#pragma once

#include "models/file_transfer.h"
#include "models/nearby_device.h"
#include "services/nearby/nearby_service.h"
#include "services/support/timer_source.h"

#include <QAbstractListModel>
#include <QFuture>
#include <QHash>
#include <QJSValue>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace flurbeam {

class TransferProvider;

// The batch on screen as a list model, one row per file in batch order; rows
// change in place as their records do, so a long batch is not rebuilt on
// every progress step. Roles are the keys of TransferProvider::transferToMap.
class TransferBatchModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
public:
    explicit TransferBatchModel(TransferProvider* provider);
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    Q_INVOKABLE QVariantMap get(int row) const;

signals:
    void countChanged();

private:
    friend class TransferProvider;
    void _reset();
    void _rowChanged(int row);
    void _beginAppend(int first, int last);
    void _endAppend();
    TransferProvider* _provider;
};

// The observable state behind the transfer screen and the home screen's
// transfer bar: every FileTransfer of the process, newest first, and the
// batch on screen. Outgoing batches are registered by sendFiles; incoming
// batches and every progress, completion, failure, cancellation and pause
// arrive through the NearbyService slots that the root view forwards here.
// Emits changed() after every change.
//
// The speed of a running file is the bytes it moved over the last
// kSpeedWindowMs; a running file that moved nothing for kQuietMs shows speed 0
// (its peer may be gone; the row says it waits). The batch's speed is the
// same over all its files, so it holds from one file to the next.
//
// Records are found by id in constant time. At most kMaxRecords are kept:
// beyond that the oldest finished records that are neither in the batch on
// screen nor among the newest kKeptRecentRecords leave, in bulk. When more
// than that must stay (a batch on screen larger than the bound), the next
// pruning waits until the list has grown by half again, so each record costs
// constant time however large its batch.
class TransferProvider : public QObject {
    Q_OBJECT
    Q_PROPERTY(int transferCount READ transferCount NOTIFY changed)
    Q_PROPERTY(QStringList currentBatchIds READ currentBatchIds NOTIFY changed)
    // Transfer maps: id, fileName (as sent), displayName (sanitised, at most
    // 120 characters), fileSize, transferredBytes, status (index 0..5),
    // statusName ("pending", "inProgress", ...), errorMessage, createdAtMs,
    // savedPath, filePath, speed, formattedSpeed, isIncoming, progress.
    Q_PROPERTY(QVariantList currentBatchTransfers READ currentBatchTransfersList NOTIFY changed)
    Q_PROPERTY(flurbeam::TransferBatchModel* currentBatchModel READ currentBatchModel CONSTANT)
    Q_PROPERTY(QVariantMap activeTransfer READ activeTransferMap NOTIFY changed)
    Q_PROPERTY(bool hasActiveTransfer READ hasActiveTransfer NOTIFY changed)
    Q_PROPERTY(QVariantMap currentActiveFile READ currentActiveFileMap NOTIFY changed)
    Q_PROPERTY(QString peerName READ peerNameText NOTIFY changed)
    Q_PROPERTY(bool isIncomingBatch READ isIncomingBatch NOTIFY changed)
    Q_PROPERTY(bool transferScreenVisible READ transferScreenVisible WRITE setTransferScreenVisible NOTIFY changed)
    Q_PROPERTY(bool hasActiveBatch READ hasActiveBatch NOTIFY changed)
    Q_PROPERTY(bool isBatchComplete READ isBatchComplete NOTIFY changed)
    Q_PROPERTY(bool isBatchPaused READ isBatchPaused NOTIFY changed)
    Q_PROPERTY(qint64 totalBatchBytes READ totalBatchBytes NOTIFY changed)
    Q_PROPERTY(qint64 transferredBatchBytes READ transferredBatchBytes NOTIFY changed)
    Q_PROPERTY(double batchProgress READ batchProgress NOTIFY changed)
    Q_PROPERTY(int completedBatchCount READ completedBatchCount NOTIFY changed)
    Q_PROPERTY(int cancelledBatchCount READ cancelledBatchCount NOTIFY changed)
    Q_PROPERTY(int failedBatchCount READ failedBatchCount NOTIFY changed)
    Q_PROPERTY(double currentBatchSpeed READ currentBatchSpeed NOTIFY changed)

public:
    static constexpr int kMaxRecords = 20'000;
    static constexpr int kKeptRecentRecords = 200;
    static constexpr int kPruneSlack = 1'000;
    static inline const QString kCancelledMessage = QStringLiteral("Cancelled");
    static inline const QString kStoppedReceivingMessage = QStringLiteral("You stopped receiving");
    // Records registered or ended in one turn of the event loop: a larger
    // batch goes on over the next turns, and events that arrive meanwhile are
    // applied in their order behind it.
    static constexpr int kSliceRecords = 4096;
    static constexpr int kSpeedWindowMs = 3000;
    static constexpr int kQuietMs = 3000;
    static constexpr int kQuietCheckMs = 500;

    // timers: the clock of the shown speed; null: the system's.
    explicit TransferProvider(QObject* parent = nullptr, TimerSource* timers = nullptr);
    ~TransferProvider() override;

    // Every record, newest first (a copy; prefer transferAt/transferCount or
    // findTransfer for large lists).
    QList<FileTransfer> transfers() const;
    int transferCount() const { return int(_store.size()); }
    // Index 0 is the newest record.
    FileTransfer transferAt(int index) const;
    Q_INVOKABLE QVariantMap transferMapAt(int index) const;
    // The newest record with this id.
    std::optional<FileTransfer> findTransfer(const QString& id) const;

    QStringList currentBatchIds() const { return _currentBatchIds; }
    std::optional<FileTransfer> activeTransfer() const { return _activeTransfer; }
    std::optional<QString> peerName() const { return _peerName; }
    bool isIncomingBatch() const { return _isIncomingBatch; }
    bool transferScreenVisible() const { return _transferScreenVisible; }
    void setTransferScreenVisible(bool visible);
    NearbyService* outgoingService() const { return _outgoingService; }
    // The service that receives: incoming files are cancelled at its server.
    void setIncomingService(NearbyService* service) { _incomingService = service; }

    // Derived values over the batch on screen.
    QList<FileTransfer> currentBatchTransfers() const;
    // The peer of each of those files, in the same order: two senders whose
    // batches share the screen each keep their own name.
    QStringList currentBatchPeers() const;
    // How many files the batch on screen shows.
    int currentBatchSize() const;
    std::optional<FileTransfer> currentActiveFile() const;
    bool hasActiveBatch() const;
    bool isBatchComplete() const;
    bool isBatchPaused() const;
    qint64 totalBatchBytes() const;
    qint64 transferredBatchBytes() const;
    double batchProgress() const;
    int completedBatchCount() const;
    int cancelledBatchCount() const;
    int failedBatchCount() const;
    double currentBatchSpeed() const;
    TransferBatchModel* currentBatchModel() const { return _batchModel; }
    // How many times the records were scanned for pruning (diagnostics).
    int pruneRuns() const { return _pruneRuns; }
    // True while a large batch is still being registered or ended.
    bool settling() const { return !_slices.empty(); }

    // Outgoing batch: registers one record per file, then sends.
    QFuture<bool> sendFiles(const NearbyDevice& device, const QStringList& files, NearbyService* service);

    // Events forwarded from NearbyService's slots. sessionId is the session
    // the event belongs to; empty matches any.
    void handleIncomingBatch(
        const NearbyDevice& sender, const QList<FileTransfer>& files, const QString& sessionId = QString());
    void handleIncomingTransfer(
        const NearbyDevice& sender, const FileTransfer& file, const QString& sessionId = QString());
    void updateTransferProgress(
        const QString& fileId, qint64 bytes, qint64 total, double speed, const QString& sessionId = QString());
    void markTransferCompleted(const QString& fileId, const QString& path, const QString& sessionId = QString());
    void markTransferFailed(const QString& fileId, const QString& message, const QString& sessionId = QString());
    void markTransferCancelled(const QString& fileId, const QString& sessionId = QString());
    // markTransferCancelled and markTransferFailed for many files at once (a
    // whole session cancelled or given up, a refused batch): the records
    // change together and listeners are told once.
    // reason: what the rows say of them ("Cancelled by the receiver").
    void markTransfersCancelled(
        const QStringList& fileIds, const QString& sessionId = QString(), const QString& reason = kCancelledMessage);
    void markTransfersFailed(const QStringList& fileIds, const QString& message, const QString& sessionId = QString());
    void setTransferPaused(const QString& fileId, bool paused, const QString& sessionId = QString());

    // The transfer screen's controls.
    Q_INVOKABLE void togglePauseFile(const QString& fileId);
    Q_INVOKABLE QFuture<void> cancelFile(const QString& fileId);
    Q_INVOKABLE void togglePauseAll();
    // For an incoming batch every active file is also cancelled at the
    // server, its partial file deleted.
    Q_INVOKABLE QFuture<void> cancelAll();
    // Receive mode ends while files arrive: every incoming file still to
    // come ends here cancelled with kStoppedReceivingMessage, and the server
    // tells each sender that this side stopped receiving.
    Q_INVOKABLE void stopReceiving();
    Q_INVOKABLE void closeSession();

    // Filled by the root view.
    std::function<void()> onTransferStarted;
    std::function<void()> onBatchCompleted;

    static QVariantMap transferToMap(const FileTransfer& transfer);
    static QString statusName(TransferStatus status);
    static bool isActiveStatus(TransferStatus status);

signals:
    void changed();

private:
    friend class TransferBatchModel;

    struct Entry {
        quint64 seq = 0; // position in _store; larger is newer
        FileTransfer record { QString(), QString(), 0, TransferStatus::pending, false };
        QString sessionId; // incoming: the server's session; outgoing: empty
        QString peer; // the sender or the receiver of the file
        // The batch generation whose rows show this record, its first row
        // there, and how many rows carry its id.
        quint64 batchGen = 0;
        int batchRow = -1;
        int batchRows = 0;
    };
    // What the rows of the batch on screen add up to, kept as records change.
    struct BatchSums {
        int byStatus[6] = {};
        qint64 totalBytes = 0;
        qint64 transferredBytes = 0;
        void add(const FileTransfer& t, int times);
        int active() const;
    };

    BatchSums _shownSums() const;
    Entry* _find(const QString& id, const QString& sessionId);
    const Entry* _find(const QString& id) const;
    Entry* _newest(const QString& id);
    bool _inBatch(const Entry& entry) const { return entry.batchGen == _batchGen && entry.batchRow >= 0; }
    // Stores records and shows them as the batch's next rows; the first.
    std::optional<FileTransfer> _insertAllInBatch(const QList<FileTransfer>& records, const QString& sessionId,
        const QString& peer, bool incoming = false, qsizetype from = 0, qsizetype count = -1);
    // One of them; the rows are told by the caller.
    void _insertInBatch(const FileTransfer& record, const QString& sessionId, const QString& peer);
    void _replace(Entry& entry, const FileTransfer& record);
    // An active record may now sit before the first active row.
    void _rowMayBeActive(const Entry& entry);
    // Stores a file's last record; the batch's first running file stays the
    // active one, else this file.
    void _storeEnded(Entry& entry, const FileTransfer& record);
    // Ends a file that has not ended yet (completed, failed or cancelled) as
    // `status`; false when there is no such file or it had ended already.
    bool _endUnfinished(const QString& fileId, const QString& sessionId, TransferStatus status, const QString& message);
    // The same for many files, in slices, one notice; a cancel that ends the
    // batch tells onBatchCompleted.
    void _endAllUnfinished(const QStringList& fileIds, const QString& sessionId, TransferStatus status,
        const QString& message, bool endsBatch);
    // An outgoing batch registered over several slices.
    struct OutgoingBatch {
        QList<FileTransfer> records;
        bool readable = true;
        bool registered = false;
    };
    QFuture<bool> _sendOnceRegistered(QFuture<void> registered, std::shared_ptr<OutgoingBatch> batch, QStringList files,
        NearbyDevice device, QPointer<NearbyService> service);
    // Work in slices: step runs one slice and says whether it was the last.
    struct Slice {
        std::function<bool()> step;
        bool registers = false; // only adds records
    };
    // Queues call behind pending slices (true), or says to run it now: nothing
    // pends, it runs in its turn, or it is an event for a record already
    // registered while only registration pends.
    bool _later(std::function<void()> call, const QString& fileId = QString(), const QString& sessionId = QString());
    void _sliced(std::function<bool()> step, bool registers);
    void _runSlice();
    // Finishes pending slices now (the user's controls act on the whole batch).
    void _settle();
    void _prune();
    void _reindex();
    std::optional<FileTransfer> _firstActiveInBatch() const;
    QList<Entry*> _selectionForAll();
    void _clearBatch();
    // Rows changed while many records change at once are told as one range.
    void _beginRowChanges();
    void _endRowChanges();
    void _notify();
    void _cancelIncomingAtServer(const Entry& entry);
    // The speed shown after a progress event: the bytes of the last seconds.
    double _movedSpeed(const QString& id, qint64 before, qint64 bytes, double given);
    // A running record with a speed is watched until it stops running.
    void _watchMotion(const FileTransfer& record);
    void _checkQuiet();
    // Samples the batch's bytes after one of its rows changed.
    void _noteBatchBytes();
    QFuture<void> _cancelBatch();

    QString peerNameText() const { return _peerName.value_or(QString()); }
    QVariantList currentBatchTransfersList() const;
    QVariantMap activeTransferMap() const;
    bool hasActiveTransfer() const { return _activeTransfer.has_value(); }
    QVariantMap currentActiveFileMap() const;

    // Records oldest first; an entry's seq is its position. Pruning removes
    // in bulk and renumbers, so each insert costs O(1) amortised.
    std::vector<Entry> _store;
    // Pruning runs when the list grows past this.
    qsizetype _pruneAt = kMaxRecords;
    int _pruneRuns = 0;
    // id -> seq of the newest record with that id.
    QHash<QString, quint64> _byId;
    // session + id -> seq, for records of a known session that a newer record
    // with the same id hides.
    QHash<QString, quint64> _bySession;
    QStringList _currentBatchIds;
    // Row -> seq of the record it shows, in store order: while no id repeats
    // in the batch, the rows are read without a lookup each.
    std::vector<quint64> _batchSeqs;
    bool _batchSeqsExact = true;
    quint64 _batchGen = 1;
    BatchSums _sums;
    int _changedFirst = -1;
    int _changedLast = -1;
    int _rowChangeDepth = 0;
    // Every batch row before this one holds a finished record, so finding the
    // first active file does not rescan them on every event.
    mutable int _firstActiveRow = 0;
    std::optional<FileTransfer> _activeTransfer;
    std::optional<QString> _peerName;
    bool _isIncomingBatch = false;
    bool _transferScreenVisible = false;
    QPointer<NearbyService> _outgoingService;
    QPointer<NearbyService> _incomingService;
    std::deque<Slice> _slices;
    QTimer _sliceTimer;
    bool _inSlice = false;
    TransferBatchModel* _batchModel = nullptr;
    // Progress of the running files, by record id: (ms, bytes) oldest first,
    // one sample at or before the window's start kept as its anchor.
    struct Motion {
        std::deque<std::pair<qint64, qint64>> samples;
        qint64 lastMoveMs = 0;
    };
    QHash<QString, Motion> _motion;
    // The same for the bytes of the whole batch on screen.
    Motion _batchMotion;
    TimerSource* _timers;
    std::unique_ptr<ScheduledTimer> _quietTimer;
};

} // namespace flurbeam
