#pragma once

#include "config/constants.h"
#include "models/air_grab_session.h"
#include "models/file_transfer.h"
#include "models/nearby_device.h"
#include "services/http/file_stamp.h"

#include <QByteArray>
#include <QFuture>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

namespace flurbeam {

// Cancelling it aborts the upload it was given to at once.
class HttpCancelToken : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void cancel();
    bool isCancelled() const { return _cancelled; }
Q_SIGNALS:
    void cancelled();

private:
    bool _cancelled = false;
};

// The calling side of the peer HTTP API. Every call answers a plain result
// through its future; nothing is thrown to the caller.
class HttpTransferClient : public QObject {
    Q_OBJECT
public:
    struct Timeouts {
        std::chrono::milliseconds connect;
        // For an upload: the longest time without a byte sent, pauses included.
        std::chrono::milliseconds send;
        std::chrono::milliseconds receive;
    };
    struct Options {
        Timeouts transfer { std::chrono::seconds(10), std::chrono::hours(1), std::chrono::hours(1) };
        Timeouts probe { std::chrono::milliseconds(1200), std::chrono::milliseconds(1200),
            std::chrono::milliseconds(1200) };
        std::chrono::milliseconds fastProbeConnect { 350 };
        quint16 fastProbePort = kHttpPort;
        // Where the system allows it, an upload's body goes from the file to
        // the socket inside the kernel; off, it goes through this process as
        // on every other system.
        bool kernelCopy = true;
    };

    explicit HttpTransferClient(QObject* parent = nullptr);
    explicit HttpTransferClient(Options options, QObject* parent = nullptr);
    ~HttpTransferClient() override;

    QFuture<std::optional<NearbyDevice>> ping(
        const QString& address, int port, std::chrono::milliseconds timeout = std::chrono::milliseconds(1200));
    QFuture<std::optional<NearbyDevice>> fastProbe(const QString& address);
    QFuture<std::optional<NearbyDevice>> pingWithRetry(const QString& address, int port, int maxAttempts = 8,
        std::chrono::milliseconds retryDelay = std::chrono::milliseconds(450));

    // Whether the peer accepted a batch, with its own reason when it refused
    // with one ("Cannot receive files: ...").
    struct PrepareResult {
        bool accepted = false;
        QString receiverError;
        explicit operator bool() const { return accepted; }
    };

    QFuture<PrepareResult> prepareTransfer(const QList<FileTransfer>& files, const NearbyDevice& self,
        const QString& sessionId, const NearbyDevice& target);

    // What an upload came to: stored, or not, with the receiver's own reason
    // when it answered with one ("No space left on the receiving device").
    // What was wrong with the file itself on this side, the connection being
    // fine: it is gone, cannot be read, or is no longer the file announced.
    enum class FileProblem { none, gone, unreadable, changed };

    struct UploadResult {
        bool stored = false;
        QString receiverError;
        // The status the receiver answered with; 0 when no answer came.
        int status = 0;
        FileProblem fileProblem = FileProblem::none;
        // Some of the file's bytes had gone when the problem was found.
        bool fileProblemWhileSending = false;
        // The system's word for it ("Permission denied").
        QString fileProblemDetail;
        // The receiver stopped receiving: the rest of the batch is over too.
        bool receiverStopped = false;
        explicit operator bool() const { return stored; }
    };

    // Streams the file as the connection takes it. isPaused holds the body
    // back (the connection stays open); waitForStateChange ends at the next
    // pause, resume or cancel. Only the announced size (the record's) is
    // sent, and only of the file as it was when announced (`announced`,
    // when given): a file that differs is a file problem, found before its
    // last bytes go, so the receiver never completes it. Its connection is
    // then kept a moment, unfinished, for the receiver to hear the sender's
    // cancel of the file on it. A cancel once every byte is out waits a
    // moment for the receiver's answer: a file it stored counts as stored.
    QFuture<UploadResult> uploadFile(HttpCancelToken* cancelToken, const QString& filePath,
        const FileTransfer& transfer, std::function<bool()> isCancelled, std::function<bool()> isPaused,
        std::function<void(qint64 sent, qint64 total, double speed)> onProgress, const QString& sessionId,
        const NearbyDevice& target, std::function<QFuture<void>()> waitForStateChange,
        std::optional<FileStamp> announced = std::nullopt);

    // Failures are ignored; the future only tells when the call is over.
    QFuture<void> cancelTransfer(
        const QString& sessionId, const NearbyDevice& target, const std::optional<QString>& fileId = std::nullopt);
    // The same, answering whether the receiver took it (a 2xx reply came).
    QFuture<bool> tryCancelTransfer(
        const QString& sessionId, const NearbyDevice& target, const std::optional<QString>& fileId = std::nullopt);

    QFuture<bool> postAirGrab(const NearbyDevice& target, const AirGrabSession& session);
    QFuture<bool> postAirCancel(const NearbyDevice& target, const QString& token);
    QFuture<bool> postAirClaim(const AirGrabSession& session, const NearbyDevice& claimer);

    // A dotted IPv4 address (four decimal parts 0..255); nothing else is a peer.
    static bool isIPv4Address(const QString& address);
    // The X-File-Name form of a name: letters, digits and -_.!~*'() kept.
    static QByteArray encodeFileName(const QString& name);

    struct Reply {
        bool ok = false; // a reply with a 2xx status arrived
        int status = 0;
        QByteArray body;
        QJsonValue json; // the decoded body when it came as JSON
        QString error; // why the call failed
        bool overLimit = false; // the reply passed its size limit and was cut off
    };

private:
    QUrl _url(const QString& address, int port, const QString& path) const;
    // One request on its own connection; the reply is cut off past replyLimit bytes of body.
    void _send(const QByteArray& verb, const QUrl& url, const QByteArray& body, Timeouts timeouts, qsizetype replyLimit,
        std::function<void(const Reply&)> done);

    Options _options;
};

} // namespace flurbeam
