/*
 * Keeps one program per settings folder and lets a later start pass its command line to the
 * running one. claim() takes an exclusive flock on a lock file in a private runtime folder keyed
 * by a hash of the settings folder; when another process holds it, claimOrHandOver() sends a
 * framed command line over a Unix socket with plain system calls and waits for a two-byte answer,
 * retrying until a deadline. The running program calls listen(), and _serve() reads each frame
 * under a timer, decodes it and asks onHandOver whether it is taken. A frame is a magic, a
 * big-endian 32-bit payload length, then NUL-ended UTF-8 texts: the working folder first, then the
 * arguments. On Windows there is no key, so every start runs on its own.
 */
#include "single_instance.h"

#include "app/config/preferences.h"
#include "engine/logger.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QStringDecoder>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <memory>

#ifndef Q_OS_WIN
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#endif

namespace flurbeam {

namespace {
const Logger log("SingleInstance");

// A socket path must fit sockaddr_un (108 bytes with its NUL on Linux).
constexpr qsizetype kMaxSocketPath = 100;

#ifndef Q_OS_WIN
// Ours alone: a real folder (not a link), owned by us, that nobody else may write to.
bool isPrivateFolder(const QString& path)
{
    struct stat st { };
    // lstat, not stat, so a symbolic link to a folder is seen as a link and refused.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    // Group or other write permission would let another user add or remove files in the folder.
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Returns the folder for the socket and lock, or empty when no candidate is both private and short
// enough; room is the length the caller appends, so the whole path stays within kMaxSocketPath.
QString runtimeFolder(qsizetype room)
{
    const QString xdg = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // Example: with room 31 (the 26-character name plus 5), XDG_RUNTIME_DIR may be at most 69
    // characters long.
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg) && xdg.size() + room <= kMaxSocketPath && isPrivateFolder(xdg))
        return xdg;
    // No session runtime folder (a root shell, a container): one of our own
    // in the temporary folder, never the shared folder itself.
    const QString own = QDir::tempPath() + QStringLiteral("/flurbeam-") + QString::number(::geteuid());
    ::mkdir(QFile::encodeName(own).constData(), 0700);
    // mkdir's result is not checked: an existing folder is fine, and isPrivateFolder() decides
    // either way, so a same-named folder owned by another user is refused.
    if (own.size() + room <= kMaxSocketPath && isPrivateFolder(own))
        return own;
    return {};
}
#endif

// The folder as the file system names it, also before it exists: the part
// that exists is resolved (links, "..") and the rest appended, so that the
// same folder gives the same key before and after its first start made it.
QString canonicalFolder(const QString& folder)
{
    // The absolute, cleaned path loses trailing parts one by one until an existing ancestor is
    // found.
    QString existing = QDir::cleanPath(QDir(folder).absolutePath());
    QStringList rest;
    while (!existing.isEmpty() && !QFileInfo::exists(existing)) {
        const qsizetype slash = existing.lastIndexOf(u'/');
        // A slash at position 0, or none at all, leaves only the root to try.
        if (slash <= 0) {
            existing = QStringLiteral("/");
            break;
        }
        rest.prepend(existing.mid(slash + 1));
        existing.truncate(slash);
    }
    // canonicalFilePath() is empty if the path vanished in between; the uncanonical form is kept
    // then.
    const QString canonical = QFileInfo(existing).canonicalFilePath();
    QString result = canonical.isEmpty() ? existing : canonical;
    // Example: for /home/u/.config/Flurbeam where only /home/u/.config exists and resolves to
    // /data/u/.config, the result is /data/u/.config/Flurbeam.
    for (const QString& part : rest)
        result += (result.endsWith(u'/') ? QString() : QStringLiteral("/")) + part;
    return result;
}

// Every text is NUL-terminated; decodeHandOver() splits on these and needs the last byte to be
// one.
void appendText(QByteArray& out, const QString& text)
{
    out += text.toUtf8();
    out += '\0';
}

} // namespace

// Returns an empty array when the command line exceeds kMaxHandOverArguments or
// kMaxHandOverPayload; claimOrHandOver() reports that as too long to hand over.
QByteArray encodeHandOver(const HandOver& handOver)
{
    if (handOver.arguments.size() > kMaxHandOverArguments)
        return {};
    QByteArray payload;
    appendText(payload, handOver.workingFolder);
    for (const QString& argument : handOver.arguments) {
        appendText(payload, argument);
        // Checked after each argument, so an oversized list stops early instead of being built in
        // full.
        if (payload.size() > kMaxHandOverPayload)
            return {};
    }
    QByteArray frame(kHandOverMagic.data(), kHandOverMagic.size());
    const quint32 length = qToBigEndian(quint32(payload.size()));
    frame.append(reinterpret_cast<const char*>(&length), 4);
    return frame + payload;
}

