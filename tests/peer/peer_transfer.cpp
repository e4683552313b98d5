// flurbeam-peer receive / send: the HTTP transfer road without any UI.
#include "peer_command.h"

#include "services/http/file_handler.h"
#include "services/http/http_transfer_client.h"
#include "services/http/http_transfer_server.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QHostAddress>
#include <QHostInfo>
#include <QPromise>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <optional>

using namespace flurbeam;
using peer::Args;

namespace {

// Parses the options, configures an HttpTransferServer, turns each server callback into one
// emitted line, then runs the event loop until it is told to quit. Exit code is 2 for a usage
// error, 1 if the server does not start, and otherwise whatever the event loop returns.
int receive(const QStringList& input)
{
    Args args { input };
    const QString dir = args.take("--dir");
    const QString portText = args.take("--port");
    const QString headerTimeout = args.take("--header-timeout-ms");
    const QString bind = args.take("--bind");
    const QString unstartedTimeout = args.take("--unstarted-timeout-ms");
    const QString slowWindow = args.take("--slow-window-ms");
    // Usage error in three cases: --dir is missing, arguments are left over in rest, or --bind is
    // given but does not parse as an address, which leaves QHostAddress null.
    if (dir.isEmpty() || !args.rest.isEmpty() || (!bind.isEmpty() && QHostAddress(bind).isNull())) {
        std::fprintf(stderr,
            "usage: flurbeam-peer http-receive --dir D [--port P] [--bind IP] [--header-timeout-ms MS] "
            "[--unstarted-timeout-ms MS] [--slow-window-ms MS]\n");
        return 2;
    }
    peer::quitOnSignals();
    // The directory is made absolute here, so a relative --dir is resolved against the working
    // directory at startup.
    FileHandler::setDownloadsDirectoryOverride(QFileInfo(dir).absoluteFilePath());
    HttpTransferServer::Options options;
    // Options that are left out keep their Options defaults. toUInt gives 0 for non-numeric text,
    // and the quint16 cast wraps larger values, so 70000 becomes 4464.
    if (!portText.isEmpty())
        options.port = quint16(portText.toUInt());
    if (!bind.isEmpty())
        options.bindAddress = QHostAddress(bind);
    // toInt gives 0 for unparsable text, so a malformed timeout becomes a zero-millisecond
    // duration, not the default.
    if (!headerTimeout.isEmpty())
        options.headerTimeout = std::chrono::milliseconds(headerTimeout.toInt());
    if (!unstartedTimeout.isEmpty())
        options.unstartedSessionTimeout = std::chrono::milliseconds(unstartedTimeout.toInt());
    if (!slowWindow.isEmpty())
        options.slowUploadWindow = std::chrono::milliseconds(slowWindow.toInt());
    HttpTransferServer server(options);
    // Every request is accepted at once by returning an already finished future that holds true.
    // Before that it is reported as a "request" line with the file list and its count. The last
    // parameter is ignored.
    server.onTransferRequest
        = [](const QString& sessionId, const NearbyDevice& sender, const QList<FileTransfer>& files, const QString&) {
              peer::emitLine({ { "event", "request" }, { "sessionId", sessionId }, { "sender", sender.id() },
                  { "files", peer::filesJson(files) }, { "fileCount", int(files.size()) } });
              return QtFuture::makeReadyFuture(true);
          };
    server.onProgress = [](const QString& sessionId, const QString& fileId, qint64 got, qint64 total, double speed) {
        peer::emitLine({ { "event", "progress" }, { "sessionId", sessionId }, { "fileId", fileId }, { "bytes", got },
            { "total", total }, { "speed", speed } });
    };
    server.onFileReceived = [](const QString& sessionId, const QString& fileId, const QString& path) {
        peer::emitLine({ { "event", "received" }, { "sessionId", sessionId }, { "fileId", fileId }, { "path", path } });
    };
    server.onFileError = [](const QString& sessionId, const QString& fileId, const QString& error) {
        peer::emitLine({ { "event", "error" }, { "sessionId", sessionId }, { "fileId", fileId }, { "error", error } });
    };
    server.onFileCancelled = [](const QString& sessionId, const QString& fileId) {
        peer::emitLine({ { "event", "cancelled" }, { "sessionId", sessionId }, { "fileId", fileId } });
    };
    // A session that ends as a whole is one line, however many files it had.
    server.onFilesCancelled = [](const QString& sessionId, const QStringList& fileIds) {
        // Only the first id of the batch is named; "count" tells a reader how many files the
        // session held.
        peer::emitLine({ { "event", "cancelled" }, { "sessionId", sessionId }, { "fileId", fileIds.first() },
            { "count", int(fileIds.size()) } });
    };
    server.onFilesFailed = [](const QString& sessionId, const QStringList& fileIds, const QString& error) {
        peer::emitLine({ { "event", "error" }, { "sessionId", sessionId }, { "fileId", fileIds.first() },
            { "count", int(fileIds.size()) }, { "error", error } });
    };
    // The advertised device gets a fresh random id and a name built from the local host name. An
    // empty optional means the server did not start; the function then returns 1 without emitting
    // "listening".
    const auto port = server.startServer(NearbyDevice(peer::randomId(),
        QStringLiteral("Peer ") + QHostInfo::localHostName(), "0.0.0.0", kHttpPort, { .deviceType = "linux" }));
    if (!port)
        return 1;
    // This line reports the port startServer returned, which can differ from any --port text.
    peer::emitLine({ { "event", "listening" }, { "port", int(*port) } });
    // Blocks until exit or quit is called. The server is stopped before "stopped" is written, so
    // that line always comes after shutdown.
    const int rc = QCoreApplication::exec();
    server.stopServer();
    peer::emitLine({ { "event", "stopped" } });
    return rc;
}

// One upload's pause and cancel state, as the outgoing queue keeps it.
struct FileControl {
    // Read by the uploader's pause predicate. It is set by the progress handler and cleared by the
    // resume timer.
    bool paused = false;
    // Set once, when the cancel threshold is crossed. The result handler reads it to tell a cancel
    // apart from a failure.
    bool cancelled = false;
    // The future of the cancel message sent to the receiver. When it is present, the next file
    // waits for it to finish.
    std::optional<QFuture<void>> cancelPosted;
    // The promise behind the latest wait(). It is null when nothing is waiting.
    std::shared_ptr<QPromise<void>> change;
    // Each call installs a fresh, started promise and returns its future. That future finishes at
    // the next changed().
    QFuture<void> wait()
    {
        change = std::make_shared<QPromise<void>>();
        change->start();
        return change->future();
    }
    void changed()
    {
        if (change) {
            // Moving the promise out first leaves change empty. A later changed() with no new
            // wait() therefore does nothing, and a wait() made during finish gets its own promise.
            auto c = std::move(change);
            c->finish();
        }
    }
};

// Validates the target and builds the file list. It asks the receiver through prepareTransfer,
// then uploads the files one at a time, in order, through next. Exit code is 0 if no upload
// failed, 1 on a refusal or any non-cancelled failure, and 2 on a usage error.
int send(const QStringList& input)
{
    Args args { input };
    const QString to = args.take("--to");
    // Numeric options that are absent parse to 0. With --pause-ms set and no --pause-at, the first
    // progress report that is not the last one pauses the upload.
    const qint64 pauseAt = args.take("--pause-at").toLongLong();
    const int pauseMs = args.take("--pause-ms").toInt();
    const QString cancelIndexText = args.take("--cancel-index");
    const qint64 cancelAt = args.take("--cancel-at").toLongLong();
    // When the option is absent, -1 matches no file index, so no cancel is ever triggered.
    const int cancelIndex = cancelIndexText.isEmpty() ? -1 : cancelIndexText.toInt();
    if (to.isEmpty() || args.rest.isEmpty()) {
        std::fprintf(stderr,
            "usage: flurbeam-peer send --to IP[:PORT] [--pause-at BYTES --pause-ms MS] "
            "[--cancel-index I --cancel-at BYTES] FILE...\n");
        return 2;
    }
    const qsizetype colon = to.indexOf(':');
    const QString ip = colon < 0 ? to : to.left(colon);
    const int port = colon < 0 ? kHttpPort : to.mid(colon + 1).toInt();
    if (!HttpTransferClient::isIPv4Address(ip) || port < 1 || port > 65535) {
        std::fprintf(stderr, "send: --to needs an IPv4 address and an optional port\n");
        return 2;
    }
    peer::quitOnSignals();
    // The target is addressed only by ip and port; its id and name are fixed strings.
    const NearbyDevice target(QStringLiteral("target"), QStringLiteral("Target"), ip, port);
    const NearbyDevice self(peer::randomId(), QStringLiteral("Peer ") + QHostInfo::localHostName(), "0.0.0.0",
        kHttpPort, { .deviceType = "linux" });
    // The same millisecond value names the session, for example "sess_1234", and is passed to
    // transfersFor. If transfersFor fails, the function exits with 2.
    const qint64 batch = QDateTime::currentMSecsSinceEpoch();
    const QString sessionId = QStringLiteral("sess_%1").arg(batch);
    QList<FileTransfer> files;
    if (!peer::transfersFor(args.rest, batch, &files))
        return 2;

    // The lambdas below capture these locals by reference. Those lambdas run only inside
    // QCoreApplication::exec, before send returns.
    HttpTransferClient client;
    int failures = 0;
    int rc = -1;
    bool pausedOnce = false;
    // One FileControl and one token slot serve every file; next overwrites both in place when a
    // file starts. The pointer-to-unique_ptr lets the deferred cancel reach whichever token is
    // current.
    auto control = std::make_shared<FileControl>();
    auto token = std::make_shared<std::unique_ptr<HttpCancelToken>>();
    std::function<void(qsizetype)> next;
    // Starts the upload of files[index]. Past the end of the list it ends the event loop with 1 if
    // any upload failed, else 0. The prepare handler calls it first with 0, and each result then
    // schedules index + 1.
    next = [&](qsizetype index) {
        if (index >= files.size()) {
            QCoreApplication::exit(failures ? 1 : 0);
            return;
        }
        const FileTransfer& file = files[index];
        *control = FileControl {};
        *token = std::make_unique<HttpCancelToken>();
        const QString fileId = file.id();
        auto onProgress = [&, index, fileId](qint64 sent, qint64 total, double speed) {
            peer::emitLine({ { "event", "progress" }, { "fileId", fileId }, { "index", int(index) }, { "sent", sent },
                { "total", total }, { "speed", speed }, { "paused", control->paused } });
            // pausedOnce is shared across files, so at most one pause happens in the whole run.
            // With --pause-at 1000 and --pause-ms 500, a report of 1024 of 4096 bytes pauses the
            // upload. Half a second later it resumes, and changed() finishes the pending wait
            // future.
            if (pauseMs > 0 && !pausedOnce && sent >= pauseAt && sent < total) {
                pausedOnce = true;
                control->paused = true;
                peer::emitLine({ { "event", "paused" }, { "fileId", fileId }, { "sent", sent } });
                QTimer::singleShot(pauseMs, qApp, [&, fileId] {
                    control->paused = false;
                    peer::emitLine({ { "event", "resumed" }, { "fileId", fileId } });
                    control->changed();
                });
            }
            // Triggers only for the file at cancelIndex, at most once, and only before the final
            // byte has been reported.
            if (index == cancelIndex && !control->cancelled && sent >= cancelAt && sent < total) {
                control->cancelled = true;
                // Out of the progress call: abort the connection first, then tell the receiver.
                QTimer::singleShot(0, qApp, [&, fileId] {
                    (*token)->cancel();
                    // Finishing the wait future also lets an upload that is paused return, now
                    // that it is cancelled.
                    control->changed();
                    control->cancelPosted = client.cancelTransfer(sessionId, target, fileId);
                });
            }
        };
        // The last lambda gives the uploader a fresh wait() future each time it asks; that future
        // finishes at the next changed().
        client
            .uploadFile(
                token->get(), *file.filePath(), file, [control] { return control->cancelled; },
                [control] { return control->paused; }, onProgress, sessionId, target,
                [control] { return control->wait(); })
            .then(qApp, [&, index, fileId](HttpTransferClient::UploadResult outcome) {
                // A result that was not stored but was cancelled counts as a cancel, not a
                // failure. Either way one "result" line is written.
                const bool ok = outcome.stored;
                const bool cancelled = control->cancelled;
                if (!ok && !cancelled)
                    ++failures;
                peer::emitLine({ { "event", "result" }, { "fileId", fileId }, { "index", int(index) }, { "ok", ok },
                    { "cancelled", cancelled } });
                // A tick later: the cancel of this file is posted right after its abort.
                QTimer::singleShot(0, qApp, [&, control, index] {
                    // When a cancel was posted, the next file starts only after that message's
                    // future finishes.
                    if (control->cancelPosted)
                        control->cancelPosted->then(qApp, [&, index] { next(index + 1); });
                    else
                        next(index + 1);
                });
            });
    };
    // Nothing is uploaded until the receiver answers. A refusal ends the run with 1.
    client.prepareTransfer(files, self, sessionId, target).then(qApp, [&](HttpTransferClient::PrepareResult answer) {
        const bool accepted = answer.accepted;
        peer::emitLine({ { "event", "prepare" }, { "sessionId", sessionId }, { "accepted", accepted } });
        if (!accepted) {
            QCoreApplication::exit(1);
            return;
        }
        next(0);
    });
    // Returns the code given to QCoreApplication::exit by next or by the prepare handler.
    rc = QCoreApplication::exec();
    return rc;
}

} // namespace

// The bare HTTP road, kept beside "receive" and "send" (which now run over NearbyService).
FLURBEAM_PEER_COMMAND("http-receive",
    "--dir D [--port P] [--bind IP] [--header-timeout-ms MS] [--unstarted-timeout-ms MS] [--slow-window-ms MS]",
    receive);
FLURBEAM_PEER_COMMAND(
    "http-send", "--to IP[:PORT] [--pause-at BYTES --pause-ms MS] [--cancel-index I --cancel-at BYTES] FILE...", send);
