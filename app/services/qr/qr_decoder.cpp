/*
 * Finds up to eight QR codes in an image with ZXing, working on an 8-bit grey copy and returning
 * the texts of the valid results.
 */
#include "services/qr/qr_decoder.h"

#include <ZXing/ReadBarcode.h>

namespace flurbeam {

QStringList QrDecoder::decode(const QImage& image)
{
    if (image.isNull())
        return {};
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    // bytesPerLine is passed as the row stride because QImage rows may be padded beyond the width;
    // grey outlives the view.
    const ZXing::ImageView view(
        grey.constBits(), grey.width(), grey.height(), ZXing::ImageFormat::Lum, int(grey.bytesPerLine()));
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setTryHarder(true);
    hints.setMaxNumberOfSymbols(8);
    QStringList texts;
    for (const ZXing::Result& r : ZXing::ReadBarcodes(view, hints))
        if (r.isValid())
            texts << QString::fromStdString(r.text());
    return texts;
}

} // namespace flurbeam
