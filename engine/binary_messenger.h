#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

namespace flurbeam {

// Answers one incoming message. The reply goes out exactly once: a second
// call is ignored, and a reply dropped unanswered sends the empty message,
// which the method codec reads as not-implemented.
class BinaryReply {
public:
    using Sink = std::function<void(const QByteArray&)>;
    explicit BinaryReply(Sink sink);
    BinaryReply() = default;

    void send(const QByteArray& message) const;
    bool sent() const;

private:
    struct State;
    std::shared_ptr<State> _state;
};

// One end of the in-process messenger between the runner and the application
// module. The runner and the module each hold one end of a linked pair: a
// message sent on one end goes to the handler that the other end registered
// for that channel. Every message and every reply is delivered later through
// the event loop, never re-entrantly from inside send().
class BinaryMessenger : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const QByteArray& message, const BinaryReply& reply)>;
    using ReplyHandler = std::function<void(const QByteArray& reply)>;

    explicit BinaryMessenger(QObject* parent = nullptr);
    ~BinaryMessenger() override;

    // Links two ends to each other; either end's destruction unlinks both.
    static void link(BinaryMessenger* a, BinaryMessenger* b);
    BinaryMessenger* peer() const { return _peer; }

    // A message on a channel nobody handles is answered with the empty reply.
    void send(const QString& channel, const QByteArray& message, ReplyHandler onReply = {});
    // An empty handler removes the channel's handler. `owner` marks who set
    // it, for removeMessageHandler.
    void setMessageHandler(const QString& channel, Handler handler, const void* owner = nullptr);
    // Removes the channel's handler only when `owner` set it, so an object
    // going away never takes a handler that a newer one set on the channel.
    void removeMessageHandler(const QString& channel, const void* owner);
    bool hasHandler(const QString& channel) const;

private:
    void _deliver(
        const QString& channel, const QByteArray& message, QPointer<BinaryMessenger> sender, ReplyHandler onReply);

    struct Entry {
        std::shared_ptr<Handler> handler;
        const void* owner = nullptr;
    };
    QHash<QString, Entry> _handlers;
    QPointer<BinaryMessenger> _peer;
};

} // namespace flurbeam
