// The radar's rings as the scene graph draws them (its own triangles under
// OpenGL, a picture under the software renderer) look as the same strokes
// painted with QPainter, which is how the radar was drawn before.
#include "widgets/kit_painters.h"

#include "support/xvfb.h"

#include <QApplication>
#include <QPainter>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTest>

using flurbeam::SketchRadarPainter;

class TestRadarRender : public QObject {
    Q_OBJECT
private slots:
    void drawnAsPainted_data();
    void drawnAsPainted();
};

// The scene graph's backend is chosen once a process: the software rows run
// in a second test started with QT_QUICK_BACKEND=software.
namespace {
bool softwareBackend()
{
    return qEnvironmentVariable("QT_QUICK_BACKEND") == QLatin1String("software");
}
} // namespace

void TestRadarRender::drawnAsPainted_data()
{
    QTest::addColumn<qreal>("progress");
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("dark");
    QTest::newRow("rings leaving the core") << 0.0 << 200 << false;
    QTest::newRow("rings spread out") << 0.3 << 200 << false;
    QTest::newRow("dark paper") << 0.77 << 200 << true;
    if (!softwareBackend())
        QTest::newRow("smaller radar") << 0.5 << 150 << false;
}

void TestRadarRender::drawnAsPainted()
{
    QFETCH(qreal, progress);
    QFETCH(int, size);
    QFETCH(bool, dark);
    const bool software = softwareBackend();
    const QColor paper = dark ? QColor(0x1C, 0x20, 0x29) : QColor(0xFB, 0xF8, 0xF1);
    const QColor ink = dark ? QColor(0xEA, 0xE3, 0xD5) : QColor(0x1A, 0x19, 0x17);
    if (!software)
        QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QQuickWindow window;
    window.setColor(paper);
    window.resize(size + 20, size + 20);
    auto* radar = new SketchRadarPainter(window.contentItem());
    radar->setPosition(QPointF(10, 10));
    radar->setSize(QSizeF(size, size));
    radar->setProgress(progress);
    radar->setInk(ink);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QImage shot = window.grabWindow().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(window.rendererInterface()->graphicsApi() == QSGRendererInterface::Software, software);
    QCOMPARE(shot.size(), window.size());

    QImage painted(window.size(), QImage::Format_RGB32);
    painted.fill(paper);
    QPainter p(&painted);
    p.translate(10, 10);
    SketchRadarPainter::paintStrokes(&p, SketchRadarPainter::strokes(size, progress, ink));
    p.end();

    // Antialiased edges may differ a little; a ring too thin, too faint, in
    // the wrong place or left out does not.
    const auto apart = [](QRgb a, QRgb b) {
        return std::max(
            { std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b)) });
    };
    int drawn = 0, far = 0, stray = 0;
    qint64 total = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QRgb want = painted.pixel(x, y), got = shot.pixel(x, y);
            const int d = apart(want, got);
            if (apart(want, paper.rgb()) > 8) {
                ++drawn;
                total += d;
                far += d > 40;
            } else if (d > 24) {
                ++stray;
            }
        }
    const double mean = drawn ? double(total) / drawn : 0;
    const QString figures = QStringLiteral("%1 pixels drawn, mean difference %2, %3 far off, %4 drawn where nothing is")
                                .arg(drawn)
                                .arg(mean, 0, 'f', 2)
                                .arg(far)
                                .arg(stray);
    qInfo("%s", qPrintable(figures));
    QVERIFY2(drawn > 2000, qPrintable(figures));
    QVERIFY2(mean < 6, qPrintable(figures));
    QVERIFY2(far <= drawn / 100, qPrintable(figures));
    QVERIFY2(stray <= drawn / 100, qPrintable(figures));
}

FLURBEAM_XVFB_TEST_MAIN(TestRadarRender)
#include "test_radar_render.moc"
