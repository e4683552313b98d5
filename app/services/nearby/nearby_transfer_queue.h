#pragma once

#include "models/file_transfer.h"
#include "models/nearby_device.h"
#include "services/http/http_transfer_client.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace flurbeam {

class TimerSource;

// The outgoing queue: one batch at a time, sent file by file over the HTTP
// client, with pause and cancel per file and per batch. A second batch while
// one runs is refused. An error thrown by a slot during a batch reaches
// sendFilesStream's caller; the queue is empty again either way.
class NearbyTransferQueue : public QObject {
public:
    // localDevice: this device as the sender names itself (made on demand).
    NearbyTransferQueue(HttpTransferClient* client, TimerSource* timers, std::function<NearbyDevice()> localDevice,
        QObject* parent = nullptr);

    // Callback slots; the file slots carry the session id with the file id.
    std::function<void(const QString& sessionId, const QString& fileId, qint64 bytes, qint64 total, double speed)>
        onProgress;
    std::function<void(const QString& sessionId, const QString& fileId, const QString& path)> onFileComplete;
    std::function<void(const QString& sessionId, const QString& fileId, const QString& message)> onFileError;
    std::function<void(const QString& sessionId, const QString& fileId)> onFileCancelled;
    std::function<void(const QString& sessionId, const QString& fileId, bool paused)> onFilePauseChanged;
    // The files of a batch that end together (refused, cut short, cancelled),
    // in one call; when empty, the per-file slot for each.
    std::function<void(const QString& sessionId, const QStringList& fileIds)> onFilesCancelled;
    std::function<void(const QString& sessionId, const QStringList& fileIds, const QString& message)> onFilesFailed;
    // Files the receiver cancelled, with the text that says so; when empty,
    // reported as cancelled through the slots above.
    std::function<void(const QString& sessionId, const QStringList& fileIds, const QString& reason)>
        onFilesCancelledByReceiver;

    QFuture<bool> sendFilesStream(QStringList files, NearbyDevice target, QList<FileTransfer> transfers);
    QFuture<void> cancelActiveBatch();
    void setBatchPaused(bool paused);
    QFuture<void> cancelFileTransfer(QString fileId);
    void setFilePaused(const QString& fileId, bool paused);

    // Queue state; empty between batches.
    const std::optional<QString>& activeSessionId() const { return _activeSessionId; }
    const std::optional<NearbyDevice>& activeTarget() const { return _activeTarget; }
    bool batchPaused() const { return _batchPaused; }
    const QSet<QString>& pausedFileIds() const { return _pausedFileIds; }

private:
    // An upload opened while nothing may be sent, its body held before the
    // first byte, so that the receiver sees a live upload and keeps the
    // session for as long as the batch is paused.
    struct HeldUpload {
        int index = -1;
        QString fileId;
        QPointer<HttpCancelToken> token;
        QFuture<HttpTransferClient::UploadResult> outcome;
    };

    void _cancelled(const QString& sessionId, const QStringList& fileIds);
    void _cancelledByReceiver(const QString& sessionId, const QStringList& fileIds, const QString& reason);
    void _failed(const QString& sessionId, const QStringList& fileIds, const QString& message);
    QFuture<void> _waitForStateChange();
    void _signalStateChange();
    QFuture<bool> _runBatch(QStringList files, NearbyDevice target, QList<FileTransfer> transfers, QString sessionId);
    void _finishBatch();
    void _dropHeldUpload();
    // Tells the receiver that a session (or one file of it) is over; a
    // receiver that could not be reached is told again in the background.
    QFuture<void> _tellReceiver(QString sessionId, NearbyDevice target, std::optional<QString> fileId);
    QFuture<void> _retryTellReceiver(QString sessionId, NearbyDevice target, std::optional<QString> fileId);
    void _clearBatchFlags();
    QString _newSessionId() const;

    HttpTransferClient* _client = nullptr;
    TimerSource* _timers = nullptr;
    std::function<NearbyDevice()> _localDevice;

    std::optional<QString> _activeSessionId;
    std::optional<NearbyDevice> _activeTarget;
    QSet<QString> _pendingFileIds;
    bool _batchCancelled = false;
    bool _batchPaused = false;
    QSet<QString> _cancelledFileIds;
    QSet<QString> _pausedFileIds;
    std::optional<QString> _currentFileId;
    QPointer<HttpCancelToken> _currentUploadCancel;
    std::optional<HeldUpload> _heldUpload;
    std::shared_ptr<QPromise<void>> _stateChangeCompleter;
};

} // namespace flurbeam
