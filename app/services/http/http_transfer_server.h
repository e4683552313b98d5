#pragma once

#include "config/constants.h"
#include "models/air_grab_session.h"
#include "models/file_transfer.h"
#include "models/nearby_device.h"
#include "services/http/file_handler.h"
#include "services/http/http_connection.h"
#include "services/http/peer_api_json.h"
#include "services/support/log_throttle.h"
#include "services/support/timer_source.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFuture>
#include <QHash>
#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QThreadPool>
#include <QTimer>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QTcpServer;
class QWebSocket;
class QWebSocketServer;

namespace flurbeam {

// The peer HTTP API's server side: info, prepare, streamed uploads into the
// receive folder, cancel, the air-grab routes and the portal websocket, all on
// the one event loop.
class HttpTransferServer : public QObject, private HttpConnection::Handler {
public:
    struct Options {
        QHostAddress bindAddress = QHostAddress(QHostAddress::AnyIPv4);
        quint16 port = kHttpPort;
        // A keep-alive connection with no new request for this long is closed.
        std::chrono::milliseconds idleTimeout = std::chrono::hours(1);
        // An upload that delivers no byte for this long is dropped.
        std::chrono::milliseconds uploadStallTimeout = std::chrono::hours(1);
        // An upload that moved fewer than slowUploadFloor bytes over the last
        // slowUploadWindow holds its place for nothing: a newcomer below its
        // fair share may take it (from the address holding the most).
        std::chrono::milliseconds slowUploadWindow = std::chrono::seconds(20);
        qint64 slowUploadFloor = 64 << 10;
        // A sender cancels by hanging up first and posting the cancel after:
        // an upload it hung up on is reported failed only this much later.
        std::chrono::milliseconds hangUpGrace = std::chrono::seconds(2);
        // A request's header must be complete this long after its first byte.
        std::chrono::milliseconds headerTimeout = std::chrono::seconds(30);
        // A JSON body (or any body not streamed to a file) that delivers no
        // byte for this long is dropped.
        std::chrono::milliseconds bodyStallTimeout = std::chrono::seconds(10);
        // JSON bodies held by all connections together; one that would pass
        // it is refused with 413.
        qint64 maxCollectedBodies = qint64(64) << 20;
        // Open connections, in all and from one address; more are closed at
        // once, unless a connection still waiting for its header can go (the
        // oldest of the address holding the most, for an address below its
        // fair share).
        int maxConnections = 256;
        int maxConnectionsPerAddress = 32;
        // Portal websockets from one address.
        int maxPortalSocketsPerAddress = 4;
        // A portal peer that leaves this much of our output unread is dropped.
        qint64 maxUnreadPortalOutput = 1 << 20;
        // Sessions with a file still to come, in all and from one address.
        int maxLiveSessions = 8;
        int maxSessionsPerAddress = 2;
        // A session with no upload running for this long is given up (also
        // one still waiting for this side's answer).
        std::chrono::milliseconds sessionIdleTimeout = std::chrono::minutes(30);
        // An accepted session with no upload running that started none this
        // long after its acceptance, or after its last upload ended, is
        // given up: it holds a place for nothing.
        std::chrono::milliseconds unstartedSessionTimeout = std::chrono::seconds(60);
        // A portal socket is pinged this often and closed after two pings
        // in a row went unanswered.
        std::chrono::milliseconds portalPingInterval = std::chrono::seconds(1);
        // Clock and timer of the session limits; none: the system's.
        TimerSource* timers = nullptr;
        qsizetype maxFilesPerPrepare = 100000;
    };

    explicit HttpTransferServer(QObject* parent = nullptr);
    explicit HttpTransferServer(Options options, QObject* parent = nullptr);
    ~HttpTransferServer() override;

    // Binds (53318, else an ephemeral port) and answers the port; none when both fail.
    std::optional<quint16> startServer(const NearbyDevice& device);
    void stopServer();
    // Ends once the connections the stop let finish telling their senders
    // why (at most a few seconds) are gone.
    QFuture<void> whenDrained();
    std::optional<quint16> port() const;

