/*
 * Encodes text as a QR code with libqrencode and paints it into a grey image, one byte per pixel.
 */
#include "services/qr/qr_image_writer.h"

#include "services/support/log_line.h"

#include <qrencode.h>

#include <memory>

namespace flurbeam {

QImage QrImageWriter::render(const QString& text, int moduleSize, int quietModules)
{
    const QByteArray utf8 = text.toUtf8();
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(int(utf8.size()), reinterpret_cast<const unsigned char*>(utf8.constData()), 0, QR_ECLEVEL_M),
        &QRcode_free);
    if (!code) {
        logLine(QStringLiteral("[QrImageWriter] encode: the text does not fit in a QR code"));
        return {};
    }
    moduleSize = qMax(1, moduleSize);
    quietModules = qMax(0, quietModules);
    const int modules = code->width;
    // E.g. a 21-module code, 4 quiet modules a side and 8 px modules gives (21 + 8) * 8 = 232 px.
    const int side = (modules + 2 * quietModules) * moduleSize;
    QImage image(side, side, QImage::Format_Grayscale8);
    image.fill(255);
    for (int y = 0; y < modules; ++y) {
        for (int x = 0; x < modules; ++x) {
            // Bit 0 of each module byte marks a dark module; light ones stay white from the fill.
            if (!(code->data[y * modules + x] & 1))
                continue;
            const int px = (x + quietModules) * moduleSize;
            const int py = (y + quietModules) * moduleSize;
            for (int dy = 0; dy < moduleSize; ++dy)
                memset(image.scanLine(py + dy) + px, 0, size_t(moduleSize));
        }
    }
    return image;
}

} // namespace flurbeam
