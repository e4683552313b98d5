#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <optional>

namespace flurbeam {

struct MethodCall {
    QString method;
    QVariant arguments; // usually a QVariantMap; anything the codec carries
};

// The answer to one method call: a value, an error, or not-implemented.
struct MethodResult {
    enum class Kind { Success, Error, NotImplemented };
    Kind kind = Kind::NotImplemented;
    QVariant value;
    QString errorCode;
    QString errorMessage;
    QVariant errorDetails;

    static MethodResult success(const QVariant& value = {});
    static MethodResult error(const QString& code, const QString& message = {}, const QVariant& details = {});
    static MethodResult notImplemented();

    bool isSuccess() const { return kind == Kind::Success; }
    bool isError() const { return kind == Kind::Error; }
    bool isNotImplemented() const { return kind == Kind::NotImplemented; }
};

// The standard method codec, carried as CBOR. Values are null, bool, integers
// (64-bit on the wire), doubles, strings, byte arrays, lists and maps with
// string keys. A call is [method, arguments]; a success envelope [0, value];
// an error envelope [1, code, message, details]; the empty message means
// not-implemented. Decoding never throws: malformed bytes give nullopt.
class StandardMethodCodec {
public:
    static QByteArray encodeMethodCall(const MethodCall& call);
    static std::optional<MethodCall> decodeMethodCall(const QByteArray& message);

    static QByteArray encodeSuccessEnvelope(const QVariant& value);
    static QByteArray encodeErrorEnvelope(const QString& code, const QString& message, const QVariant& details);
    static QByteArray encodeResult(const MethodResult& result);
    // Malformed envelopes decode as an error with code "decode_error".
    static MethodResult decodeEnvelope(const QByteArray& envelope);
};

} // namespace flurbeam
