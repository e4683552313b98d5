/*
 * Implements the linked pair of messenger ends and the reply that answers only once. send() queues
 * a lambda on the sending end; when it runs, it hands the message to the peer's _deliver. _deliver
 * looks up the handler in the receiving end's table and wraps the caller's reply handler in a
 * BinaryReply whose sink queues the answer back to the sender. Copies of a BinaryReply share one
 * State, which sends the empty reply if no copy ever answered.
 */
#include "binary_messenger.h"

#include <QMetaObject>
#include <QPointer>

#include <atomic>

namespace flurbeam {

// Every copy of a BinaryReply shares this state, so a send through any copy marks them all; ~State
// runs when the last copy goes.
struct BinaryReply::State {
    Sink sink;
    std::atomic<bool> sent { false };
    ~State()
    {
        // If no copy ever sent, the empty message goes out, which decodeEnvelope reads as
        // not-implemented.
        if (!sent.exchange(true) && sink)
            sink(QByteArray());
    }
};

BinaryReply::BinaryReply(Sink sink)
    : _state(std::make_shared<State>())
{
    _state->sink = std::move(sink);
}

void BinaryReply::send(const QByteArray& message) const
{
    // A default-constructed reply has no state and sends nothing; exchange() turns a second send
    // into a no-op.
    if (!_state || _state->sent.exchange(true))
        return;
    if (_state->sink)
        _state->sink(message);
}

bool BinaryReply::sent() const
{
    return _state && _state->sent.load();
}

BinaryMessenger::BinaryMessenger(QObject* parent)
    : QObject(parent)
{
}

BinaryMessenger::~BinaryMessenger()
{
    // Clears the survivor's pointer, so its later sends fall into the unlinked branch and answer
    // empty.
    if (_peer)
        _peer->_peer = nullptr;
}

void BinaryMessenger::link(BinaryMessenger* a, BinaryMessenger* b)
{
    a->_peer = b;
    b->_peer = a;
}

void BinaryMessenger::send(const QString& channel, const QByteArray& message, ReplyHandler onReply)
{
    // The QPointer lets the queued lambda see that this end was destroyed before the event loop
    // reached it.
    QPointer<BinaryMessenger> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, channel, message, onReply = std::move(onReply)]() mutable {
            if (!self)
                return;
            // The peer is read when the queued call runs, not when send() is called.
            if (self->_peer) {
                self->_peer->_deliver(channel, message, self, std::move(onReply));
            } else if (onReply) {
                onReply(QByteArray()); // nobody on the other end
            }
        },
        Qt::QueuedConnection);
}

void BinaryMessenger::_deliver(
    const QString& channel, const QByteArray& message, QPointer<BinaryMessenger> sender, ReplyHandler onReply)
{
    // The reply, too, reaches the caller through the event loop; a reply that
    // comes after the sending end is gone is dropped.
    BinaryReply reply([sender, onReply = std::move(onReply)](const QByteArray& answer) {
        if (!sender || !onReply)
            return;
        // Queued on the sender, so onReply never runs inside the handler's reply.send().
        QMetaObject::invokeMethod(
            sender.data(),
            [sender, onReply, answer]() {
                if (sender)
                    onReply(answer);
            },
            Qt::QueuedConnection);
    });
    const auto it = _handlers.constFind(channel);
    // An unhandled channel is answered with the empty reply, still through the sender's queue.
    if (it == _handlers.constEnd()) {
        reply.send(QByteArray());
        return;
    }
    // Keep the handler alive while it runs, even if it replaces itself.
    std::shared_ptr<Handler> handler = it.value().handler;
    (*handler)(message, reply);
}

void BinaryMessenger::setMessageHandler(const QString& channel, Handler handler, const void* owner)
{
    // A handler already on the channel is replaced whatever its owner.
    if (handler)
        _handlers.insert(channel, Entry { std::make_shared<Handler>(std::move(handler)), owner });
    else
        _handlers.remove(channel);
}

void BinaryMessenger::removeMessageHandler(const QString& channel, const void* owner)
{
    const auto it = _handlers.constFind(channel);
    if (it != _handlers.constEnd() && it.value().owner == owner)
        _handlers.erase(it);
}

bool BinaryMessenger::hasHandler(const QString& channel) const
{
    return _handlers.contains(channel);
}

} // namespace flurbeam
