// Our model runtime against the TensorFlow Lite C library on the two hand models.
#include "services/hands/detector/tflite_interpreter.h"
#include "support/skip.h"
#include "tflite_oracle.h"
#include "tiny_model.h"

#include <QFile>
#include <QTest>

#include <cmath>
#include <cstdio>
#include <random>

using namespace flurbeam;
using flurbeam::testing::TfliteOracle;

namespace {

// Builds a path under FLURBEAM_TEST_ASSETS.
QString assetPath(const QString& name)
{
    return qEnvironmentVariable("FLURBEAM_TEST_ASSETS") + QLatin1Char('/') + name;
}

// Returns an empty array when the file cannot be opened, and matchesOracle then fails its
// non-empty check.
QByteArray readAsset(const QString& name)
{
    QFile f(assetPath(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A hand drawn in the input's own RGB [0, 1] space: a palm ellipse and five
// finger strokes over a shaded background, so activations look like a real frame.
std::vector<float> drawnHand(int height, int width)
{
    // Laid out row by row with three interleaved channels, as indexed below.
    std::vector<float> img(size_t(height) * size_t(width) * 3);
    // The palm centre sits at half the width and 62% of the height.
    const float cx = width * 0.5f, cy = height * 0.62f;
    // Each finger gives a sideways offset and a length factor. The offset also sets the finger's
    // tilt below.
    const float fingers[5][2]
        = { { -0.9f, 0.55f }, { -0.35f, 0.8f }, { 0.0f, 0.85f }, { 0.35f, 0.8f }, { 0.8f, 0.6f } };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The background shades red down the image and blue across it, so no two rows or
            // columns are identical.
            float r = 0.15f + 0.3f * float(y) / float(height), g = 0.25f, b = 0.45f - 0.2f * float(x) / float(width);
            // A point is inside the palm ellipse when this normalised distance is at most 1. The
            // half-axes are 20% of the width and 18% of the height.
            const float dx = (float(x) - cx) / (width * 0.2f), dy = (float(y) - cy) / (height * 0.18f);
            bool skin = dx * dx + dy * dy <= 1.0f;
            for (const auto& f : fingers) {
                // The tilt in radians is the offset times 0.6. For example, -0.9 gives -0.54,
                // leaning the outer left finger outward.
                const float angle = f[0] * 0.6f;
                const float len = f[1] * height * 0.35f;
                // Fingers start 10% of the height above the palm centre, spread sideways by 14% of
                // the width per unit of offset.
                const float bx = cx + f[0] * width * 0.14f, by = cy - height * 0.1f;
                // A unit vector pointing up the image, rotated by the tilt.
                const float ux = std::sin(angle), uy = -std::cos(angle);
                const float px = float(x) - bx, py = float(y) - by;
                // Projects the pixel onto the finger's axis and clamps it to the segment from 0 to
                // len, giving the nearest point on the finger's centre line.
                const float t = std::clamp(px * ux + py * uy, 0.0f, len);
                const float qx = px - t * ux, qy = py - t * uy;
                // A pixel is skin within 4.5% of the width of the centre line; for a width of 200
                // that is 9 pixels.
                skin = skin || qx * qx + qy * qy <= (width * 0.045f) * (width * 0.045f);
            }
            if (skin) {
                r = 0.86f;
                g = 0.64f;
                b = 0.52f;
            }
            float* p = &img[(size_t(y) * size_t(width) + size_t(x)) * 3];
            p[0] = r;
            p[1] = g;
            p[2] = b;
        }
    return img;
}

// A fixed seed gives the same values on each run, so ours and the oracle get identical inputs.
std::vector<float> noise(size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(0.0f, 1.0f);
    std::vector<float> v(n);
    for (float& x : v)
        x = dist(gen);
    return v;
}

} // namespace

class TfliteOracleTest : public QObject {
    Q_OBJECT
private slots:
    // Loads the library once for all rows; each row then reopens the oracle on its own model.
    void initTestCase()
    {
        QString error;
        _oracle = TfliteOracle::load(assetPath(QStringLiteral("oracle/libtensorflowlite_c.so")), &error);
        QVERIFY2(_oracle, qPrintable(error));
    }

    // Each real model runs against noise with seeds 1 to 3, the drawn hand and an all-black input
    // on one thread, plus the hand on four threads. Each tiny model runs against two noise inputs.
    void matchesOracle_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("picture");
        QTest::addColumn<int>("threads");
        for (const char* model : { "hand_landmark_full", "palm_detection_full" }) {
            for (const char* picture : { "noise1", "noise2", "noise3", "hand", "black" })
                QTest::addRow("%s %s", model, picture)
                    << QString::fromLatin1(model) << QString::fromLatin1(picture) << 1;
            QTest::addRow("%s hand 4 threads", model) << QString::fromLatin1(model) << QStringLiteral("hand") << 4;
        }
        for (const char* model : { "tiny_dense", "tiny_conv", "tiny_all_ops" })
            for (const char* picture : { "noise1", "noise2" })
                QTest::addRow("%s %s", model, picture)
                    << QString::fromLatin1(model) << QString::fromLatin1(picture) << 1;
    }

    void matchesOracle()
    {
        QFETCH(QString, model);
        QFETCH(QString, picture);
        QFETCH(int, threads);
        // The tiny models are built in memory, and the names of the real models map to files under
        // models/.
        const QByteArray bytes = model == QLatin1String("tiny_dense")
            ? writeTinyModel(flurbeam::testing::tinyDenseModel())
            : model == QLatin1String("tiny_conv")    ? writeTinyModel(flurbeam::testing::tinyConvModel())
            : model == QLatin1String("tiny_all_ops") ? writeTinyModel(flurbeam::testing::tinyAllOpsModel())
                                                     : readAsset(QStringLiteral("models/%1.tflite").arg(model));
        QVERIFY(!bytes.isEmpty());

        QString error;
        auto ours = TfliteInterpreter::create(bytes, threads, &error);
        QVERIFY2(ours, qPrintable(error));
        // The oracle always runs on one thread, so the threads column varies only our runtime.
        QVERIFY2(_oracle->open(bytes, 1, &error), qPrintable(error));
        QVERIFY(_oracle->usesBuiltinKernels());

        QCOMPARE(ours->inputCount(), 1);
        QCOMPARE(_oracle->inputCount(), 1);
        const std::vector<int> dims = ours->inputShape(0).dims;
        QCOMPARE(dims, _oracle->inputShape(0));
        const size_t n = ours->inputShape(0).elements();
        std::vector<float> input;
        // The drawn hand is used only for a four-dimensional input with three channels; any other
        // shape gets noise. Noise is seeded with the last digit of the picture name, so noise2
        // uses seed 2.
        if (picture == QLatin1String("hand") && dims.size() == 4 && dims[3] == 3)
            input = drawnHand(dims[1], dims[2]);
        else if (picture == QLatin1String("black"))
            input.assign(n, 0.0f);
        else
            input = noise(n, unsigned(picture.back().digitValue()));
        // Signed values too, where the model is not an image model.
        if (model.startsWith(QLatin1String("tiny")))
            for (float& v : input)
                v = v * 4.0f - 2.0f;
        QCOMPARE(input.size(), n);
        std::copy(input.begin(), input.end(), ours->inputData(0));
        // Fails if the oracle's input is not float32 or its byte size differs from n floats.
        QVERIFY(_oracle->setInput(0, input));

        // Twice: the second run must not depend on what the first left behind.
        for (int round = 0; round < 2; ++round) {
            QVERIFY2(ours->invoke(&error), qPrintable(error));
            QVERIFY(_oracle->invoke());
            QCOMPARE(ours->outputCount(), _oracle->outputCount());
            for (int o = 0; o < ours->outputCount(); ++o) {
                QCOMPARE(ours->outputName(o), _oracle->outputName(o));
                QCOMPARE(ours->outputShape(o).dims, _oracle->outputShape(o));
                const std::vector<float> want = _oracle->output(o);
                QCOMPARE(want.size(), ours->outputShape(o).elements());
                const float* got = ours->outputData(o);
                // scale starts at 1, so outputs that never exceed 1 in size are judged against an
                // absolute bound.
                float scale = 1.0f, worst = 0.0f;
                size_t worstAt = 0;
                for (float w : want)
                    scale = std::max(scale, std::fabs(w));
                for (size_t i = 0; i < want.size(); ++i) {
                    QVERIFY(std::isfinite(got[i]));
                    const float d = std::fabs(got[i] - want[i]);
                    if (d > worst) {
                        worst = d;
                        worstAt = i;
                    }
                }
                // Same weights, different summation order: agreement to a few
                // parts in ten thousand of the output's range.
                if (round == 0)
                    std::printf("  %s: max |diff| %.3g at %zu (ours %.6g, oracle %.6g), range %.4g\n",
                        qPrintable(ours->outputName(o)), double(worst), worstAt, double(got[worstAt]),
                        double(want[worstAt]), double(scale));
                // The tolerance is 5e-4 times scale. Outputs reaching 200 may differ by 0.1, and
                // outputs under 1 by at most 5e-4.
                QVERIFY2(worst <= 5e-4f * scale,
                    qPrintable(QStringLiteral("%1[%2]: ours %3, oracle %4")
                                   .arg(ours->outputName(o))
                                   .arg(worstAt)
                                   .arg(double(got[worstAt]))
                                   .arg(double(want[worstAt]))));
            }
        }
    }

private:
    std::unique_ptr<TfliteOracle> _oracle;
};

int main(int argc, char** argv)
{
    // Checks for each required asset before any case runs. The first one missing skips the whole
    // run and is named in the reason.
    for (const char* need :
        { "models/hand_landmark_full.tflite", "models/palm_detection_full.tflite", "oracle/libtensorflowlite_c.so" })
        if (!QFile::exists(assetPath(QString::fromLatin1(need)))) {
            return flurbeam::test::skipTest(
                QString::fromLatin1(need) + QStringLiteral(" not fetched (run scripts/setup.sh)"));
        }
    TfliteOracleTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tflite_oracle_test.moc"
