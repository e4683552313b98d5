/*
 * Turns method calls into messenger traffic. invokeMethod encodes the call with the codec and
 * decodes the reply envelope into a MethodResult. setMethodCallHandler registers a messenger
 * handler that decodes incoming calls and answers through a MethodResponder. The channel registers
 * with itself as owner, so removal touches only its own entry.
 */
#include "method_channel.h"

#include <QCoreApplication>
#include <QDebug>

namespace flurbeam {

MethodChannel::MethodChannel(BinaryMessenger* messenger, QString name)
    : _messenger(messenger)
    , _name(std::move(name))
{
}

MethodChannel::~MethodChannel()
{
    // _handling is true only after a non-empty handler was set; the QPointer skips removal if the
    // messenger is gone.
    if (_handling && _messenger)
        _messenger->removeMessageHandler(_name, this);
}

void MethodChannel::invokeMethod(const QString& method, const QVariant& arguments, ResultHandler onResult)
{
    if (!_messenger) {
        // Answered through the event loop like any other call, never from in here.
        if (!onResult)
            return;
        // Without an application object there is no loop to queue on, so the result is delivered
        // at once.
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app, [onResult = std::move(onResult)]() { onResult(MethodResult::notImplemented()); },
                Qt::QueuedConnection);
        else
            onResult(MethodResult::notImplemented());
        return;
    }
    _messenger->send(_name, StandardMethodCodec::encodeMethodCall({ method, arguments }),
        [onResult = std::move(onResult)](const QByteArray& reply) {
            if (onResult)
                onResult(StandardMethodCodec::decodeEnvelope(reply));
        });
}

void MethodChannel::setMethodCallHandler(CallHandler handler)
{
    if (!_messenger)
        return;
    _handling = static_cast<bool>(handler);
    if (!handler) {
        // Only our own: a newer channel of the same name may have taken over.
        _messenger->removeMessageHandler(_name, this);
        return;
    }
    // The name is copied rather than capturing this, so the handler needs nothing from the channel
    // object.
    const QString name = _name;
    _messenger->setMessageHandler(
        _name,
        [handler = std::move(handler), name](const QByteArray& message, const BinaryReply& reply) {
            const auto call = StandardMethodCodec::decodeMethodCall(message);
            // A malformed call gets a decode_error envelope rather than the empty reply, so the
            // caller sees an error, not not-implemented.
            if (!call) {
                qInfo().noquote() << "[MethodChannel] " + name + " dropped a malformed call";
                reply.send(StandardMethodCodec::encodeErrorEnvelope(
                    QStringLiteral("decode_error"), QStringLiteral("malformed method call"), {}));
                return;
            }
            handler(*call, MethodResponder(reply));
        },
        this);
}

} // namespace flurbeam
