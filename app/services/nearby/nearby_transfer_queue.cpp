/*
 * Sends one outgoing batch at a time over HTTP. sendFilesStream records the session state and
 * starts the _runBatch coroutine, which offers the batch to the receiver, stamps the files off the
 * event loop, and then uploads files one by one from a queue of indexes. The public controls only
 * change flags or cancel tokens and then call _signalStateChange, which completes the one shared
 * promise that _waitForStateChange hands out and so wakes the coroutine and any waiting upload.
 * While nothing can be sent, one upload is opened ahead of time and held at its first byte; it is
 * adopted when its file's turn comes. Cancels the receiver must hear go through _tellReceiver,
 * which keeps retrying in the background.
 */
#include "services/nearby/nearby_transfer_queue.h"

#include "services/http/http_transfer_client.h"
#include "services/support/coro.h"
#include "services/support/log_line.h"
#include "services/support/log_quote.h"
#include "services/support/timer_source.h"

#include <QRandomGenerator>
#include <QtConcurrent/QtConcurrentRun>

namespace flurbeam {

namespace {

// Lines are logged under the service's name, not the queue's.
const Logger log("NearbyService");

// These texts reach the user through the error and cancel slots; kDeclinedBecause is followed by
// the receiver's own error text.
const QString kDeclined = QStringLiteral("Target device declined or unreachable");
const QString kDeclinedBecause = QStringLiteral("Target device declined: ");
const QString kConnectionLost = QStringLiteral("Connection lost during transfer");
const QString kCancelledAfterError = QStringLiteral("Transfer cancelled after connection error");
const QString kCancelledByReceiver = QStringLiteral("Cancelled by the receiver");
const QString kReceiverStopped = QStringLiteral("The receiver stopped receiving");
const QString kExpired = QStringLiteral("Transfer expired on the receiving device");
const QString kRefused = QStringLiteral("Receiving device refused the file");
const QString kCancelledAfterRefusal = QStringLiteral("Transfer cancelled after the receiving device refused a file");
const QString kBusy = QStringLiteral("Another transfer is already in progress");

// A problem with one file on this side: that file fails, the batch goes on.
QString fileProblemReason(const HttpTransferClient::UploadResult& outcome)
{
    using Problem = HttpTransferClient::FileProblem;
    // Tells a problem found mid-send apart from one found before the first byte went out.
    const bool during = outcome.fileProblemWhileSending;
    switch (outcome.fileProblem) {
    case Problem::gone:
        return during ? QStringLiteral("File moved or deleted while it was being sent")
                      : QStringLiteral("File moved or deleted before it was sent");
    case Problem::unreadable:
        return QStringLiteral("Cannot read the file: ") + outcome.fileProblemDetail;
    case Problem::changed:
        return during ? QStringLiteral("File changed while it was being sent")
                      : QStringLiteral("File changed before it was sent");
    case Problem::none:
        break;
    }
    // Problem::none gives an empty text, but settle calls this only when a problem was reported.
    return {};
}

// The files as they are when the batch is offered, read off the loop; a file
// that is no longer so when its turn comes is not the one announced.
QFuture<QList<std::optional<FileStamp>>> stampsOf(QStringList files)
{
    // The list is moved into the worker so the pool thread owns its copy; the result matches files
    // index by index, and an empty entry is passed to uploadFile as it is.
    return QtConcurrent::run([files = std::move(files)] {
        QList<std::optional<FileStamp>> stamps;
        stamps.reserve(files.size());
        for (const QString& path : files)
            stamps.append(FileStamp::ofPath(path));
        return stamps;
    });
}

// What the receiver's answer to an upload says.
constexpr int kStatusNotRegistered = 404;
// 499 means the receiver cancelled that file; 404 means it no longer knows the session.
constexpr int kStatusCancelled = 499;

// A receiver whose link was down when the batch ended is told again, for
// about a minute.
constexpr int kTellAgainAfterMs[] = { 1000, 2000, 4000, 8000, 15000, 30000 };

} // namespace

// localDevice is called back at each batch, so a rename applies from the next batch on.
NearbyTransferQueue::NearbyTransferQueue(
    HttpTransferClient* client, TimerSource* timers, std::function<NearbyDevice()> localDevice, QObject* parent)
    : QObject(parent)
    , _client(client)
    , _timers(timers)
    , _localDevice(std::move(localDevice))
{
}

// The clock, as peers have always sent, and a random part: two senders that
// start in the same millisecond must not meet under one id at a receiver.
QString NearbyTransferQueue::_newSessionId() const
{
    // The random 32-bit part is written as hex and padded to 8 digits, so 0xabc becomes "00000abc"
    // and the id reads "sess_<ms>_00000abc".
    return QStringLiteral("sess_") + QString::number(_timers->now().toMSecsSinceEpoch()) + QLatin1Char('_')
        + QString::number(QRandomGenerator::system()->generate(), 16).rightJustified(8, QLatin1Char('0'));
}

// Every caller between two signals gets the same future, so a single _signalStateChange wakes all
// of them at once.
QFuture<void> NearbyTransferQueue::_waitForStateChange()
{
    if (!_stateChangeCompleter) {
        _stateChangeCompleter = std::make_shared<QPromise<void>>();
        // The promise is started so that its future counts as running until finish.
        _stateChangeCompleter->start();
    }
    return _stateChangeCompleter->future();
}

void NearbyTransferQueue::_signalStateChange()
{
    // The member is cleared before finish, so a waiter that resumes at once and waits again gets a
    // fresh promise instead of the finished one.
    if (auto completer = std::exchange(_stateChangeCompleter, nullptr))
        completer->finish();
}

QFuture<bool> NearbyTransferQueue::sendFilesStream(
    QStringList files, NearbyDevice target, QList<FileTransfer> transfers)
{
    // One batch at a time.
    if (_activeSessionId) {
        // One batch at a time: a second one is refused outright and never
        // touches the running batch's state.
        const QString sessionId = _newSessionId();
        log(QStringLiteral("A batch is already running; refused ") + QString::number(transfers.size())
            + QStringLiteral(" files for ") + logQuoted(target.name()));
        for (const FileTransfer& t : transfers) {
            if (onFileError)
                onFileError(sessionId, t.id(), kBusy);
        }
        return coro::ready(false);
    }
    // A mismatched call is refused without raising any per-file slot.
    if (files.size() != transfers.size()) {
        log(QStringLiteral("sendFilesStream error: ") + QString::number(files.size()) + QStringLiteral(" files but ")
            + QString::number(transfers.size()) + QStringLiteral(" records"));
        return coro::ready(false);
    }
    _localDevice();
    const QString sessionId = _newSessionId();
    // The session is recorded before the coroutine's first await, so a second call made meanwhile
    // is refused and cancels made during the offer find the target.
    _activeSessionId = sessionId;
    _activeTarget = target;
    _pendingFileIds.clear();
    _pendingFileIds.reserve(transfers.size());
    for (const FileTransfer& t : transfers)
        _pendingFileIds.insert(t.id());
    // Drops any flags left over from the previous batch.
    _clearBatchFlags();
    return _runBatch(std::move(files), std::move(target), std::move(transfers), sessionId);
}

// Resets the per-batch controls; the session id, target and pending set are left to the caller.
void NearbyTransferQueue::_clearBatchFlags()
{
    _batchCancelled = false;
    _batchPaused = false;
    _cancelledFileIds.clear();
    _pausedFileIds.clear();
    _currentFileId.reset();
    _currentUploadCancel = nullptr;
}

// The held upload is cancelled first and waiters are woken last, so an upload waiting on a state
// change sees the batch gone.
void NearbyTransferQueue::_finishBatch()
{
    _dropHeldUpload();
    _activeSessionId.reset();
    _activeTarget.reset();
    _pendingFileIds.clear();
    _clearBatchFlags();
    _signalStateChange();
}

void NearbyTransferQueue::_dropHeldUpload()
{
    if (!_heldUpload)
        return;
    // The member is emptied before the cancel, so the held upload's completion callback finds
    // nothing held and its outcome is dropped; the token's deletion waits for the event loop.
    const HeldUpload held = *std::exchange(_heldUpload, std::nullopt);
    if (held.token) {
        held.token->cancel();
        held.token->deleteLater();
    }
}

// The result stays true only while every file is stored; any failed or cancelled file makes it
// false.
QFuture<bool> NearbyTransferQueue::_runBatch(
    QStringList files, NearbyDevice target, QList<FileTransfer> transfers, QString sessionId)
{
    bool result = true;
    // The batch ended on this side while the receiver still holds it.
    bool gaveUp = false;
    try {
        const NearbyDevice sender = _localDevice();
        // Stamping starts before the offer is awaited, so both run at the same time.
        auto stamping = stampsOf(files);
        auto prepare = _client->prepareTransfer(transfers, sender, sessionId, target);
        const HttpTransferClient::PrepareResult answer = co_await prepare;
        const bool accepted = answer.accepted;

        QStringList allIds;
        allIds.reserve(transfers.size());
        for (const FileTransfer& t : transfers)
            allIds.append(t.id());
        // A cancel that arrived during the offer is seen only now; a receiver that accepted holds
        // the session and is told of it.
        if (_batchCancelled) {
            if (accepted)
                _tellReceiver(sessionId, target, std::nullopt);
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

        // The stamps are awaited only once the receiver has accepted.
        const QList<std::optional<FileStamp>> stamps = co_await stamping;

        // Indexes into files and transfers in send order; a file leaves the queue when it is taken
        // or swept out as cancelled.
        QList<int> queue;
        for (int i = 0; i < transfers.size(); ++i)
            queue.append(i);
        // The lambdas capture the coroutine's locals by reference, which live in the coroutine
        // frame for as long as the loop runs.
        const auto idOf = [&transfers](int index) { return transfers.at(index).id(); };
        const auto idsOf = [&idOf](const QList<int>& indexes) {
            QStringList ids;
            ids.reserve(indexes.size());
            for (int index : indexes)
                ids.append(idOf(index));
            return ids;
        };
        // With an empty queue, _cancelled does nothing.
        const auto cancelRest = [&] { _cancelled(sessionId, idsOf(queue)); };

        // Callbacks handed to uploadFile may fire after this queue is deleted, so each one checks
        // self first.
        QPointer<NearbyTransferQueue> self(this);
        // Every upload sends only while it is the current one and not paused,
        // so an upload held open ahead of its turn waits at its first byte.
        const auto startUpload = [&, self](int index, HttpCancelToken* token) {
            const QString id = idOf(index);
            return _client->uploadFile(
                token, files.at(index), transfers.at(index),
                [self, id] { return self && (self->_batchCancelled || self->_cancelledFileIds.contains(id)); },
                [self, id] {
                    return self
                        && (self->_currentFileId != id || self->_batchPaused || self->_pausedFileIds.contains(id));
                },
                [self, id, sessionId](qint64 sent, qint64 total, double speed) {
                    // Progress is reported only for the current file, so a held upload stays
                    // silent.
                    if (self && self->_currentFileId == id && self->onProgress)
                        self->onProgress(sessionId, id, sent, total, speed);
                },
                sessionId, target,
                [self]() -> QFuture<void> { return self ? self->_waitForStateChange() : coro::ready(); },
                stamps.value(index));
        };

        // The receiver cancelled a file of this batch: a session it no longer
        // knows afterwards is its cancel too.
        bool receiverCancelled = false;
        // What one upload came to; false when the batch ends here.
        const auto settle = [&](int index, const HttpTransferClient::UploadResult& outcome) {
            // Returns false when the loop must stop; the caller has already taken index out of the
            // queue.
            const QString id = idOf(index);
            _pendingFileIds.remove(id);
            if (outcome.stored) {
                if (onFileComplete)
                    onFileComplete(sessionId, id, files.at(index));
                return true;
            }
            result = false;
            // A batch cancel takes precedence over whatever else the outcome says.
            if (_batchCancelled) {
                if (onFileCancelled)
                    onFileCancelled(sessionId, id);
                cancelRest();
                return false;
            }
            if (_cancelledFileIds.contains(id)) {
                if (onFileCancelled)
                    onFileCancelled(sessionId, id);
                return true;
            }
            // A local file problem fails only that file, and the receiver is told to drop just
            // that file id.
            if (outcome.fileProblem != HttpTransferClient::FileProblem::none) {
                // This file alone: the receiver drops it, the batch goes on.
                if (onFileError)
                    onFileError(sessionId, id, fileProblemReason(outcome));
                _tellReceiver(sessionId, target, id);
                return true;
            }
            // The current file and everything still queued are reported as cancelled by the
            // receiver, with kReceiverStopped.
            if (outcome.receiverStopped) {
                // No later file would be taken either: the batch ends here, with why.
                _cancelledByReceiver(sessionId, QStringList { id } + idsOf(queue), kReceiverStopped);
                return false;
            }
            if (outcome.status == kStatusCancelled) {
                receiverCancelled = true;
                _cancelledByReceiver(sessionId, { id }, kCancelledByReceiver);
                return true;
            }
            // For example, file A gets 499, and later file B gets 404 because the receiver dropped
            // the session; B and the rest count as the receiver's cancel, not as an expiry.
            if (outcome.status == kStatusNotRegistered && receiverCancelled) {
                _cancelledByReceiver(sessionId, QStringList { id } + idsOf(queue), kCancelledByReceiver);
                return false;
            }
            // The receiver still holds the session, so it is told of the cancel after
            // _finishBatch.
            gaveUp = true;
            QString message = kConnectionLost;
            QString rest = kCancelledAfterError;
            if (outcome.status == kStatusNotRegistered) {
                // The receiver dropped the whole session: every file left is gone there too.
                message = rest = kExpired;
            } else if (outcome.status > 0) {
                message = kRefused
                    + (outcome.receiverError.isEmpty() ? QStringLiteral(" (HTTP %1)").arg(outcome.status)
                                                       : QStringLiteral(": ") + outcome.receiverError);
                rest = kCancelledAfterRefusal;
            }
            if (onFileError)
                onFileError(sessionId, id, message);
            // The file at hand got message above; the files still queued get rest.
            _failed(sessionId, idsOf(queue), rest);
            return false;
        };

        // Waiting files cancelled since the last sweep leave the queue; a sweep
        // per cancel, not per file sent, keeps a large batch linear.
        qsizetype swept = 0;
        for (;;) {
            // _cancelledFileIds only grows during a batch, and a repeated cancel does not change
            // its size, so a size change means a new cancel; 1000 queued files with two cancels
            // cost two sweeps.
            if (_cancelledFileIds.size() != swept) {
                swept = _cancelledFileIds.size();
                queue.removeIf([&](int index) {
                    if (!_cancelledFileIds.contains(idOf(index)))
                        return false;
                    // Leaving the pending set too keeps setFilePaused from pausing a cancelled
                    // file again.
                    _pendingFileIds.remove(idOf(index));
                    return true;
                });
                // cancelFileTransfer has already reported this file, so the held upload's outcome
                // is discarded.
                if (_heldUpload && _cancelledFileIds.contains(_heldUpload->fileId))
                    _dropHeldUpload();
            }
            if (_batchCancelled) {
                cancelRest();
                result = false;
                break;
            }
            if (queue.isEmpty())
                break;
            // A held upload that ended on its own (refused, cut off) is its file's outcome.
            if (_heldUpload && _heldUpload->outcome.isFinished()) {
                const HeldUpload held = *std::exchange(_heldUpload, std::nullopt);
                if (held.token)
                    held.token->deleteLater();
                queue.removeOne(held.index);
                if (!settle(held.index, held.outcome.result()))
                    break;
                continue;
            }
            int next = -1;
            // With the batch paused, no file is picked, and the loop only waits.
            if (!_batchPaused) {
                for (int index : queue) {
                    if (!_pausedFileIds.contains(idOf(index))) {
                        next = index;
                        break;
                    }
                }
            }
            if (next < 0) {
                // Opens an upload for the first non-empty file in the queue, even a paused one, so
                // it is ready once sending may resume.
                if (!_heldUpload) {
                    // An empty file has no first byte to hold back.
                    for (int index : queue) {
                        if (transfers.at(index).fileSize() <= 0)
                            continue;
                        auto* token = new HttpCancelToken(this);
                        _heldUpload = HeldUpload { index, idOf(index), token, startUpload(index, token) };
                        // When the held upload ends by itself, this wakes the loop so the check
                        // above sees it.
                        _heldUpload->outcome.then(this, [self](const HttpTransferClient::UploadResult&) {
                            if (self)
                                self->_signalStateChange();
                        });
                        break;
                    }
                }
                // Sleeps until a cancel, a pause change or a held upload's end.
                auto wait = _waitForStateChange();
                co_await wait;
                continue;
            }

            queue.removeOne(next);
            const FileTransfer& record = transfers.at(next);
            const QString id = record.id();
            // Adopted when the held upload belongs to the file just picked.
            const bool adopted = _heldUpload && _heldUpload->index == next;
            HttpCancelToken* token = adopted ? _heldUpload->token.data() : new HttpCancelToken(this);
            // The current id is set before the signal below, so the adopted upload's hold
            // predicate lets it through.
            _currentFileId = id;
            _currentUploadCancel = token;
            // A zero report first, so the file shows as started before its first byte.
            if (onProgress)
                onProgress(sessionId, id, 0, record.fileSize(), 0.0);
            QFuture<HttpTransferClient::UploadResult> upload;
            if (adopted) {
                upload = std::exchange(_heldUpload, std::nullopt)->outcome;
                // Wakes the adopted upload, which sees it is now current.
                _signalStateChange(); // its body may go now
            } else {
                upload = startUpload(next, token);
            }
            const HttpTransferClient::UploadResult outcome = co_await upload;

            _currentFileId.reset();
            _currentUploadCancel = nullptr;
            if (token)
                token->deleteLater();
            // The current markers are cleared before settle, so slots raised there see no upload
            // in flight.
            if (!settle(next, outcome))
                break;
        }
    } catch (...) {
        // A slot that throws still ends the batch, so the next sendFilesStream is not refused as
        // busy; the error then goes to the caller's future.
        _finishBatch();
        throw;
    }
    _finishBatch();
    // After the held upload's abort: the receiver sees the upload end, then the cancel.
    if (gaveUp)
        _tellReceiver(sessionId, target, std::nullopt);
    co_return result;
}

// The batch slot takes precedence; the per-file slot is the fallback.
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

// Without the receiver slot, the files are reported as plain cancels and the reason is only
// logged.
void NearbyTransferQueue::_cancelledByReceiver(
    const QString& sessionId, const QStringList& fileIds, const QString& reason)
{
    if (fileIds.isEmpty())
        return;
    log(QStringLiteral("Files the receiver cancelled in ") + sessionId + QStringLiteral(": %1 (").arg(fileIds.size())
        + reason + QStringLiteral(")"));
    if (onFilesCancelledByReceiver) {
        onFilesCancelledByReceiver(sessionId, fileIds, reason);
        return;
    }
    _cancelled(sessionId, fileIds);
}

// Empty lists raise nothing; otherwise the batch slot takes precedence over one onFileError per
// file.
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

// Pauses are cleared so the loop cannot stay parked waiting for a resume; called with no batch
// running, the flag stays set until the next batch clears it.
QFuture<void> NearbyTransferQueue::cancelActiveBatch()
{
    _batchCancelled = true;
    _batchPaused = false;
    _pausedFileIds.clear();
    // The same flag stops the current upload and the held one.
    if (_currentUploadCancel)
        _currentUploadCancel->cancel(); // "Batch cancelled by user"
    if (_heldUpload && _heldUpload->token)
        _heldUpload->token->cancel();
    _signalStateChange();
    // During the offer the target is already set, so the receiver is told here as well.
    if (_activeTarget && _activeSessionId) {
        auto cancel = _tellReceiver(*_activeSessionId, *_activeTarget, std::nullopt);
        co_await cancel;
    }
}

// Resuming the batch also resumes every paused file.
void NearbyTransferQueue::setBatchPaused(bool paused)
{
    _batchPaused = paused;
    if (!paused)
        _pausedFileIds.clear();
    _signalStateChange();
}

// The cancel is reported at once, not when the upload ends; with no batch running, the session id
// is empty.
QFuture<void> NearbyTransferQueue::cancelFileTransfer(QString fileId)
{
    _cancelledFileIds.insert(fileId);
    _pausedFileIds.remove(fileId);
    if (_currentFileId == fileId && _currentUploadCancel)
        _currentUploadCancel->cancel(); // "File cancelled by user"
    if (_heldUpload && _heldUpload->fileId == fileId && _heldUpload->token)
        _heldUpload->token->cancel();
    _signalStateChange();
    // An empty id when no batch is running.
    const QString sessionId = _activeSessionId.value_or(QString());
    if (onFileCancelled)
        onFileCancelled(sessionId, fileId);
    if (_activeTarget && _activeSessionId) {
        auto cancel = _tellReceiver(*_activeSessionId, *_activeTarget, fileId);
        co_await cancel;
    }
}

// Only the first try is awaited; retries go on in the background after the returned future has
// finished.
QFuture<void> NearbyTransferQueue::_tellReceiver(QString sessionId, NearbyDevice target, std::optional<QString> fileId)
{
    auto posted = _client->tryCancelTransfer(sessionId, target, fileId);
    const bool answered = co_await posted;
    // The retry future is not awaited.
    if (!answered)
        _retryTellReceiver(std::move(sessionId), std::move(target), std::move(fileId));
}

// The six delays add up to 60 seconds, so a receiver gets up to seven tries in all, counting the
// first one.
QFuture<void> NearbyTransferQueue::_retryTellReceiver(
    QString sessionId, NearbyDevice target, std::optional<QString> fileId)
{
    int tries = 1;
    for (const int delayMs : kTellAgainAfterMs) {
        auto due = std::make_shared<QPromise<void>>();
        due->start();
        // The timer handle stays in the frame until the wait is over.
        const auto timer = _timers->singleShot(delayMs, [due] { due->finish(); });
        auto later = due->future();
        co_await later;
        ++tries;
        auto posted = _client->tryCancelTransfer(sessionId, target, fileId);
        const bool answered = co_await posted;
        // Stops at the first answer; if no try is answered, the loop ends and the give-up is
        // logged.
        if (answered) {
            log(QStringLiteral("The receiver heard the cancel of ") + sessionId
                + QStringLiteral(" at try %1").arg(tries));
            co_return;
        }
    }
    log(QStringLiteral("The receiver could not be told of the cancel of ") + sessionId
        + QStringLiteral(" (%1 tries)").arg(tries));
}

// Resuming one file while the batch is paused moves the pause onto the files: with A, B and C
// pending, resuming B clears the batch flag and pauses A and C, so only B goes.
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
    // Reported even outside a batch, with an empty session id.
    if (onFilePauseChanged)
        onFilePauseChanged(_activeSessionId.value_or(QString()), fileId, paused);
    // Wakes the loop and any held upload so they look at the new pause state.
    _signalStateChange();
}

} // namespace flurbeam
