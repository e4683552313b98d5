/*
 * Stands in for a camera by emitting a picture file as frames. A 200 ms timer re-reads the file on
 * each tick, so a file written or replaced later is picked up, and the timer's state is the
 * source's active state. Failing reads set an error text, which is cleared again once the file can
 * be read.
 */
#include "services/qr/picture_frame_source.h"

#include "engine/logger.h"

namespace flurbeam {
namespace {
const Logger log("QrScanner");
}

PictureFrameSource::PictureFrameSource(const QString& path, QObject* parent)
    : QrFrameSource(parent)
    , _path(path)
{
    _timer.setInterval(200);
    connect(&_timer, &QTimer::timeout, this, &PictureFrameSource::showPicture);
}

PictureFrameSource* PictureFrameSource::fromEnvironment(QObject* parent)
{
    const QString path = qEnvironmentVariable("FLURBEAM_QR_FRAME_FILE");
    if (path.isEmpty())
        return nullptr;
    log(QStringLiteral("Frames from the picture ") + path + QStringLiteral(" instead of a camera"));
    return new PictureFrameSource(path, parent);
}

void PictureFrameSource::start()
{
    if (_timer.isActive())
        return;
    _timer.start();
    // Signalled after the timer starts so listeners read active as true.
    emit activeChanged();
    // Shown at once rather than after the first 200 ms tick.
    showPicture();
}

void PictureFrameSource::stop()
{
    if (!_timer.isActive())
        return;
    _timer.stop();
    emit activeChanged();
}

void PictureFrameSource::showPicture()
{
    const QImage picture(_path);
    const QString error = picture.isNull() ? QStringLiteral("Cannot read the picture ") + _path : QString();
    // Signalled only on a change, so a file that stays unreadable does not signal on every tick.
    if (error != _error) {
        _error = error;
        emit errorTextChanged();
    }
    if (!picture.isNull())
        emit frameReady(picture);
}

} // namespace flurbeam