    // Whether an accepted session still has a file that is pending or being
    // received.
    bool hasActiveIncomingFiles() const;
    // What this side answers and announces about itself (a new name); the
    // port stays the bound one.
    void setLocalDevice(const NearbyDevice& device);
    // Bytes of request bodies the connections hold right now.
    qint64 heldBodyBytes() const { return _bodyBudget->held(); }
    // This side cancels one incoming file: its upload ends, its partial file
    // is deleted and onFileCancelled is raised. Unknown files are ignored.
    void cancelIncomingFile(const QString& sessionId, const QString& fileId);
    // This side stops receiving: every session ends, each upload under way
    // is answered at once with the reason and a mark that ends its sender's
    // whole batch (so is a later upload of such a session, until the stop),
    // and the files still to come are reported cancelled. stopServer does
    // this first.
    void endIncomingSessions();

    // Callback slots, filled once by the owner; empty means nobody listens.
    // remoteAddress is the HTTP peer's address, whatever the sender declares.
    std::function<QFuture<bool>(const QString& sessionId, const NearbyDevice& sender, const QList<FileTransfer>& files,
        const QString& remoteAddress)>
        onTransferRequest;
    // A prepare this side refused before anyone was asked (the receive
    // folder cannot take files), with the reason the sender was told.
    std::function<void(const NearbyDevice& sender, const QString& reason)> onTransferRefused;
    std::function<void(
        const QString& sessionId, const QString& fileId, qint64 bytesReceived, qint64 totalBytes, double speed)>
        onProgress;
    std::function<void(const QString& sessionId, const QString& fileId, const QString& savedPath)> onFileReceived;
    std::function<void(const QString& sessionId, const QString& fileId, const QString& error)> onFileError;
    std::function<void(const QString& sessionId, const QString& fileId)> onFileCancelled;
    // Many files of one session ended at once (the sender cancelled the
    // session, or it was dropped or given up); when empty, the per-file slot
    // is raised for each.
    std::function<void(const QString& sessionId, const QStringList& fileIds)> onFilesCancelled;
    std::function<void(const QString& sessionId, const QStringList& fileIds, const QString& error)> onFilesFailed;
    std::function<void(const QJsonObject& message)> onPortalEvent;
    // The address is where the push came from.
    std::function<void(const AirGrabSession& session, const QString& sourceAddress)> onAirGrabReceived;
    std::function<void(const QString& token, const QString& remoteAddress)> onAirCancelReceived;
    std::function<void(const QString& token, const NearbyDevice& claimer)> onAirClaimReceived;
    std::function<std::optional<AirGrabSession>()> activeAirSessionProvider;

private:
    struct Session {
        QHostAddress remote; // the address that sent the prepare
        quint64 generation = 0; // also its age: the higher, the newer
        qint64 idleSinceMs = 0; // when its last upload ended, or its prepare came
        qint64 acceptedAtMs = 0;
        bool accepted = false;
        bool uploadStarted = false;
        // Files whose last upload failed: still registered for a retry, but
        // neither under way nor to be reported again when the session ends.
        QSet<QString> failed;
        // Files whose upload the sender hung up on, and when: failed unless
        // a cancel or a new upload follows soon.
        QHash<QString, qint64> hungUp;
        QList<QString> order;
        std::map<QString, FileTransfer> files;
    };

    struct OpenSink {
        QPointer<HttpConnection> connection;
        QString partialPath;
    };

    // The upload a connection is streaming into its partial file.
    struct Upload {
        QString sessionId;
        QString fileId;
        QString key;
        QString fileName;
        qint64 total = 0;
        qint64 received = 0;
        std::unique_ptr<QFile> file;
        QString partialPath;
        QElapsedTimer watch;
        qint64 lastReport = 0;
        qint64 reported = 0;
        bool reportPending = false;
        // Bytes received by two points in time at least a window apart, on
        // the session clock: how much the upload moved of late.
        qint64 markMs = 0;
        qint64 markBytes = 0;
        qint64 earlierMs = 0;
        qint64 earlierBytes = 0;
        FileHandler::StagingFolder staging; // where the partial file was made
    };

    // HttpConnection::Handler
    void onRequestHeader(HttpConnection* c, bool canHandOver) override;
    void onRequestBody(HttpConnection* c, const char* data, qsizetype size) override;
    void onRequestDone(HttpConnection* c) override;
    void onRequestFailed(HttpConnection* c, const QString& error) override;
    void onRequestStalled(HttpConnection* c) override;
    void onConnectionClosed(HttpConnection* c) override;