// Reads the header at the start of what has arrived; nullopt on a wrong magic or a length above
// kMaxHandOverPayload, so the reader never waits for or buffers more than that.
std::optional<qint64> handOverPayloadLength(QByteArrayView header)
{
    if (header.size() < kHandOverHeaderBytes || header.first(4) != kHandOverMagic)
        return std::nullopt;
    // Read as unsigned and widened to 64 bits, so no length comes out negative.
    const qint64 length = qFromBigEndian<quint32>(header.data() + 4);
    if (length > kMaxHandOverPayload)
        return std::nullopt;
    return length;
}

std::optional<HandOver> decodeHandOver(QByteArrayView payload)
{
    // A final NUL means every text, the last included, is terminated, so indexOf below always
    // finds one; a non-empty payload also guarantees the working folder text taken below.
    if (payload.isEmpty() || payload.size() > kMaxHandOverPayload || payload.back() != '\0')
        return std::nullopt;
    QStringList texts;
    qsizetype start = 0;
    while (start < payload.size()) {
        const qsizetype end = payload.indexOf('\0', start);
        // A name may begin with U+FEFF: it is kept, not skipped as a byte order mark.
        QStringDecoder decoder(
            QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        // A fresh decoder for each text, so an error in one cannot carry into the next.
        const QString text = decoder(payload.sliced(start, end - start));
        if (decoder.hasError())
            return std::nullopt;
        texts.append(text);
        // The working folder and the arguments.
        if (texts.size() > kMaxHandOverArguments + 1)
            return std::nullopt;
        start = end + 1;
    }
    HandOver handOver;
    handOver.workingFolder = texts.takeFirst();
    // The working folder resolves the arguments' relative names, so a relative one is rejected;
    // main() sends the root path when its own folder has no path.
    if (!QDir::isAbsolutePath(handOver.workingFolder))
        return std::nullopt;
    handOver.arguments = texts;
    return handOver;
}

QString SingleInstance::settingsFolder()
{
    // The folder holding the preference file is what identifies an instance.
    return QFileInfo(Preferences::open()->fileName()).absolutePath();
}

QString SingleInstance::keyPath(const QString& settingsFolder)
{
#ifdef Q_OS_WIN
    Q_UNUSED(settingsFolder);
    // Not built there yet: each start runs on its own.
    return {};
#else
    // Only the first 16 hex digits (64 bits) name the socket, keeping the path short enough for
    // sockaddr_un.
    const QByteArray hash
        = QCryptographicHash::hash(canonicalFolder(settingsFolder).toUtf8(), QCryptographicHash::Sha256).toHex();
    const QString name = QStringLiteral("/flurbeam-") + QString::fromLatin1(hash.left(16));
    // Room for the name plus 5 characters, so a suffix of up to 5 characters still fits under
    // kMaxSocketPath.
    const QString folder = runtimeFolder(name.size() + 5);
    // Empty means no private folder: claim() then reports unavailable and the start runs without
    // the check.
    return folder.isEmpty() ? QString() : folder + name;
#endif
}

SingleInstance::SingleInstance(const QString& settingsFolder, QObject* parent)
    : QObject(parent)
    , _settingsFolder(settingsFolder)
    , _key(keyPath(settingsFolder))
{
    // Drains every pending connection, since one signal can stand for several.
    connect(&_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = _server.nextPendingConnection())
            _serve(socket);
    });
}

SingleInstance::~SingleInstance()
{
    // The connections still served go with the server, after this object.
    for (QLocalSocket* socket : _server.findChildren<QLocalSocket*>())
        disconnect(socket, nullptr, this, nullptr);
    _server.close();
#ifndef Q_OS_WIN
    // The socket goes first: a later start then finds the lock free, or no one to talk to.
    if (_lockFd >= 0)
        ::close(_lockFd);
#endif
}

