/*
 * Turns the JSON bodies that peers post into request records, and raises PeerApiError through fail
 * for any body of the wrong shape. readPrepare protects memory first: countFileEntries scans the
 * raw bytes for the "files" array and refuses an oversized batch before readObject builds a
 * document. After that, each field is checked in turn. The air-grab, cancel and claim readers
 * share readObject; cancel and claim answer none for a missing token instead of throwing.
 * peerAddress stands apart and only chooses which address text a peer is recorded under.
 */
#include "services/http/peer_api_json.h"

#include "services/http/file_handler.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>
#include <cmath>

namespace flurbeam::peer_api {

namespace {

// Marked noreturn, so callers can go on past a failed check as if it always held; the Qt text is
// carried as UTF-8 in the runtime_error message.
[[noreturn]] void fail(const QString& text)
{
    throw PeerApiError(text.toStdString());
}

// A missing key reads as undefined, not a string, so it fails the same way as a wrong type; an
// empty string passes.
QString requireText(const QJsonObject& object, const QString& key)
{
    const QJsonValue v = object.value(key);
    if (!v.isString())
        fail(QStringLiteral("\"%1\" must be a string").arg(key));
    return v.toString();
}

// The entries of the largest top-level "files" array, read off the text
// without building anything, and given up on as soon as one passes stopAt.
// A key written with escapes may spell "files": its array counts too.
qsizetype countFileEntries(const QByteArray& body, qsizetype stopAt)
{
    // Depth 1 is inside the top-level object and depth 2 inside the value of one of its keys; a
    // key is only captured at depth 1, right after '{' or a ','.
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    bool expectKey = false;
    bool inKey = false;
    QByteArray key;
    bool keyMayBeFiles = false;
    bool inFiles = false;
    bool awaitingEntry = false;
    qsizetype count = 0;
    qsizetype most = 0;
    for (const char ch : body) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (ch == '\\') {
                escaped = true;
                // A key with any escape cannot be compared byte for byte, so it is treated as
                // possibly "files" and its array is counted, leaning toward refusal.
                if (inKey)
                    keyMayBeFiles = true;
            } else if (ch == '"') {
                inString = false;
                if (inKey) {
                    inKey = false;
                    // The stored key never grows past eight bytes, so a longer key such as
                    // "filesList" keeps "filesLis" and does not match.
                    keyMayBeFiles = keyMayBeFiles || key == "files";
                }
            } else if (inKey && key.size() < 8) {
                key.append(ch);
            }
            continue;
        }
        if (ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r')
            continue;
        // An entry is counted at its first non-blank byte after the '[' or a ',' at depth 2,
        // before that byte is handled itself; {"files":[{"a":1},{"b":2}]} counts the two '{' for
        // 2, and "[]" counts 0 since ']' is not an entry.
        if (inFiles && depth == 2 && awaitingEntry && ch != ',' && ch != ']') {
            awaitingEntry = false;
            // Returns as soon as the limit is passed, so a huge body is not scanned to its end.
            if (++count > stopAt)
                return count;
            // A body with several arrays under possible "files" keys reports its longest one.
            most = std::max(most, count);
        }
        switch (ch) {
        case '"':
            inString = true;
            if (depth == 1 && expectKey) {
                inKey = true;
                expectKey = false;
                keyMayBeFiles = false;
                key.clear();
            }
            break;
        case '{':
        case '[':
            ++depth;
            if (depth == 1)
                expectKey = ch == '{';
            // Only an array directly under a top-level key that may be "files" is counted, and its
            // count restarts at zero.
            if (depth == 2 && ch == '[' && keyMayBeFiles) {
                inFiles = true;
                awaitingEntry = true;
                count = 0;
            }
            break;
        case '}':
        case ']':
            if (depth == 2)
                inFiles = false;
            --depth;
            break;
        case ',':
            // keyMayBeFiles stays set from the key through ':' and the value, so it is cleared
            // only at the next top-level ','.
            if (depth == 1) {
                expectKey = true;
                keyMayBeFiles = false;
            } else if (depth == 2 && inFiles) {
                awaitingEntry = true;
            }
            break;
        default:
            break;
        }
    }
    return most;
}

QString tooManyFiles(qsizetype maxFiles)
{
    return QStringLiteral("Too many files in one transfer (at most %1)").arg(maxFiles);
}

} // namespace

QJsonObject readObject(const QByteArray& body)
{
    QJsonParseError error {};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        fail(QStringLiteral("Invalid JSON: ") + error.errorString());
    if (!doc.isObject())
        fail(QStringLiteral("Expected a JSON object"));
    return doc.object();
}

