/*
 * Declares the air-grab offer value: the sender, file count, byte total, preview name, token and
 * expiry. The time checks and fromJson take "now" as a parameter that defaults to the current
 * time, so a caller can pin the clock. There are no setters; copyWith is the only way to make an
 * altered offer.
 */
#pragma once

#include "models/nearby_device.h"
#include "models/ordered_json_object.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <chrono>
#include <optional>

namespace flurbeam {

// An offered air grab. Immutable.
class AirGrabSession {
public:
    AirGrabSession(
        QString token, NearbyDevice sender, int fileCount, QString previewName, qint64 totalBytes, QDateTime expiresAt);

    const QString& token() const { return _token; }
    const NearbyDevice& sender() const { return _sender; }
    int fileCount() const { return _fileCount; }
    const QString& previewName() const { return _previewName; }
    qint64 totalBytes() const { return _totalBytes; }
    const QDateTime& expiresAt() const { return _expiresAt; }

    // Strictly after expiresAt.
    bool isExpired(const QDateTime& now = QDateTime::currentDateTime()) const;
    // Never negative.
    std::chrono::milliseconds remainingDuration(const QDateTime& now = QDateTime::currentDateTime()) const;

    // The sender is always replaced, the expiry only when given.
    AirGrabSession copyWith(const NearbyDevice& sender, const std::optional<QDateTime>& expiresAt = std::nullopt) const;

    OrderedJsonObject toJson() const;
    // now also sets the expiry when "expiresAtMs" is absent.
    static std::optional<AirGrabSession> fromJson(
        const QJsonObject& json, const QDateTime& now = QDateTime::currentDateTime());

private:
    QString _token;
    NearbyDevice _sender;
    int _fileCount;
    QString _previewName;
    qint64 _totalBytes;
    QDateTime _expiresAt;
};

} // namespace flurbeam
