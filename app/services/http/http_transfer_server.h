#pragma once

#include "config/constants.h"
#include "models/air_grab_session.h"
#include "models/file_transfer.h"
#include "models/nearby_device.h"

#include <QFuture>
#include <QHash>
#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QTcpServer;
class QWebSocket;
class QWebSocketServer;

namespace flurbeam {

class HttpConnection;

// The peer HTTP API's server side: info, prepare, streamed uploads into the
// receive folder, cancel, the air-grab routes and the portal websocket, all on
// the one event loop.
class HttpTransferServer : public QObject {
public:
    struct Options {
        QHostAddress bindAddress = QHostAddress(QHostAddress::AnyIPv4);
        quint16 port = kHttpPort;
        // A keep-alive connection with no new request for this long is closed.
        std::chrono::milliseconds idleTimeout = std::chrono::hours(1);
        // An upload that delivers no byte for this long is dropped.
        std::chrono::milliseconds uploadStallTimeout = std::chrono::hours(1);
    };

    explicit HttpTransferServer(QObject* parent = nullptr);
    explicit HttpTransferServer(Options options, QObject* parent = nullptr);
    ~HttpTransferServer() override;

    // Binds (53318, else an ephemeral port) and answers the port; none when both fail.
    std::optional<quint16> startServer(const NearbyDevice& device);
    void stopServer();
    std::optional<quint16> port() const;

    // Whether an accepted session still has a file that is pending or being
    // received.
    bool hasActiveIncomingFiles() const;
    // This side cancels one incoming file: its upload ends, its partial file
    // is deleted and onFileCancelled is raised. Unknown files are ignored.
    void cancelIncomingFile(const QString& sessionId, const QString& fileId);

    // Callback slots, filled once by the owner; empty means nobody listens.
    // remoteAddress is the HTTP peer's address, whatever the sender declares.
    std::function<QFuture<bool>(const QString& sessionId, const NearbyDevice& sender, const QList<FileTransfer>& files,
        const QString& remoteAddress)>
        onTransferRequest;
    std::function<void(
        const QString& sessionId, const QString& fileId, qint64 bytesReceived, qint64 totalBytes, double speed)>
        onProgress;
    std::function<void(const QString& sessionId, const QString& fileId, const QString& savedPath)> onFileReceived;
    std::function<void(const QString& sessionId, const QString& fileId, const QString& error)> onFileError;
    std::function<void(const QString& sessionId, const QString& fileId)> onFileCancelled;
    std::function<void(const QJsonObject& message)> onPortalEvent;
    std::function<void(const AirGrabSession& session)> onAirGrabReceived;
    std::function<void(const QString& token, const QString& remoteAddress)> onAirCancelReceived;
    std::function<void(const QString& token, const NearbyDevice& claimer)> onAirClaimReceived;
    std::function<std::optional<AirGrabSession>()> activeAirSessionProvider;

private:
    friend class HttpConnection;

    struct Session {
        QHostAddress remote; // the address that sent the prepare
        quint64 generation = 0;
        bool accepted = false;
        QSet<QString> failed; // files whose last upload failed
        QList<QString> order;
        std::map<QString, FileTransfer> files;
    };

    struct OpenSink {
        QPointer<HttpConnection> connection;
        QString partialPath;
    };

    static QString _entryKey(const QString& sessionId, const QString& fileId);
    bool _listen(quint16 port, QString* error);
    void _onNewConnection();
    void _onPortalSocket();
    void _handlePortalSocket(QWebSocket* socket);
    void _handOverToWebSocket(HttpConnection* connection);
    void _cleanupCancelledEntry(const QString& sessionId, const QString& fileId);
    void _removeFileFromSession(const QString& sessionId, const QString& fileId);

    Options _options;
    QTcpServer* _listener = nullptr;
    QWebSocketServer* _webSockets = nullptr;
    std::optional<NearbyDevice> _localDevice;
    QHash<QString, Session> _sessions;
    QHash<QString, OpenSink> _openSinks;
    QSet<QString> _cancelledKeys;
    QList<QPointer<HttpConnection>> _connections;
    QList<QPointer<QWebSocket>> _portalSockets;
    quint64 _sessionGeneration = 0;
};

} // namespace flurbeam
