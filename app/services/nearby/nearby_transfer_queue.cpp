// The outgoing transfer queue of NearbyService: one batch at a time, file by
// file, with pause and cancel per file and per batch.
#include "services/http/http_transfer_client.h"
#include "services/nearby/nearby_service.h"
#include "services/support/coro.h"
#include "services/support/log_line.h"
#include "services/support/timer_source.h"

namespace flurbeam {

namespace {

void log(const QString& line)
{
    logLine(line);
}

const QString kDeclined = QStringLiteral("Target device declined or unreachable");
const QString kConnectionLost = QStringLiteral("Connection lost during transfer");
const QString kCancelledAfterError = QStringLiteral("Transfer cancelled after connection error");
const QString kBusy = QStringLiteral("Another transfer is already in progress");

} // namespace

QString NearbyService::_newSessionId() const
{
    return QStringLiteral("sess_") + QString::number(_timers->now().toMSecsSinceEpoch());
}

QFuture<void> NearbyService::_waitForStateChange()
{
    if (!stateChangeCompleter) {
        stateChangeCompleter = std::make_shared<QPromise<void>>();
        stateChangeCompleter->start();
    }
    return stateChangeCompleter->future();
}

void NearbyService::_signalStateChange()
{
    if (auto completer = std::exchange(stateChangeCompleter, nullptr))
        completer->finish();
}

QFuture<bool> NearbyService::sendFilesStream(QStringList files, NearbyDevice target, QList<FileTransfer> transfers)
{
    if (activeSessionId) {
        // One batch at a time: a second one is refused outright and never
        // touches the running batch's state.
        QString sessionId = _newSessionId();
        if (sessionId == *activeSessionId)
            sessionId += QStringLiteral("_2");
        log(QStringLiteral("[NearbyService] A batch is already running; refused ") + QString::number(transfers.size())
            + QStringLiteral(" files for ") + target.name());
        for (const FileTransfer& t : transfers) {
            if (onFileError)
                onFileError(sessionId, t.id(), kBusy);
        }
        return coro::ready(false);
    }
    if (files.size() != transfers.size()) {
        log(QStringLiteral("[NearbyService] sendFilesStream error: ") + QString::number(files.size())
            + QStringLiteral(" files but ") + QString::number(transfers.size()) + QStringLiteral(" records"));
        return coro::ready(false);
    }
    if (!localDevice)
        _ensureLocalDevice(QStringLiteral("Sender"));
    const QString sessionId = _newSessionId();
    activeSessionId = sessionId;
    activeTarget = target;
    pendingFileIds.clear();
    for (const FileTransfer& t : transfers)
        pendingFileIds.append(t.id());
    _clearBatchFlags();
    return _runBatch(std::move(files), std::move(target), std::move(transfers), sessionId);
}

void NearbyService::_clearBatchFlags()
{
    batchCancelled = false;
    batchPaused = false;
    cancelledFileIds.clear();
    pausedFileIds.clear();
    currentFileId.reset();
    currentUploadCancel = nullptr;
}

void NearbyService::_finishBatch()
{
    activeSessionId.reset();
    activeTarget.reset();
    pendingFileIds.clear();
    _clearBatchFlags();
    _signalStateChange();
}

QFuture<bool> NearbyService::_runBatch(
    QStringList files, NearbyDevice target, QList<FileTransfer> transfers, QString sessionId)
{
    bool result = true;
    try {
        auto prepare = httpClient->prepareTransfer(transfers, *localDevice, sessionId, target);
        const bool accepted = co_await prepare;

        if (batchCancelled) {
            if (accepted)
                httpClient->cancelTransfer(sessionId, target);
            for (const FileTransfer& t : transfers) {
                if (onFileCancelled)
                    onFileCancelled(sessionId, t.id());
            }
            _finishBatch();
            co_return false;
        }
        if (!accepted) {
            log(QStringLiteral("[NearbyService] Target declined or unreachable"));
            for (const FileTransfer& t : transfers) {
                if (onFileError)
                    onFileError(sessionId, t.id(), kDeclined);
            }
            _finishBatch();
            co_return false;
        }

        QList<int> queue;
        for (int i = 0; i < transfers.size(); ++i)
            queue.append(i);
        const auto idOf = [&transfers](int index) { return transfers.at(index).id(); };
        const auto cancelRest = [&] {
            for (int index : queue) {
                if (onFileCancelled)
                    onFileCancelled(sessionId, idOf(index));
            }
        };

        for (;;) {
            for (qsizetype i = queue.size() - 1; i >= 0; --i) {
                if (cancelledFileIds.contains(idOf(queue.at(i)))) {
                    pendingFileIds.removeAll(idOf(queue.at(i)));
                    queue.removeAt(i);
                }
            }
            if (batchCancelled) {
                cancelRest();
                result = false;
                break;
            }
            if (queue.isEmpty())
                break;
            int next = -1;
            if (!batchPaused) {
                for (int index : queue) {
                    if (!pausedFileIds.contains(idOf(index))) {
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
            currentFileId = id;
            currentUploadCancel = token;
            if (onProgress)
                onProgress(sessionId, id, 0, record.fileSize(), 0.0);

            QPointer<NearbyService> self(this);
            auto upload = httpClient->uploadFile(
                token, files.at(next), record,
                [self, id] { return self && (self->batchCancelled || self->cancelledFileIds.contains(id)); },
                [self, id] { return self && (self->batchPaused || self->pausedFileIds.contains(id)); },
                [self, id, sessionId](qint64 sent, qint64 total, double speed) {
                    if (self && self->onProgress)
                        self->onProgress(sessionId, id, sent, total, speed);
                },
                sessionId, target,
                [self]() -> QFuture<void> { return self ? self->_waitForStateChange() : coro::ready(); });
            const bool sent = co_await upload;

            currentFileId.reset();
            currentUploadCancel = nullptr;
            token->deleteLater();
            pendingFileIds.removeAll(id);

            if (sent) {
                if (onFileComplete)
                    onFileComplete(sessionId, id, files.at(next));
                continue;
            }
            if (batchCancelled) {
                if (onFileCancelled)
                    onFileCancelled(sessionId, id);
                cancelRest();
                result = false;
                break;
            }
            if (!cancelledFileIds.contains(id)) {
                if (onFileError)
                    onFileError(sessionId, id, kConnectionLost);
                for (int index : queue) {
                    if (onFileError)
                        onFileError(sessionId, idOf(index), kCancelledAfterError);
                }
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

QFuture<void> NearbyService::cancelActiveBatch()
{
    batchCancelled = true;
    batchPaused = false;
    pausedFileIds.clear();
    if (currentUploadCancel)
        currentUploadCancel->cancel(); // "Batch cancelled by user"
    _signalStateChange();
    if (activeTarget && activeSessionId) {
        auto cancel = httpClient->cancelTransfer(*activeSessionId, *activeTarget);
        co_await cancel;
    }
}

void NearbyService::setBatchPaused(bool paused)
{
    batchPaused = paused;
    if (!paused)
        pausedFileIds.clear();
    _signalStateChange();
}

QFuture<void> NearbyService::cancelFileTransfer(QString fileId)
{
    cancelledFileIds.insert(fileId);
    pausedFileIds.remove(fileId);
    if (currentFileId == fileId && currentUploadCancel)
        currentUploadCancel->cancel(); // "File cancelled by user"
    _signalStateChange();
    const QString sessionId = activeSessionId.value_or(QString());
    if (onFileCancelled)
        onFileCancelled(sessionId, fileId);
    if (activeTarget && activeSessionId) {
        auto cancel = httpClient->cancelTransfer(*activeSessionId, *activeTarget, fileId);
        co_await cancel;
    }
}

void NearbyService::setFilePaused(const QString& fileId, bool paused)
{
    if (paused) {
        pausedFileIds.insert(fileId);
    } else {
        if (batchPaused) {
            batchPaused = false;
            for (const QString& id : pendingFileIds) {
                if (id != fileId && !cancelledFileIds.contains(id))
                    pausedFileIds.insert(id);
            }
        }
        pausedFileIds.remove(fileId);
    }
    if (onFilePauseChanged)
        onFilePauseChanged(activeSessionId.value_or(QString()), fileId, paused);
    _signalStateChange();
}

} // namespace flurbeam
