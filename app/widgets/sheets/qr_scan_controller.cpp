/*
 * Connects a QR frame source to QrScanner and turns its detections into one scanned signal, while
 * QrFramePreview paints the scanner's latest frame. The controller counts itself in SheetsOpener's
 * open QR sheets on the first start and uncounts once on close or destruction, both guarded by
 * flags. _closed is one-way: after release, start, toggleTorch and onDetect do nothing. A source
 * created here is parented to the controller; one given from QML is only watched.
 */
#include "widgets/sheets/qr_scan_controller.h"

#include "services/qr/camera_frame_source.h"
#include "services/qr/picture_frame_source.h"
#include "widgets/sheets/sheets_opener.h"

#include <QPainter>
#include <QPainterPath>

namespace flurbeam {

QrScanController::QrScanController(QObject* parent)
    : QObject(parent)
{
    // The QStringList is converted to a QVariantList so the same onDetect serves the scanner and
    // QML callers.
    connect(&_scanner, &QrScanner::detected, this,
        [this](const QStringList& codes) { onDetect(QVariantList(codes.begin(), codes.end())); });
    connect(&_scanner, &QrScanner::frameShown, this, &QrScanController::frameShown);
}

QrScanController::~QrScanController()
{
    release();
}

void QrScanController::setFrameSource(QObject* s)
{
    if (_source == s)
        return;
    // The old source's connections to this controller are dropped so its signals no longer raise
    // stateChanged.
    if (QrFrameSource* old = source())
        old->disconnect(this);
    _source = s;
    if (QrFrameSource* fs = source()) {
        connect(fs, &QrFrameSource::activeChanged, this, &QrScanController::stateChanged);
        connect(fs, &QrFrameSource::errorTextChanged, this, &QrScanController::stateChanged);
    }
    // The scanner gets the cast source, so an object that is not a QrFrameSource leaves it with
    // none.
    _scanner.setSource(source());
    emit frameSourceChanged();
    emit stateChanged();
}

QString QrScanController::errorText() const
{
    return source() ? source()->errorText() : QString();
}

bool QrScanController::hasTorch() const
{
    return source() && source()->hasTorch();
}

bool QrScanController::isActive() const
{
    return source() && source()->isActive();
}

void QrScanController::start()
{
    if (_closed)
        return;
    // _markedOpen keeps repeated starts from counting the same sheet twice in SheetsOpener.
    if (!_markedOpen) {
        _markedOpen = true;
        SheetsOpener::instance()->setQrSheetOpen(true);
    }
    if (!source()) {
        // No camera here (a test computer): a picture file may stand in for it.
        _owned = PictureFrameSource::fromEnvironment(this);
        if (!_owned)
            _owned = new CameraFrameSource(this);
        setFrameSource(_owned);
    }
    source()->start();
}

void QrScanController::close()
{
    release();
}

void QrScanController::release()
{
    // Called by both close and the destructor; _closed makes the second call a no-op so the open
    // count drops only once.
    if (_closed)
        return;
    _closed = true;
    if (QrFrameSource* s = source())
        s->stop();
    if (_markedOpen)
        SheetsOpener::instance()->setQrSheetOpen(false);
}

void QrScanController::toggleTorch()
{
    if (QrFrameSource* s = source(); s && !_closed)
        s->toggleTorch();
}

void QrScanController::onDetect(const QVariantList& codes)
{
    // Example: codes [null, "", "abc", "def"] emit scanned("abc") only; a later frame with "xyz"
    // is ignored because _handled is set.
    if (_handled || _closed)
        return;
    for (const QVariant& code : codes) {
        const QString text = code.isNull() ? QString() : code.toString();
        if (text.isEmpty())
            continue;
        _handled = true;
        emit handledChanged();
        emit scanned(text);
        return;
    }
}

QrFramePreview::QrFramePreview(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
}

void QrFramePreview::setController(QrScanController* c)
{
    if (_controller == c)
        return;
    if (_controller)
        _controller->disconnect(this);
    _controller = c;
    // frameShown repaints and emits frameChanged, which is hasFrame's notify signal.
    if (_controller)
        connect(_controller, &QrScanController::frameShown, this, [this] {
            update();
            emit frameChanged();
        });
    emit controllerChanged();
    update();
}

void QrFramePreview::paint(QPainter* painter)
{
    if (!_controller)
        return;
    const QImage frame = _controller->lastFrame();
    if (frame.isNull())
        return;
    // Cover: scale to fill, centred, cropping what sticks out.
    const QSizeF target = size();
    // The larger ratio makes the image fill both dimensions. Example: a 640×480 frame in a 300×300
    // item gives scale max(0.469, 0.625) = 0.625, drawn 400×300 at x = -50, y = 0, cropping 50 px
    // on each side.
    const qreal scale = qMax(target.width() / frame.width(), target.height() / frame.height());
    const QSizeF drawn(frame.width() * scale, frame.height() * scale);
    const QRectF rect(
        (target.width() - drawn.width()) / 2, (target.height() - drawn.height()) / 2, drawn.width(), drawn.height());
    painter->setRenderHints(QPainter::SmoothPixmapTransform | QPainter::Antialiasing);
    if (_topCornerRadius > 0) {
        QPainterPath clip;
        // The rounded rect reaches one radius below the item, so its lower rounded corners fall
        // outside and only the top corners are cut.
        clip.addRoundedRect(
            QRectF(0, 0, target.width(), target.height() + _topCornerRadius), _topCornerRadius, _topCornerRadius);
        painter->setClipPath(clip);
    }
    painter->drawImage(rect, frame);
}

} // namespace flurbeam
