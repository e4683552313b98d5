/*
 * Implements the immutable transfer record. copyWith returns an adjusted copy, progress computes
 * the transferred share, and formatSpeed turns a bytes-per-second rate into a unit string wrapped
 * by BidiHelper::isolate. Local helpers keep rounding and non-finite speeds predictable.
 */
#include "models/file_transfer.h"

#include "text/bidi_helper.h"

#include <cmath>

namespace flurbeam {

FileTransfer::FileTransfer(
    QString id, QString fileName, qint64 fileSize, TransferStatus status, bool isIncoming, Options options)
    : _id(std::move(id))
    , _fileName(std::move(fileName))
    , _fileSize(fileSize)
    , _transferredBytes(options.transferredBytes)
    , _status(status)
    , _errorMessage(std::move(options.errorMessage))
    , _createdAt(options.createdAt ? *options.createdAt : QDateTime::currentDateTime())
    , _savedPath(std::move(options.savedPath))
    , _filePath(std::move(options.filePath))
    , _speed(options.speed)
    , _isIncoming(isIncoming)
{
}

FileTransfer FileTransfer::copyWith(const Changes& c) const
{
    FileTransfer t = *this;
    if (c.fileSize)
        t._fileSize = *c.fileSize;
    if (c.transferredBytes)
        t._transferredBytes = *c.transferredBytes;
    if (c.status)
        t._status = *c.status;
    // The optional texts can be replaced but never cleared, since an empty field in Changes means
    // "keep".
    if (c.errorMessage)
        t._errorMessage = c.errorMessage;
    if (c.savedPath)
        t._savedPath = c.savedPath;
    if (c.filePath)
        t._filePath = c.filePath;
    if (c.speed)
        t._speed = *c.speed;
    if (c.isIncoming)
        t._isIncoming = *c.isIncoming;
    return t;
}

double FileTransfer::progress() const
{
    if (_fileSize == 0)
        return 0.0;
    const double p = double(_transferredBytes) / double(_fileSize);
    // The negated test also turns NaN and negative counts into 0. For example, 150 of 100 bytes
    // clamps to 1.
    if (!(p > 0.0))
        return 0.0;
    return p > 1.0 ? 1.0 : p;
}

namespace {
// floor(v + 0.5) is wrong just below a half: 0.49999999999999994 + 0.5 rounds to 1.
double roundHalfUp(double v)
{
    const double whole = std::floor(v);
    // Testing the fractional part keeps 0.49999999999999994 at 0 and turns 2.5 into 3.
    const double r = v - whole >= 0.5 ? whole + 1.0 : whole;
    // For example, -0.3 rounds to -0, which is written as "0".
    return r == 0.0 ? 0.0 : r; // no "-0"
}

QString fixedOneDecimal(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    // 'f' formatting in the C locale: the decimal point is "." in every language.
    return QString::number(value, 'f', 1);
}
} // namespace

QString FileTransfer::formatSpeed(double speed)
{
    QString text;
    if (speed < 1024.0) {
        // Negative speeds land in this branch too. Positive infinity fails the first test and
        // gives "Infinity MB/s", and NaN gives "NaN MB/s".
        if (std::isinf(speed))
            text = QStringLiteral("-Infinity B/s");
        else
            text = QString::number(roundHalfUp(speed), 'f', 0) + QStringLiteral(" B/s");
    } else if (speed >= 1048576.0 || std::isnan(speed)) {
        text = fixedOneDecimal(speed / 1048576.0) + QStringLiteral(" MB/s");
    } else {
        // For example, 1536 gives "1.5 KB/s", and 1048575 gives "1024.0 KB/s" because the
        // one-decimal format rounds up.
        text = fixedOneDecimal(speed / 1024.0) + QStringLiteral(" KB/s");
    }
    return BidiHelper::isolate(text);
}

QString FileTransfer::formattedSpeed() const
{
    return formatSpeed(_speed);
}

} // namespace flurbeam
