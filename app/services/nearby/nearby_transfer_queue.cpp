#include "services/nearby/nearby_transfer_queue.h"

#include "services/http/http_transfer_client.h"
#include "services/support/coro.h"
#include "services/support/log_line.h"
#include "services/support/log_quote.h"
#include "services/support/timer_source.h"

namespace flurbeam {

namespace {

const Logger log("NearbyService");

const QString kDeclined = QStringLiteral("Target device declined or unreachable");
const QString kDeclinedBecause = QStringLiteral("Target device declined: ");
const QString kConnectionLost = QStringLiteral("Connection lost during transfer");
const QString kCancelledAfterError = QStringLiteral("Transfer cancelled after connection error");
const QString kBusy = QStringLiteral("Another transfer is already in progress");

} // namespace

NearbyTransferQueue::NearbyTransferQueue(
    HttpTransferClient* client, TimerSource* timers, std::function<NearbyDevice()> localDevice, QObject* parent)
    : QObject(parent)
    , _client(client)
    , _timers(timers)
    , _localDevice(std::move(localDevice))
{
}

QString NearbyTransferQueue::_newSessionId() const
{
    return QStringLiteral("sess_") + QString::number(_timers->now().toMSecsSinceEpoch());
}

QFuture<void> NearbyTransferQueue::_waitForStateChange()
{
    if (!_stateChangeCompleter) {
        _stateChangeCompleter = std::make_shared<QPromise<void>>();
        _stateChangeCompleter->start();
    }
    return _stateChangeCompleter->future();
}

void NearbyTransferQueue::_signalStateChange()
{
    if (auto completer = std::exchange(_stateChangeCompleter, nullptr))
        completer->finish();
}

QFuture<bool> NearbyTransferQueue::sendFilesStream(
    QStringList files, NearbyDevice target, QList<FileTransfer> transfers)
{
    if (_activeSessionId) {
        // One batch at a time: a second one is refused outright and never
        // touches the running batch's state.
        QString sessionId = _newSessionId();
        if (sessionId == *_activeSessionId)
            sessionId += QStringLiteral("_2");
        log(QStringLiteral("A batch is already running; refused ") + QString::number(transfers.size())
            + QStringLiteral(" files for ") + logQuoted(target.name()));
        for (const FileTransfer& t : transfers) {
            if (onFileError)
                onFileError(sessionId, t.id(), kBusy);
        }
        return coro::ready(false);
    }
    if (files.size() != transfers.size()) {
        log(QStringLiteral("sendFilesStream error: ") + QString::number(files.size()) + QStringLiteral(" files but ")
            + QString::number(transfers.size()) + QStringLiteral(" records"));
        return coro::ready(false);
    }
    _localDevice();
    const QString sessionId = _newSessionId();
    _activeSessionId = sessionId;
    _activeTarget = target;
    _pendingFileIds.clear();
    _pendingFileIds.reserve(transfers.size());
    for (const FileTransfer& t : transfers)
        _pendingFileIds.insert(t.id());
    _clearBatchFlags();
    return _runBatch(std::move(files), std::move(target), std::move(transfers), sessionId);
}

void NearbyTransferQueue::_clearBatchFlags()
{
    _batchCancelled = false;
    _batchPaused = false;
    _cancelledFileIds.clear();
    _pausedFileIds.clear();
    _currentFileId.reset();
    _currentUploadCancel = nullptr;
}

void NearbyTransferQueue::_finishBatch()
{
    _activeSessionId.reset();
    _activeTarget.reset();
    _pendingFileIds.clear();
    _clearBatchFlags();
    _signalStateChange();
}

QFuture<bool> NearbyTransferQueue::_runBatch(
    QStringList files, NearbyDevice target, QList<FileTransfer> transfers, QString sessionId)
{
    bool result = true;
    try {
        const NearbyDevice sender = _localDevice();
        auto prepare = _client->prepareTransfer(transfers, sender, sessionId, target);
        const HttpTransferClient::PrepareResult answer = co_await prepare;
        const bool accepted = answer.accepted;

        QStringList allIds;
        allIds.reserve(transfers.size());
        for (const FileTransfer& t : transfers)
            allIds.append(t.id());
        if (_batchCancelled) {
            if (accepted)
                _client->cancelTransfer(sessionId, target);
            _cancelled(sessionId, allIds);
            _finishBatch();
            co_return false;
        }
        if (!accepted) {
            log(QStringLiteral("Target declined or unreachable (") + QString::number(transfers.size())
                + QStringLiteral(" files)"));
            // The receiver's own reason, when it gave one, tells the user why.
            _failed(sessionId, allIds,
                answer.receiverError.isEmpty() ? kDeclined : kDeclinedBecause + answer.receiverError);
            _finishBatch();
            co_return false;
        }

        QList<int> queue;
        for (int i = 0; i < transfers.size(); ++i)
            queue.append(i);
        const auto idOf = [&transfers](int index) { return transfers.at(index).id(); };
        const auto idsOf = [&idOf](const QList<int>& indexes) {
            QStringList ids;
            ids.reserve(indexes.size());
            for (int index : indexes)
                ids.append(idOf(index));
            return ids;
        };
        const auto cancelRest = [&] { _cancelled(sessionId, idsOf(queue)); };

        // Waiting files cancelled since the last sweep leave the queue; a sweep
        // per cancel, not per file sent, keeps a large batch linear.
        qsizetype swept = 0;
        for (;;) {
            if (_cancelledFileIds.size() != swept) {
                swept = _cancelledFileIds.size();
                queue.removeIf([&](int index) {
                    if (!_cancelledFileIds.contains(idOf(index)))
                        return false;
                    _pendingFileIds.remove(idOf(index));
                    return true;
                });
            }
            if (_batchCancelled) {
                cancelRest();
                result = false;
                break;
            }
            if (queue.isEmpty())
                break;
            int next = -1;
            if (!_batchPaused) {
                for (int index : queue) {
                    if (!_pausedFileIds.contains(idOf(index))) {
                        next = index;
                        break;
                    }
                }
            }
            if (next < 0) {
                auto wait = _waitForStateChange();
                co_await wait;
                continue;
            }

            queue.removeOne(next);
            const FileTransfer& record = transfers.at(next);
            const QString id = record.id();
            auto* token = new HttpCancelToken(this);
            _currentFileId = id;
            _currentUploadCancel = token;
            if (onProgress)
                onProgress(sessionId, id, 0, record.fileSize(), 0.0);

            QPointer<NearbyTransferQueue> self(this);
            auto upload = _client->uploadFile(
                token, files.at(next), record,
                [self, id] { return self && (self->_batchCancelled || self->_cancelledFileIds.contains(id)); },
                [self, id] { return self && (self->_batchPaused || self->_pausedFileIds.contains(id)); },
                [self, id, sessionId](qint64 sent, qint64 total, double speed) {
                    if (self && self->onProgress)
                        self->onProgress(sessionId, id, sent, total, speed);
                },
                sessionId, target,
                [self]() -> QFuture<void> { return self ? self->_waitForStateChange() : coro::ready(); });
            const HttpTransferClient::UploadResult outcome = co_await upload;
            const bool sent = outcome.stored;

            _currentFileId.reset();
            _currentUploadCancel = nullptr;
            token->deleteLater();
            _pendingFileIds.remove(id);

            if (sent) {
                if (onFileComplete)
                    onFileComplete(sessionId, id, files.at(next));
                continue;
            }
            if (_batchCancelled) {
                if (onFileCancelled)
                    onFileCancelled(sessionId, id);
                cancelRest();
                result = false;
                break;
            }
            if (!_cancelledFileIds.contains(id)) {
                // The receiver's own reason, when it gave one, names what went wrong there.
                if (onFileError)
                    onFileError(sessionId, id,
                        outcome.receiverError.isEmpty()
                            ? kConnectionLost
                            : kConnectionLost + QStringLiteral(": ") + outcome.receiverError);
                _failed(sessionId, idsOf(queue), kCancelledAfterError);
                result = false;
                break;
            }
            if (onFileCancelled)
                onFileCancelled(sessionId, id);
            result = false;
        }
    } catch (...) {
        _finishBatch();
        throw;
    }
    _finishBatch();
    co_return result;
}

void NearbyTransferQueue::_cancelled(const QString& sessionId, const QStringList& fileIds)
{
    if (fileIds.isEmpty())
        return;
    if (onFilesCancelled) {
        onFilesCancelled(sessionId, fileIds);
        return;
    }
    for (const QString& id : fileIds) {
        if (onFileCancelled)
            onFileCancelled(sessionId, id);
    }
}

void NearbyTransferQueue::_failed(const QString& sessionId, const QStringList& fileIds, const QString& message)
{
    if (fileIds.isEmpty())
        return;
    if (onFilesFailed) {
        onFilesFailed(sessionId, fileIds, message);
        return;
    }
    for (const QString& id : fileIds) {
        if (onFileError)
            onFileError(sessionId, id, message);
    }
}

QFuture<void> NearbyTransferQueue::cancelActiveBatch()
{
    _batchCancelled = true;
    _batchPaused = false;
    _pausedFileIds.clear();
    if (_currentUploadCancel)
        _currentUploadCancel->cancel(); // "Batch cancelled by user"
    _signalStateChange();
    if (_activeTarget && _activeSessionId) {
        auto cancel = _client->cancelTransfer(*_activeSessionId, *_activeTarget);
        co_await cancel;
    }
}

void NearbyTransferQueue::setBatchPaused(bool paused)
{
    _batchPaused = paused;
    if (!paused)
        _pausedFileIds.clear();
    _signalStateChange();
}

QFuture<void> NearbyTransferQueue::cancelFileTransfer(QString fileId)
{
    _cancelledFileIds.insert(fileId);
    _pausedFileIds.remove(fileId);
    if (_currentFileId == fileId && _currentUploadCancel)
        _currentUploadCancel->cancel(); // "File cancelled by user"
    _signalStateChange();
    const QString sessionId = _activeSessionId.value_or(QString());
    if (onFileCancelled)
        onFileCancelled(sessionId, fileId);
    if (_activeTarget && _activeSessionId) {
        auto cancel = _client->cancelTransfer(*_activeSessionId, *_activeTarget, fileId);
        co_await cancel;
    }
}

void NearbyTransferQueue::setFilePaused(const QString& fileId, bool paused)
{
    if (paused) {
        _pausedFileIds.insert(fileId);
    } else {
        if (_batchPaused) {
            _batchPaused = false;
            for (const QString& id : _pendingFileIds) {
                if (id != fileId && !_cancelledFileIds.contains(id))
                    _pausedFileIds.insert(id);
            }
        }
        _pausedFileIds.remove(fileId);
    }
    if (onFilePauseChanged)
        onFilePauseChanged(_activeSessionId.value_or(QString()), fileId, paused);
    _signalStateChange();
}

} // namespace flurbeam
