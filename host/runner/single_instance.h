#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace flurbeam {

// What a later start hands to the program already running: its working
// folder (its relative paths mean something there only) and its command line.
struct HandOver {
    QString workingFolder;
    QStringList arguments;
};

// One frame on the local socket: "FLB1", the payload's length (4 bytes, big
// endian), then the payload: the working folder and each argument, UTF-8,
// each ended by a NUL. The running program answers "OK" once it took it,
// "NO" when it cannot (it is ending).
inline constexpr QByteArrayView kHandOverMagic = "FLB1";
inline constexpr int kHandOverHeaderBytes = 8;
// A command line of many thousands of files fits; more is refused.
inline constexpr qint64 kMaxHandOverPayload = 1024 * 1024;
inline constexpr int kMaxHandOverArguments = 10000;

// Empty when the hand-over does not fit the bounds above.
QByteArray encodeHandOver(const HandOver& handOver);
// The payload's length from a frame's header; nullopt when the header is not
// ours or announces more than the bound.
std::optional<qint64> handOverPayloadLength(QByteArrayView header);
// nullopt for a payload that is not one we would send: not NUL-ended, not
// UTF-8, a working folder that is not absolute, too many arguments.
std::optional<HandOver> decodeHandOver(QByteArrayView payload);

// One program per settings folder. The first start takes a lock named after
// a hash of the settings folder, in the user's runtime folder, and listens on
// a local socket of the same name; a later start with the same settings
// folder finds the lock taken, hands its command line over on the socket and
// ends. The lock is the kernel's (flock), so it goes with the process, also
// with one that crashed: a lock file left behind blocks nobody.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Claim {
        first, // this process holds the lock now
        running, // another process holds it
        unavailable, // no private runtime folder, or the lock cannot be made
    };
    enum class Start {
        first, // go on starting: this is the only program of the folder
        handedOver, // the running program took the command line: end with 0
        failed, // one runs but did not answer: end with 1 (error() says why)
    };

    // The folder of the preference store ($XDG_CONFIG_HOME/Flurbeam).
    static QString settingsFolder();
    // Where the lock and the socket of a settings folder go, without their
    // endings; empty without a private runtime folder.
    static QString keyPath(const QString& settingsFolder);

    explicit SingleInstance(const QString& settingsFolder, QObject* parent = nullptr);
    ~SingleInstance() override;

    Claim claim();
    // Takes the lock, or hands the command line to the program that holds it,
    // waiting up to timeoutMs for one that is still starting. Needs no Qt
    // application object.
    Start claimOrHandOver(const QStringList& arguments, const QString& workingFolder, int timeoutMs = 60000);
    QString error() const { return _error; }

    // Serves later starts (call with the lock held and an event loop to come).
    bool listen();
    // Takes one hand-over; false when it cannot (the window is gone).
    std::function<bool(const HandOver&)> onHandOver;

    QString socketPath() const { return _key.isEmpty() ? QString() : _key + QStringLiteral(".sock"); }
    QString lockPath() const { return _key.isEmpty() ? QString() : _key + QStringLiteral(".lock"); }

    // How long a connection may take to send its whole frame.
    static constexpr int kReadTimeoutMs = 5000;
    // Connections served at once; more are closed at once.
    static constexpr int kMaxConnections = 8;

private:
    enum class Sent { taken, refused, noServer };
    Sent _sendOnce(const QByteArray& frame, qint64 deadlineMs);
    void _serve(QLocalSocket* socket);

    QString _settingsFolder;
    QString _key;
    QString _error;
    int _lockFd = -1;
    QLocalServer _server;
    int _connections = 0;
};

} // namespace flurbeam
