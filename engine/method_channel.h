#pragma once

#include "binary_messenger.h"
#include "standard_method_codec.h"

#include <QPointer>

#include <functional>
#include <memory>

namespace flurbeam {

// Answers one method call exactly once; a responder dropped without an
// answer answers not-implemented (the underlying reply sees to that).
class MethodResponder {
public:
    MethodResponder() = default;
    explicit MethodResponder(BinaryReply reply)
        : _reply(std::move(reply))
    {
    }

    void success(const QVariant& value = {}) const { _reply.send(StandardMethodCodec::encodeSuccessEnvelope(value)); }
    void error(const QString& code, const QString& message = {}, const QVariant& details = {}) const
    {
        _reply.send(StandardMethodCodec::encodeErrorEnvelope(code, message, details));
    }
    void notImplemented() const { _reply.send(QByteArray()); }
    void send(const MethodResult& result) const { _reply.send(StandardMethodCodec::encodeResult(result)); }
    bool answered() const { return _reply.sent(); }

private:
    BinaryReply _reply;
};

// A named channel of method calls over the messenger. Both sides of a channel
// make their own MethodChannel with the same name.
class MethodChannel {
public:
    using CallHandler = std::function<void(const MethodCall& call, const MethodResponder& responder)>;
    using ResultHandler = std::function<void(const MethodResult& result)>;

    MethodChannel(BinaryMessenger* messenger, QString name);
    ~MethodChannel();
    MethodChannel(const MethodChannel&) = delete;
    MethodChannel& operator=(const MethodChannel&) = delete;

    const QString& name() const { return _name; }
    BinaryMessenger* messenger() const { return _messenger; }

    // The result arrives later through the event loop; a call nobody handles
    // ends in not-implemented.
    void invokeMethod(const QString& method, const QVariant& arguments = {}, ResultHandler onResult = {});
    // An empty handler stops handling. The channel's handler is removed when
    // the channel object is destroyed.
    void setMethodCallHandler(CallHandler handler);

private:
    QPointer<BinaryMessenger> _messenger;
    QString _name;
    bool _handling = false;
};

} // namespace flurbeam
