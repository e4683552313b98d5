#include "widgets/media/media_thumbnail_state.h"

#include "services/media/media_thumbnail_service.h"

#include <QBuffer>
#include <QFutureWatcher>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>

namespace flurbeam {

namespace {
const QStringList kVideo { ".mp4", ".mkv", ".mov", ".avi", ".3gp", ".webm", ".flv" };
const QStringList kPicture { ".jpg", ".jpeg", ".png", ".gif", ".webp", ".heic", ".bmp", ".svg" };
} // namespace

MediaThumbnailState::MediaThumbnailState(QObject* parent)
    : QObject(parent)
{
    _complete = true;
}

MediaThumbnailState::~MediaThumbnailState()
{
    *_alive = false;
}

QString MediaThumbnailState::path() const
{
    return _item.value(QStringLiteral("path")).toString();
}

QString MediaThumbnailState::extension() const
{
    return _item.value(QStringLiteral("extension")).toString().toLower();
}

bool MediaThumbnailState::isDirectory() const
{
    return _item.value(QStringLiteral("isDirectory")).toBool();
}

QString MediaThumbnailState::kindOf(const QString& path, const QString& extension, bool isDirectory)
{
    // Extensions are compared lowercased with their dot, so ".MP4" counts as a video. A directory
    // is a folder whatever its extension.
    const QString ext = extension.toLower();
    if (isDirectory)
        return QStringLiteral("folder");
    if (kVideo.contains(ext))
        return QStringLiteral("video");
    if (kPicture.contains(ext))
        return path.startsWith(QLatin1String("content://")) ? QStringLiteral("async-picture")
                                                            : QStringLiteral("picture");
    return QStringLiteral("other");
}

bool MediaThumbnailState::needsAsyncThumbnail(const QString& kind)
{
    return kind == QLatin1String("video") || kind == QLatin1String("async-picture");
}

QString MediaThumbnailState::kind() const
{
    return kindOf(path(), extension(), isDirectory());
}

QUrl MediaThumbnailState::fileUrl() const
{
    // Only a local picture gets a file URL; every other kind, async pictures included, gets an
    // empty one.
    return kind() == QLatin1String("picture") ? QUrl::fromLocalFile(path()) : QUrl();
}

void MediaThumbnailState::componentComplete()
{
    _complete = true;
    syncOrLoadThumbnail();
}

void MediaThumbnailState::setItem(const QVariantMap& item)
{
    const QString oldPath = path();
    const QString oldKind = kind();
    _item = item;
    // Same path, same video-ness and picture-ness: nothing to do.
    if (oldPath == path() && oldKind == kind() && _generation > 0)
        return;
    emit itemChanged();
    if (_complete)
        syncOrLoadThumbnail();
}

void MediaThumbnailState::setSize(int size)
{
    if (size == _size)
        return;
    _size = size;
    emit itemChanged();
    if (_complete)
        syncOrLoadThumbnail();
}

void MediaThumbnailState::syncOrLoadThumbnail()
{
    // Bumping the generation makes any result still pending for the previous item or size stale.
    ++_generation;
    const QString k = kind();
    const auto setBytes = [this](const QByteArray& b) {
        // Null bytes replacing null bytes emit nothing, so items without a thumbnail do not
        // re-notify.
        if (b.isNull() && _bytes.isNull())
            return;
        _bytes = b;
        emit bytesChanged();
    };
    if (!needsAsyncThumbnail(k)) {
        setBytes({});
        return;
    }
    const QString p = path();
    if (MediaThumbnailService::hasCachedEntry(p, _size)) {
        // A cached failure leaves the placeholder and asks nothing again.
        setBytes(MediaThumbnailService::getCached(p, _size));
        return;
    }
    // The old thumbnail is cleared first, so it is never shown for the new item while the request
    // runs.
    setBytes({});
    const int g = _generation;
    QFuture<QByteArray> future = MediaThumbnailService::getThumbnail(p, k == QLatin1String("video"), _size);
    auto* watcher = new QFutureWatcher<QByteArray>;
    // The watcher, not this object, is the context, so the callback can run after destruction; the
    // alive flag and the generation guard it. A null result, a failure, leaves the placeholder as
    // it is.
    QObject::connect(watcher, &QFutureWatcher<QByteArray>::finished, watcher, [watcher, alive = _alive, this, g] {
        watcher->deleteLater();
        if (!*alive || g != _generation)
            return;
        const QByteArray b = watcher->result();
        if (!b.isNull()) {
            _bytes = b;
            emit bytesChanged();
        }
    });
    watcher->setFuture(future);
}

MediaStillView::MediaStillView(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void MediaStillView::setBytes(const QByteArray& b)
{
    // A null value is always re-applied, even when it equals the current one.
    if (b == _bytes && !b.isNull())
        return;
    _bytes = b;
    _image = {};
    if (!b.isEmpty()) {
        // The buffer reads the member copy, which lives through the read. A failed decode leaves
        // _image null, and paint then draws nothing.
        QBuffer buffer(&_bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, "jpeg");
        _image = reader.read();
    }
    emit bytesChanged();
    update();
}

void MediaStillView::setRadius(qreal r)
{
    if (qFuzzyCompare(r, _radius))
        return;
    _radius = r;
    emit radiusChanged();
    update();
}

void MediaStillView::paint(QPainter* painter)
{
    if (_image.isNull() || width() <= 0 || height() <= 0)
        return;
    // Crop to fill: the largest centred part of the picture with the box's shape.
    const qreal boxRatio = width() / height();
    const qreal imgRatio = qreal(_image.width()) / _image.height();
    QRectF src(0, 0, _image.width(), _image.height());
    if (imgRatio > boxRatio) {
        const qreal w = _image.height() * boxRatio;
        src = QRectF((_image.width() - w) / 2, 0, w, _image.height());
    } else {
        const qreal h = _image.width() / boxRatio;
        src = QRectF(0, (_image.height() - h) / 2, _image.width(), h);
    }
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    if (_radius > 0) {
        QPainterPath clip;
        clip.addRoundedRect(QRectF(0, 0, width(), height()), _radius, _radius);
        painter->setClipPath(clip);
    }
    painter->drawImage(QRectF(0, 0, width(), height()), _image, src);
}

} // namespace flurbeam
