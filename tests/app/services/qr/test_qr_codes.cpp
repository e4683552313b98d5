// The project's QR writer and the decoder read each other: texts survive the
// round trip, several codes in one picture are all read, and what cannot be
// a QR code is refused.
#include "services/qr/picture_frame_source.h"
#include "services/qr/qr_decoder.h"
#include "services/qr/qr_image_provider.h"
#include "services/qr/qr_image_writer.h"
#include "services/qr/qr_scanner.h"

#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using flurbeam::QrDecoder;
using flurbeam::QrImageWriter;

class TestQrCodes : public QObject {
    Q_OBJECT
private slots:
    void roundTrip_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("pairing link") << QStringLiteral("flurbeam://192.168.1.20:53318?name=Studio%20PC&id=abc123");
        QTest::newRow("non-ASCII") << QStringLiteral("Lina’s Pixel — ünïcödé ✓ مرحبا");
        QTest::newRow("one character") << QStringLiteral("x");
    }
    void roundTrip()
    {
        QFETCH(QString, text);
        const QImage image = QrImageWriter::render(text, 6);
        QVERIFY(!image.isNull());
        QCOMPARE(image.width(), image.height());
        QCOMPARE(QrDecoder::decode(image), QStringList { text });
        // Scaled down and set in a larger grey picture, as a camera would see it.
        QImage scene(640, 480, QImage::Format_RGB32);
        scene.fill(QColor(90, 100, 110));
        QPainter p(&scene);
        p.drawImage(QRect(200, 120, 240, 240), image);
        p.end();
        QCOMPARE(QrDecoder::decode(scene), QStringList { text });
    }

    void severalCodesInOnePicture()
    {
        QImage scene(900, 420, QImage::Format_RGB32);
        scene.fill(Qt::white);
        QPainter p(&scene);
        p.drawImage(QPoint(20, 40), QrImageWriter::render(QStringLiteral("left"), 8));
        p.drawImage(QPoint(500, 40), QrImageWriter::render(QStringLiteral("right"), 8));
        p.end();
        QStringList codes = QrDecoder::decode(scene);
        QCOMPARE(codes.size(), 2);
        codes.sort();
        QCOMPARE(codes, (QStringList { "left", "right" }));
    }

    void imageProviderDrawsTheText()
    {
        flurbeam::QrImageProvider provider;
        QSize size;
        const QImage image
            = provider.requestImage(QStringLiteral("flurbeam%3A%2F%2F10.0.0.2%3A53318"), &size, QSize(300, 300));
        QCOMPARE(size, image.size());
        QVERIFY(image.width() <= 300 && image.width() > 150);
        QCOMPARE(QrDecoder::decode(image), QStringList { "flurbeam://10.0.0.2:53318" });
    }

    void nothingToRead()
    {
        QImage blank(320, 240, QImage::Format_RGB32);
        blank.fill(Qt::white);
        QVERIFY(QrDecoder::decode(blank).isEmpty());
        QVERIFY(QrDecoder::decode(QImage()).isEmpty());
        // More than a QR code holds.
        QVERIFY(QrImageWriter::render(QString(8000, QLatin1Char('a'))).isNull());
    }

    // The stand-in for a camera: a picture that appears after the scanner
    // opened is read; until then the source says why there is no picture.
    void pictureFileFeedsTheScanner()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("code.png"));
        flurbeam::PictureFrameSource source(path);
        flurbeam::QrScanner scanner;
        scanner.setSource(&source);
        QSignalSpy detected(&scanner, &flurbeam::QrScanner::detected);
        source.start();
        QVERIFY(source.isActive());
        QVERIFY(source.errorText().contains(path));
        QVERIFY(QrImageWriter::render(QStringLiteral("flurbeam://10.77.0.2:53318"), 6).save(path));
        QVERIFY(detected.wait(10000));
        QCOMPARE(detected.first().first().toStringList(), QStringList { "flurbeam://10.77.0.2:53318" });
        QVERIFY(source.errorText().isEmpty());
        source.stop();
        QVERIFY(!source.isActive());
    }
};

QTEST_MAIN(TestQrCodes)
#include "test_qr_codes.moc"
