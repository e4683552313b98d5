/*
 * Implements the air-grab offer: checks against its expiry, copies with a new sender, and JSON
 * round-tripping. toJson writes the expiry as epoch milliseconds under "expiresAtMs". fromJson
 * reads a peer's object back, rejecting fields of the wrong kind and filling absent ones with
 * defaults. The nested sender is parsed by NearbyDevice::fromJson with the same clock.
 */
#include "models/air_grab_session.h"

#include "models/json_read.h"

namespace flurbeam {

namespace {
// The range of a date in milliseconds from the epoch that peers can represent.
constexpr qint64 kMaxEpochMs = 8'640'000'000'000'000LL;
// An offer read without "expiresAtMs" lives this long from the read time.
constexpr qint64 kDefaultOfferLifeMs = 20'000;
} // namespace

AirGrabSession::AirGrabSession(
    QString token, NearbyDevice sender, int fileCount, QString previewName, qint64 totalBytes, QDateTime expiresAt)
    : _token(std::move(token))
    , _sender(std::move(sender))
    , _fileCount(fileCount)
    , _previewName(std::move(previewName))
    , _totalBytes(totalBytes)
    , _expiresAt(std::move(expiresAt))
{
}

bool AirGrabSession::isExpired(const QDateTime& now) const
{
    // Strictly later: at exactly expiresAt the offer still counts as live.
    return now > _expiresAt;
}

std::chrono::milliseconds AirGrabSession::remainingDuration(const QDateTime& now) const
{
    // For example, with now at 12:00:05.000 and expiry at 12:00:03.000, msecsTo gives -2000, which
    // is clamped to 0.
    const qint64 ms = now.msecsTo(_expiresAt);
    return std::chrono::milliseconds(ms > 0 ? ms : 0);
}

AirGrabSession AirGrabSession::copyWith(const NearbyDevice& sender, const std::optional<QDateTime>& expiresAt) const
{
    AirGrabSession s = *this;
    s._sender = sender;
    if (expiresAt)
        s._expiresAt = *expiresAt;
    return s;
}

OrderedJsonObject AirGrabSession::toJson() const
{
    OrderedJsonObject o;
    o.insert(QStringLiteral("token"), _token);
    o.insert(QStringLiteral("sender"), _sender.toJson());
    o.insert(QStringLiteral("fileCount"), _fileCount);
    o.insert(QStringLiteral("previewName"), _previewName);
    o.insert(QStringLiteral("totalBytes"), _totalBytes);
    o.insert(QStringLiteral("expiresAtMs"), _expiresAt.toMSecsSinceEpoch());
    return o;
}

std::optional<AirGrabSession> AirGrabSession::fromJson(const QJsonObject& json, const QDateTime& now)
{
    const QJsonValue senderValue = json.value(QStringLiteral("sender"));
    QJsonObject senderObject;
    if (senderValue.isObject())
        senderObject = senderValue.toObject();
    else if (!senderValue.isUndefined() && !senderValue.isNull())
        return std::nullopt;
    auto sender = NearbyDevice::fromJson(senderObject, now);
    if (!sender)
        return std::nullopt;

    const auto token = json::readText(json, QStringLiteral("token"));
    const auto fileCount = json::readInteger(json, QStringLiteral("fileCount"));
    const auto previewName = json::readText(json, QStringLiteral("previewName"));
    const auto totalBytes = json::readInteger(json, QStringLiteral("totalBytes"));
    const auto expiresAtMs = json::readInteger(json, QStringLiteral("expiresAtMs"));
    // One wrong-kind field rejects the session; absent fields fall through to the defaults below.
    if (!token.ok || !fileCount.ok || !previewName.ok || !totalBytes.ok || !expiresAtMs.ok)
        return std::nullopt;

    QDateTime expiresAt;
    if (expiresAtMs.value) {
        const qint64 ms = *expiresAtMs.value;
        // For example, 9e15 ms is beyond 8.64e15, so the offer is rejected instead of becoming an
        // out-of-range date.
        if (ms > kMaxEpochMs || ms < -kMaxEpochMs)
            return std::nullopt;
        expiresAt = QDateTime::fromMSecsSinceEpoch(ms);
    } else {
        expiresAt = now.addMSecs(kDefaultOfferLifeMs);
    }
    // The defaults are an empty token, 1 file, preview "Files" and 0 bytes. A file count beyond
    // the int range saturates through clampToInt.
    return AirGrabSession(token.value.value_or(QString()), *sender,
        fileCount.value ? json::clampToInt(*fileCount.value) : 1, previewName.value.value_or(QStringLiteral("Files")),
        totalBytes.value.value_or(0), expiresAt);
}

} // namespace flurbeam