// Returns first when this process holds the lock, running when another holds it, unavailable when
// no lock can be had; a call after success returns first at once.
SingleInstance::Claim SingleInstance::claim()
{
#ifdef Q_OS_WIN
    return Claim::unavailable;
#else
    if (_lockFd >= 0)
        return Claim::first;
    if (_key.isEmpty()) {
        _error = QStringLiteral("no private runtime folder");
        return Claim::unavailable;
    }
    const QByteArray path = QFile::encodeName(lockPath());
    // O_NOFOLLOW refuses a link at the lock path; a flock is dropped when its descriptor closes,
    // also on a crash, so a leftover file is simply locked again.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        _error = QStringLiteral("cannot open %1: %2").arg(lockPath(), QString::fromLocal8Bit(std::strerror(errno)));
        return Claim::unavailable;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        // Only EWOULDBLOCK, the lock held elsewhere, counts as a running program.
        if (error == EWOULDBLOCK)
            return Claim::running;
        _error = QStringLiteral("cannot lock %1: %2").arg(lockPath(), QString::fromLocal8Bit(std::strerror(error)));
        return Claim::unavailable;
    }
    // For whoever looks: which process holds it.
    const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
    // Truncating first keeps a longer earlier pid from leaving digits behind.
    if (::ftruncate(fd, 0) == 0) [[maybe_unused]]
        const ssize_t written = ::write(fd, pid.constData(), size_t(pid.size()));
    // The descriptor stays open until destruction; the lock lasts exactly as long.
    _lockFd = fd;
    return Claim::first;
#endif
}

// Each round first tries the lock again, so a running program that ends meanwhile lets this start
// become the first; otherwise it hands over or fails at the deadline.
SingleInstance::Start SingleInstance::claimOrHandOver(
    const QStringList& arguments, const QString& workingFolder, int timeoutMs)
{
    // Encoded once up front; an empty frame means the command line is over the limits.
    const QByteArray frame = encodeHandOver({ workingFolder, arguments });
    const QDeadlineTimer deadline(timeoutMs);
    bool told = false;
    for (;;) {
        const Claim claimed = claim();
        if (claimed == Claim::first)
            return Start::first;
        // When the check cannot be made at all, the start goes on as the first.
        if (claimed == Claim::unavailable) {
            log(QStringLiteral("Running without the one-program check: ") + _error);
            return Start::first;
        }
        if (frame.isEmpty()) {
            _error = QStringLiteral("Flurbeam is already running, and this command line is too long to hand over "
                                    "(at most %1 arguments, %2 bytes)")
                         .arg(kMaxHandOverArguments)
                         .arg(kMaxHandOverPayload);
            return Start::failed;
        }
        if (!told) {
            log(QStringLiteral("Flurbeam already runs with these settings: handing the command line over"));
            told = true;
        }
        // The one running may still be starting (not listening yet), or
        // ending (it says no, or goes): look again until the deadline.
        if (_sendOnce(frame, deadline.deadline()) == Sent::taken)
            return Start::handedOver;
        // Checked after the send, so at least one attempt is made even with a zero timeout.
        if (deadline.hasExpired()) {
            _error = QStringLiteral("Flurbeam is already running with the settings in %1, but it does not answer")
                         .arg(QDir::toNativeSeparators(_settingsFolder));
            return Start::failed;
        }
        // A pause between rounds gives a starting program time to listen.
        QThread::msleep(100);
    }
}

// Connects to socketPath(), sends the whole frame and reads exactly two bytes without blocking
// past deadlineMs; noServer when nobody listens, refused on anything but the answer "OK".
SingleInstance::Sent SingleInstance::_sendOnce(const QByteArray& frame, qint64 deadlineMs)
{
#ifdef Q_OS_WIN
    Q_UNUSED(frame);
    Q_UNUSED(deadlineMs);
    return Sent::noServer;
#else
    // Plain sockets: a later start has no Qt application object, and needs none.
    const QByteArray path = QFile::encodeName(socketPath());
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // A path that does not fit together with its NUL cannot be addressed.
    if (size_t(path.size()) >= sizeof(address.sun_path))
        return Sent::noServer;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return Sent::noServer;
    const auto done = [fd](Sent result) {
        ::close(fd);
        return result;
    };
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
        return done(Sent::noServer);
    // Each poll waits at most one second, so the deadline checks in the loops run regularly; false
    // once the deadline has passed.
    const auto waitFor = [fd, deadlineMs](short events) {
        const qint64 left = deadlineMs - QDeadlineTimer::current().deadline();
        pollfd p { fd, events, 0 };
        return left > 0 && ::poll(&p, 1, int(qMin<qint64>(left, 1000))) > 0;
    };
    qsizetype sent = 0;
    while (sent < frame.size()) {
        const ssize_t n
            = ::send(fd, frame.constData() + sent, size_t(frame.size() - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += n;
            continue;
        }
        // Example: a full socket buffer gives EAGAIN; the loop polls for room and sends the rest
        // from the current offset.
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (QDeadlineTimer::current().deadline() >= deadlineMs)
                return done(Sent::refused);
            waitFor(POLLOUT);
            continue;
        }
        return done(Sent::refused);
    }
    QByteArray answer;
    // A poll that times out loops back to the deadline check.
    while (answer.size() < 2) {
        if (QDeadlineTimer::current().deadline() >= deadlineMs)
            return done(Sent::refused);
        if (!waitFor(POLLIN))
            continue;
        char buffer[2];
        const ssize_t n = ::recv(fd, buffer, size_t(2 - answer.size()), MSG_DONTWAIT);
        // 0 means the other side closed without answering, as when it drops a bad frame.
        if (n == 0)
            return done(Sent::refused);
        if (n > 0)
            answer.append(buffer, n);
        else if (errno != EAGAIN && errno != EINTR)
            return done(Sent::refused);
    }
    return done(answer == "OK" ? Sent::taken : Sent::refused);
#endif
}

