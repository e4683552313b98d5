/*
 * Encodes calls and replies as CBOR arrays and decodes them back, with MethodResult as the
 * in-memory form of a reply. A caller encodes with encodeMethodCall and reads the answer with
 * decodeEnvelope. The handling side decodes with decodeMethodCall and answers with
 * encodeSuccessEnvelope, encodeErrorEnvelope or encodeResult. parseArray is the single place bytes
 * are parsed; a parse error or a non-array gives nullopt.
 */
#include "standard_method_codec.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborParserError>
#include <QCborValue>

namespace flurbeam {

MethodResult MethodResult::success(const QVariant& value)
{
    MethodResult r;
    r.kind = Kind::Success;
    r.value = value;
    return r;
}

MethodResult MethodResult::error(const QString& code, const QString& message, const QVariant& details)
{
    MethodResult r;
    r.kind = Kind::Error;
    r.errorCode = code;
    r.errorMessage = message;
    r.errorDetails = details;
    return r;
}

MethodResult MethodResult::notImplemented()
{
    // A default MethodResult already has kind NotImplemented.
    return MethodResult {};
}

namespace {

std::optional<QCborArray> parseArray(const QByteArray& bytes)
{
    QCborParserError err;
    const QCborValue v = QCborValue::fromCbor(bytes, &err);
    if (err.error != QCborError::NoError || !v.isArray())
        return std::nullopt;
    return v.toArray();
}

QByteArray toBytes(const QCborArray& a)
{
    return QCborValue(a).toCbor();
}

} // namespace

QByteArray StandardMethodCodec::encodeMethodCall(const MethodCall& call)
{
    return toBytes({ call.method, QCborValue::fromVariant(call.arguments) });
}

std::optional<MethodCall> StandardMethodCodec::decodeMethodCall(const QByteArray& message)
{
    const auto a = parseArray(message);
    // The call needs exactly two elements and a string first; the arguments may be any CBOR value.
    if (!a || a->size() != 2 || !a->at(0).isString())
        return std::nullopt;
    return MethodCall { a->at(0).toString(), a->at(1).toVariant() };
}

QByteArray StandardMethodCodec::encodeSuccessEnvelope(const QVariant& value)
{
    return toBytes({ 0, QCborValue::fromVariant(value) });
}

QByteArray StandardMethodCodec::encodeErrorEnvelope(
    const QString& code, const QString& message, const QVariant& details)
{
    return toBytes({ 1, code, message, QCborValue::fromVariant(details) });
}

QByteArray StandardMethodCodec::encodeResult(const MethodResult& result)
{
    switch (result.kind) {
    case MethodResult::Kind::Success:
        return encodeSuccessEnvelope(result.value);
    case MethodResult::Kind::Error:
        return encodeErrorEnvelope(result.errorCode, result.errorMessage, result.errorDetails);
    // Not-implemented encodes as the empty byte array, which is the first case decodeEnvelope
    // checks.
    case MethodResult::Kind::NotImplemented:
        break;
    }
    return {};
}

MethodResult StandardMethodCodec::decodeEnvelope(const QByteArray& envelope)
{
    if (envelope.isEmpty())
        return MethodResult::notImplemented();
    const auto a = parseArray(envelope);
    // toInteger(-1) makes a non-integer tag match neither branch. For example, [0, "x"] decodes as
    // success "x", [1, "E", "m", null] as error E, and [2, "x"] falls through to decode_error.
    if (a && a->size() == 2 && a->at(0).toInteger(-1) == 0)
        return MethodResult::success(a->at(1).toVariant());
    if (a && a->size() == 4 && a->at(0).toInteger(-1) == 1)
        return MethodResult::error(a->at(1).toString(), a->at(2).toString(), a->at(3).toVariant());
    // This covers bytes that are not CBOR at all; only the empty envelope means not-implemented.
    return MethodResult::error(QStringLiteral("decode_error"), QStringLiteral("malformed reply envelope"));
}

} // namespace flurbeam
