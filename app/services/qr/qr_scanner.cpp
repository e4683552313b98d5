/*
 * Decodes frames from a QrFrameSource on a worker thread, one at a time. onFrame keeps the newest
 * frame in _waiting, and decodeNext starts a decode whenever none is running. The finished handler
 * reports codes, then starts the frame that waited, if any.
 */
#include "services/qr/qr_scanner.h"

#include "services/qr/qr_decoder.h"

#include <QtConcurrent>

namespace flurbeam {

QrScanner::QrScanner(QObject* parent)
    : QObject(parent)
{
    connect(&_decoding, &QFutureWatcher<QStringList>::finished, this, [this] {
        if (_decoding.future().resultCount() > 0) {
            const QStringList codes = _decoding.result();
            if (!codes.isEmpty())
                emit detected(codes);
        }
        // Runs after every decode, with or without codes, so a frame that arrived meanwhile is not
        // left waiting.
        decodeNext();
    });
}

QrScanner::~QrScanner()
{
    // Blocks until a running decode ends before the watcher is destroyed.
    _decoding.waitForFinished();
}

void QrScanner::setSource(QrFrameSource* source)
{
    // Disconnecting the old source stops its frames reaching this scanner.
    if (_source)
        _source->disconnect(this);
    _source = source;
    if (_source)
        connect(_source, &QrFrameSource::frameReady, this, &QrScanner::onFrame);
}

void QrScanner::onFrame(const QImage& frame)
{
    _last = frame;
    // Every frame is shown, even one replaced in _waiting before it is decoded.
    emit frameShown();
    _waiting = frame;
    if (!_decoding.isRunning())
        decodeNext();
}

void QrScanner::decodeNext()
{
    if (_waiting.isNull())
        return;
    // Taking the frame clears _waiting, so the same frame is never decoded twice.
    const QImage frame = std::exchange(_waiting, QImage());
    _decoding.setFuture(QtConcurrent::run([frame] { return QrDecoder::decode(frame); }));
}

} // namespace flurbeam
