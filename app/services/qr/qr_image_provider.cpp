/*
 * Serves QR images to QML asynchronously, percent-decoding the id into the text and scaling
 * modules to whole pixels that fit the requested size.
 */
#include "services/qr/qr_image_provider.h"

#include "services/qr/qr_image_writer.h"

#include <QUrl>

namespace flurbeam {

QrImageProvider::QrImageProvider()
    : QQuickImageProvider(QQuickImageProvider::Image, QQuickImageProvider::ForceAsynchronousImageLoading)
{
}

QImage QrImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize)
{
    const QString text = QUrl::fromPercentEncoding(id.toUtf8());
    // A first render at one pixel per module gives the full width in modules, quiet zone included.
    QImage image = QrImageWriter::render(text, 1);
    if (image.isNull()) {
        if (size)
            *size = QSize();
        return image;
    }
    // Whole pixels per module, so the modules stay sharp.
    const int want = qMax(requestedSize.width(), requestedSize.height());
    // E.g. a 33-module-wide code asked for 300 px gets 300 / 33 = 9 px modules, 297 px in all;
    // asked for less than 33 it gets 1, with no size 8.
    const int module = want > 0 ? qMax(1, want / image.width()) : 8;
    image = QrImageWriter::render(text, module);
    if (size)
        *size = image.size();
    return image;
}

} // namespace flurbeam