bool SingleInstance::listen()
{
    // Only the lock holder listens, so the socket file removed below is never a live program's.
    if (_lockFd < 0 || _key.isEmpty())
        return false;
    // With the lock held, a socket file there is a crashed program's.
    QLocalServer::removeServer(socketPath());
    // UserAccessOption restricts the socket file to this user.
    _server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!_server.listen(socketPath())) {
        log.error(QStringLiteral("listen"), _server.errorString());
        return false;
    }
    return true;
}

// Each connection gets a read timer and a shared buffer; take() collects the header, then exactly
// the payload length it names, decodes it and answers "OK" or "NO" before disconnecting.
void SingleInstance::_serve(QLocalSocket* socket)
{
    // Any program of this user may connect and write anything: the frame is
    // bounded in size and in time, and what it names is checked by the taker.
    if (_connections >= kMaxConnections) {
        log(QStringLiteral("Too many starts at once: one is turned away"));
        socket->abort();
        socket->deleteLater();
        return;
    }
    // Decremented when the socket object is destroyed, whichever way the connection ends.
    ++_connections;
    connect(socket, &QObject::destroyed, this, [this] { --_connections; });
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    const auto drop = [socket](const QString& why) {
        log(why);
        socket->abort();
        socket->deleteLater();
    };
    // Parented to the socket so it goes with it; its timeout ends a connection that stalls
    // mid-frame.
    auto* timer = new QTimer(socket);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, socket,
        [drop] { drop(QStringLiteral("A later start sent no whole command line in time: dropped")); });
    timer->start(kReadTimeoutMs);
    // Shared so the buffer outlives this call and stays the same across every readyRead.
    auto received = std::make_shared<QByteArray>();
    const auto take = [this, socket, received, timer, drop] {
        // A stopped timer means the frame was already handled or dropped, so later readyRead calls
        // do nothing.
        if (!timer->isActive())
            return;
        for (;;) {
            std::optional<qint64> length;
            if (received->size() >= kHandOverHeaderBytes) {
                length = handOverPayloadLength(*received);
                if (!length)
                    return drop(QStringLiteral("A later start sent something else than a command line: dropped"));
            }
            // Example: with 3 bytes in, want is kHandOverHeaderBytes minus 3; once the header
            // names 20 bytes, want covers exactly those 20, never reading past the frame.
            const qint64 want
                = length ? kHandOverHeaderBytes + *length - received->size() : kHandOverHeaderBytes - received->size();
            if (want <= 0)
                break;
            const QByteArray chunk = socket->read(want);
            // read() returns only what is buffered; an empty chunk waits for the next readyRead.
            if (chunk.isEmpty())
                return; // more to come
            received->append(chunk);
        }
        timer->stop();
        const auto handOver = decodeHandOver(QByteArrayView(*received).sliced(kHandOverHeaderBytes));
        if (!handOver)
            return drop(QStringLiteral("A later start sent a command line that is not one: dropped"));
        // No handler, as once main() has cleared it after the loop, counts as not taken and
        // answers "NO".
        const bool taken = onHandOver && onHandOver(*handOver);
        log(taken ? QStringLiteral("A later start handed over %1 argument(s)").arg(handOver->arguments.size())
                  : QStringLiteral("A later start came while this one ends: turned away"));
        socket->write(taken ? "OK" : "NO");
        // The disconnected signal then deletes the socket after the answer is written.
        socket->disconnectFromServer();
    };
    connect(socket, &QLocalSocket::readyRead, socket, take);
    // What came before the connection was served.
    if (socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(socket, take, Qt::QueuedConnection);
}

} // namespace flurbeam