    void _handleRequest(HttpConnection* c);
    const QByteArray& _handleInfo();
    void _handlePrepare(HttpConnection* c);
    void _registerPrepare(HttpConnection* c, Session session, const peer_api::PrepareRequest& request);
    // Room for one more session from remote (an older one of that address
    // may be dropped for it); false when the prepare must be refused.
    bool _makeRoomForSession(const QString& sessionId, const QHostAddress& remote);
    bool _uploadRunning(const QString& sessionId) const;
    // Every upload running for the session moved almost nothing of late.
    bool _uploadsCrawl(const QString& sessionId, qint64 nowMs);
    void _advancePace(Upload& upload, qint64 nowMs) const;
    void _reportProgress(HttpConnection* c, Upload& upload);
    void _touchSession(const QString& sessionId);
    // error: what the files still to come are reported with (none: cancelled);
    // an upload still running fails with uploadError and its connection closes.
    void _dropSession(const QString& sessionId, const QString& error, const QString& uploadError = QString());
    void _expireIdleSessions();
    void _reportDropped();
    qint64 _nowMs() const;
    void _startUpload(HttpConnection* c);
    void _finishUpload(HttpConnection* c);
    // senderHungUp: the sender closed the connection itself, as it does
    // right before it cancels: the failure is told only if no cancel follows
    // within hangUpGrace.
    void _failUpload(HttpConnection* c, const QString& error, bool senderHungUp = false);
    void _reportHangUps();
    void _handleCancel(HttpConnection* c);
    void _handleAirGrab(HttpConnection* c);
    void _handleAirCancel(HttpConnection* c);
    void _handleAirClaim(HttpConnection* c);
    void _handleAirActive(HttpConnection* c);

    static QString _entryKey(const QString& sessionId, const QString& fileId);
    bool _listen(quint16 port, QString* error);
    void _onNewConnection();
    void _makeRoomForConnection(quint32 newcomer);
    void _forgetConnection(HttpConnection* c);
    void _onPortalSocket();
    void _handlePortalSocket(QWebSocket* socket);
    void _handOverToWebSocket(HttpConnection* connection);
    HttpConnection::Limits _connectionLimits() const;
    int _portalSocketsFrom(const QHostAddress& address) const;
    // Ends the file's upload and deletes its partial file; reports it
    // cancelled when `report`.
    // `why` is what the upload's sender is told.
    void _cleanupCancelledEntry(
        const QString& sessionId, const QString& fileId, const QString& why, bool report = true);
    void _reportCancelled(const QString& sessionId, const QStringList& fileIds);
    void _removeFileFromSession(const QString& sessionId, const QString& fileId);

    Options _options;
    QTcpServer* _listener = nullptr;
    bool _acceptQueued = false;
    QWebSocketServer* _webSockets = nullptr;
    std::optional<NearbyDevice> _localDevice;
    QHash<QString, Session> _sessions;
    QHash<QString, OpenSink> _openSinks;
    std::map<HttpConnection*, Upload> _uploads;
    QSet<QString> _cancelledKeys;
    // Sessions this side ended by no longer receiving, newest last.
    QStringList _endedSessions;
    // Connections answered so (drained rather than cut off by the stop),
    // and those the stop is draining.
    QList<QPointer<HttpConnection>> _toldStopped;
    QList<QPointer<HttpConnection>> _draining;
    QList<QPointer<HttpConnection>> _connections;
    // Each open connection's IPv4 address, and how many each address holds.
    QHash<HttpConnection*, quint32> _connectionKeys;
    QHash<quint32, int> _heldFrom;
    QList<QPointer<QWebSocket>> _portalSockets;
    // The portal socket whose frame came last: the ghost card shows its drag.
    QPointer<QWebSocket> _portalCardSocket;
    quint64 _sessionGeneration = 0;
    // The /info answer, built again only when what it says changes.
    QByteArray _infoReply;
    // Files of dropped sessions still to be reported (cancelled, or failed with
    // error), a session's whole list at a time.
    struct DroppedReports {
        QString sessionId;
        QList<QString> fileIds;
        qsizetype next = 0;
        QString error;
    };
    std::deque<DroppedReports> _droppedReports;
    QTimer* _reportTimer = nullptr;
    QElapsedTimer _clock;
    QDateTime _timersStart; // of options.timers
    std::unique_ptr<ScheduledTimer> _sessionSweep; // while the server runs
    std::unique_ptr<ScheduledTimer> _hangUpCheck;
    QThreadPool _parsePool; // large prepares are read off the event loop
    LogThrottle _peerLog;
    std::shared_ptr<BodyBudget> _bodyBudget;
    std::shared_ptr<LogThrottle> _connectionLog = std::make_shared<LogThrottle>();
};

} // namespace flurbeam