PrepareRequest readPrepare(const QByteArray& body, qsizetype maxFiles)
{
    // Counted in the text first: a batch over the limit is refused before a
    // tree of its entries takes hundreds of megabytes.
    if (countFileEntries(body, maxFiles) > maxFiles)
        fail(tooManyFiles(maxFiles));
    const QJsonObject json = readObject(body);
    PrepareRequest request;
    request.sessionId = requireText(json, QStringLiteral("sessionId"));

    const QJsonValue senderValue = json.value(QStringLiteral("sender"));
    if (!senderValue.isObject())
        fail(QStringLiteral("\"sender\" must be an object"));
    auto sender = NearbyDevice::fromJson(senderValue.toObject());
    if (!sender)
        fail(QStringLiteral("\"sender\" is not a valid device"));
    request.sender = *sender;

    const QJsonValue filesValue = json.value(QStringLiteral("files"));
    if (!filesValue.isArray())
        fail(QStringLiteral("\"files\" must be an array"));
    // The parsed array is checked against the same limit as well.
    if (filesValue.toArray().size() > maxFiles)
        fail(tooManyFiles(maxFiles));
    QList<QString> order;
    QHash<QString, qsizetype> index;
    for (const QJsonValue& entry : filesValue.toArray()) {
        if (!entry.isObject())
            fail(QStringLiteral("a file entry must be an object"));
        const QJsonObject file = entry.toObject();
        const QString id = requireText(file, QStringLiteral("id"));
        // Cut here, so that the record and the stored file agree on the name.
        const QString name = FileHandler::shortenFileName(requireText(file, QStringLiteral("name")));
        const QJsonValue size = file.value(QStringLiteral("size"));
        const double d = size.toDouble(-1);
        // JSON numbers arrive as doubles; a finite, non-negative whole value no larger than 9e15
        // stays below 2^53, where every integer is exact, so 12.5, -1, "12" or 1e16 all fail.
        if (!size.isDouble() || !std::isfinite(d) || d < 0 || std::floor(d) != d || d > 9.0e15)
            fail(QStringLiteral("\"size\" must be a whole number of bytes"));
        // After those checks the default qint64(d) equals the stored value, so toInteger gives the
        // same byte count either way.
        const qint64 bytes = size.toInteger(qint64(d));
        FileTransfer transfer(id, name, bytes, TransferStatus::pending, true);
        // A repeated id overwrites the entry at its first position: ids a, b, a give [the second
        // a, b].
        if (index.contains(id)) {
            request.files[index.value(id)] = transfer;
        } else {
            index.insert(id, request.files.size());
            request.files.append(transfer);
        }
    }
    return request;
}

AirGrabRequest readAirGrab(const QByteArray& body, const QDateTime& now)
{
    const QJsonObject json = readObject(body);
    AirGrabRequest request;
    const QJsonValue air = json.value(QStringLiteral("air"));
    // A body without an "air" object is not an error; it answers an empty request, and "ttlMs" is
    // not read.
    if (!air.isObject())
        return request;
    request.session = AirGrabSession::fromJson(air.toObject(), now);
    if (!request.session)
        fail(QStringLiteral("\"air\" is not a valid air-grab session"));
    const QJsonValue ttl = json.value(QStringLiteral("ttlMs"));
    // An absent or null "ttlMs" leaves the optional empty.
    if (!ttl.isUndefined() && !ttl.isNull()) {
        if (!ttl.isDouble())
            fail(QStringLiteral("\"ttlMs\" must be a number"));
        // Example: 2e18 becomes 1e15; a non-finite value goes to the extreme of its sign, with NaN
        // counted as negative.
        const double d = ttl.toDouble();
        // Clamped later to 1..60 s, so saturating here changes nothing.
        request.ttlMs
            = std::isfinite(d) ? qint64(std::clamp(d, -1.0e15, 1.0e15)) : (d > 0 ? qint64(1e15) : qint64(-1e15));
    }
    return request;
}

std::optional<QString> readAirCancel(const QByteArray& body)
{
    // An invalid body still throws through readObject; only a missing, non-string or empty token
    // gives none.
    const QJsonValue token = readObject(body).value(QStringLiteral("token"));
    if (!token.isString() || token.toString().isEmpty())
        return std::nullopt;
    return token.toString();
}

std::optional<AirClaimRequest> readAirClaim(const QByteArray& body, const QDateTime& now)
{
    const QJsonObject json = readObject(body);
    const QJsonValue token = json.value(QStringLiteral("token"));
    const QJsonValue claimer = json.value(QStringLiteral("claimer"));
    // A missing token or claimer answers none, but a claimer object that fromJson rejects throws.
    if (!token.isString() || token.toString().isEmpty() || !claimer.isObject())
        return std::nullopt;
    auto device = NearbyDevice::fromJson(claimer.toObject(), now);
    if (!device)
        fail(QStringLiteral("\"claimer\" is not a valid device"));
    return AirClaimRequest { token.toString(), *device };
}

QString peerAddress(const QHostAddress& remote, const QString& declared)
{
    bool isV4 = false;
    const quint32 v4 = remote.toIPv4Address(&isV4);
    const QString text = isV4 ? QHostAddress(v4).toString() : remote.toString();
    if (text.isEmpty() || text == QLatin1String("0.0.0.0") || text.contains(QLatin1Char(':')))
        return declared;
    return text;
}

} // namespace flurbeam::peer_api
