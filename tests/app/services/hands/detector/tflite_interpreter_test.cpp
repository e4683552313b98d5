// The model runtime on small hand-written models: results, and clean refusal
// of files it cannot read or run.
#include "services/hands/detector/tflite_interpreter.h"
#include "support/skip.h"
#include "tiny_model.h"

#include <QFile>
#include <QTest>

#include <cmath>

using namespace flurbeam;
using namespace flurbeam::testing;

namespace {

// Reads a file from the models folder under FLURBEAM_TEST_ASSETS. It returns an empty array when
// the file cannot be opened, and main reads that as not fetched.
QByteArray realModel(const char* name)
{
    QFile f(qEnvironmentVariable("FLURBEAM_TEST_ASSETS") + QStringLiteral("/models/") + QLatin1String(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TfliteInterpreterTest : public QObject {
    Q_OBJECT
private slots:
    // Runs the tiny dense model on two inputs and rebuilds its result by hand. The steps are a
    // fully connected layer with w and bias, a sigmoid of that, and a four-value concatenation of
    // both. Output 0 is that concatenation plus the input through a ReLU, and output 1 is the
    // sigmoid. The check only holds while w and bias match the weights that tinyDenseModel stores.
    void runsDenseGraphAcrossConcatenation()
    {
        QString error;
        auto net = TfliteInterpreter::create(writeTinyModel(tinyDenseModel()), 1, &error);
        QVERIFY2(net, qPrintable(error));
        QCOMPARE(net->inputCount(), 1);
        QCOMPARE(net->inputShape(0).dims, (std::vector<int> { 1, 4 }));
        QCOMPARE(net->outputCount(), 2);
        QCOMPARE(net->outputName(0), QStringLiteral("sum"));
        QCOMPARE(net->outputShape(1).dims, (std::vector<int> { 1, 2 }));
        // Input and output indices past the end return null instead of a pointer.
        QVERIFY(!net->inputData(1));
        QVERIFY(!net->outputData(2));

        const float w[2][4] = { { 0.5f, -1.25f, 2.0f, 0.0f }, { 1.0f, 1.0f, -0.5f, 0.25f } };
        const float bias[2] = { 0.25f, -1.0f };
        // For x = {1,2,3,4}: fc = {0.25+0.5-2.5+6, -1+1+2-1.5+1} = {4.25, 1.5} and sig ≈ {0.986,
        // 0.818}, so output 0 ≈ {5.25, 3.5, 3.986, 4.818}.
        for (const auto& x : { std::vector<float> { 1, 2, 3, 4 }, std::vector<float> { -3, 0.5f, -1, 8 } }) {
            std::copy(x.begin(), x.end(), net->inputData(0));
            QVERIFY2(net->invoke(&error), qPrintable(error));
            float fc[2], sig[2];
            for (int r = 0; r < 2; ++r) {
                fc[r] = bias[r];
                for (int c = 0; c < 4; ++c)
                    fc[r] += w[r][c] * x[size_t(c)];
                sig[r] = 1.0f / (1.0f + std::exp(-fc[r]));
            }
            const float cat[4] = { fc[0], fc[1], sig[0], sig[1] };
            for (int i = 0; i < 4; ++i)
                QVERIFY(std::fabs(net->outputData(0)[i] - std::max(0.0f, cat[i] + x[size_t(i)])) < 1e-5f);
            for (int i = 0; i < 2; ++i)
                QVERIFY(std::fabs(net->outputData(1)[i] - sig[i]) < 1e-5f);
        }
    }

    // Makes the concatenation the only graph output, so the final ADD feeds nothing. Invoke must
    // still succeed, and output 0 is then the concatenation itself, whose first two values are fc.
    void skipsOperatorsNobodyReads()
    {
        TinyModel model = tinyDenseModel();
        model.outputs = { 6 }; // the concatenation; the ADD after it is dead
        QString error;
        auto net = TfliteInterpreter::create(writeTinyModel(model), 1, &error);
        QVERIFY2(net, qPrintable(error));
        std::fill_n(net->inputData(0), 4, 1.0f);
        QVERIFY2(net->invoke(&error), qPrintable(error));
        // fc = W * [1,1,1,1] + bias = [1.25 + 0.25, 1.75 - 1]
        QVERIFY(std::fabs(net->outputData(0)[0] - 1.5f) < 1e-5f);
        QVERIFY(std::fabs(net->outputData(0)[1] - 0.75f) < 1e-5f);
    }

    // Fills a 5x5 two-channel input and runs the tiny convolution. It compares each of the 3x3x3
    // outputs with a direct loop that uses the model's own weights, a bias per output channel, and
    // a clamp to [0, 6].
    void convolutionPadsLikeTensorflow()
    {
        const TinyModel model = tinyConvModel();
        QString error;
        auto net = TfliteInterpreter::create(writeTinyModel(model), 1, &error);
        QVERIFY2(net, qPrintable(error));
        float* in = net->inputData(0);
        for (int i = 0; i < 50; ++i)
            in[i] = float((i * 37) % 11) * 0.25f - 1.0f;
        QVERIFY2(net->invoke(&error), qPrintable(error));
        std::vector<float> weights(54);
        // Reads tensor 1's raw bytes as 54 floats (3*3*3*2). They are indexed below in output
        // channel, ky, kx, input channel order.
        std::memcpy(weights.data(), model.tensors[1].data.data(), weights.size() * sizeof(float));
        const float bias[3] = { 0.5f, -0.5f, 1.0f };
        // SAME with stride 2 on 5 pixels pads one row and column on each side.
        for (int oy = 0; oy < 3; ++oy)
            for (int ox = 0; ox < 3; ++ox)
                for (int oc = 0; oc < 3; ++oc) {
                    float acc = bias[oc];
                    for (int ky = 0; ky < 3; ++ky)
                        for (int kx = 0; kx < 3; ++kx)
                            for (int ic = 0; ic < 2; ++ic) {
                                // Output row 0 reads input rows -1 to 1, and output row 2 reads
                                // rows 3 to 5. Taps outside 0 to 4 are skipped, which is the same
                                // as padding with zeros.
                                const int y = oy * 2 + ky - 1, x = ox * 2 + kx - 1;
                                if (y < 0 || y >= 5 || x < 0 || x >= 5)
                                    continue;
                                acc += in[(y * 5 + x) * 2 + ic] * weights[size_t(((oc * 3 + ky) * 3 + kx) * 2 + ic)];
                            }
                    // Each output is clamped to [0, 6], so the check expects that clamp on the
                    // convolution's result.
                    const float want = std::clamp(acc, 0.0f, 6.0f);
                    QVERIFY2(std::fabs(net->outputData(0)[(oy * 3 + ox) * 3 + oc] - want) < 1e-5f,
                        qPrintable(QStringLiteral("at %1,%2,%3").arg(oy).arg(ox).arg(oc)));
                }
    }

    // Each row holds model bytes that create must refuse, and a fragment its error message must
    // contain. Most rows change a single field of the tiny dense model through variant, so each
    // one trips a single check.
    void rejectsWhatItCannotRun_data()
    {
        QTest::addColumn<QByteArray>("model");
        QTest::addColumn<QString>("reason");

        QTest::newRow("empty") << QByteArray() << "too small";
        QTest::newRow("text") << QByteArray("not a model at all") << "TFL3";
        QByteArray badRoot = writeTinyModel(tinyDenseModel());
        // Overwrites the first two bytes, which hold the low part of the flatbuffer root offset.
        // The offset then points well past the end of the small buffer.
        badRoot[0] = char(0xf0);
        badRoot[1] = char(0xff);
        QTest::newRow("root offset outside") << badRoot << "root";

        // Builds a fresh tiny dense model, applies one edit, and serialises it, so no row sees
        // another row's edits.
        auto variant = [](auto edit) {
            TinyModel m = tinyDenseModel();
            edit(m);
            return writeTinyModel(m);
        };
        QTest::newRow("old schema") << variant([](TinyModel& m) { m.version = 2; }) << "schema version";
        // Gives op 2 an operator code the runtime does not run, and the message must name that
        // operator.
        QTest::newRow("unsupported operator") << variant([](TinyModel& m) { m.ops[2].builtin = 18; }) << "MUL";
        QTest::newRow("custom operator") << variant([](TinyModel& m) {
            m.ops[2].builtin = 32;
            m.ops[2].custom = "Landmarks2TransformMatrix";
        }) << "Landmarks2TransformMatrix";
        QTest::newRow("tensor index past the end")
            << variant([](TinyModel& m) { m.ops[1].inputs[0] = 99; }) << "refers to tensor 99";
        QTest::newRow("negative graph output") << variant([](TinyModel& m) { m.outputs[0] = -1; }) << "graph output";
        // After the swap, one operator reads a tensor that the other writes later. Operators must
        // appear in an order where every input is computed before it is used.
        QTest::newRow("input used before computed")
            << variant([](TinyModel& m) { std::swap(m.ops[1], m.ops[2]); }) << "before it is computed";
        QTest::newRow("weights shorter than shape")
            << variant([](TinyModel& m) { m.tensors[1].data.resize(10); }) << "holds 10 bytes";
        // Declares tensor 4 with a shape that differs from what its producer yields, and the error
        // must mention the output shape.
        QTest::newRow("output shape disagrees") << variant([](TinyModel& m) {
            m.tensors[4].shape = { 1, 3 };
        }) << "output shape";
        QTest::newRow("dequantize of int8") << variant([](TinyModel& m) {
            m.tensors[1].type = 9;
            m.tensors[1].quantized = true;
            m.tensors[1].data.resize(8);
        }) << "float16";
        // Makes op 2 write tensor 4, which is already written elsewhere. Each tensor may have only
        // one producer.
        QTest::newRow("written twice") << variant([](TinyModel& m) { m.ops[2].outputs = { 4 }; }) << "written twice";
        QTest::newRow("broadcast mismatch") << variant([](TinyModel& m) {
            m.ops[4].inputs = { 6, 5 };
        }) << "do not broadcast";
        QTest::newRow("concat of unequal shapes") << variant([](TinyModel& m) {
            m.ops[3].inputs = { 4, 0 };
            m.ops[3].ints = { { 0, 0 } };
        }) << "differ";
        QTest::newRow("unknown fused activation") << variant([](TinyModel& m) {
            m.ops[4].bytes = { { 0, 4 } };
        }) << "activation 4";
        // A 2^20 by 2^20 tensor (2^40 elements) must be refused while shapes are checked, not
        // allocated.
        QTest::newRow("huge tensor") << variant([](TinyModel& m) {
            m.tensors[0].shape = { 1 << 20, 1 << 20 };
        }) << "shape";
        // Dropping the last operator leaves a graph output with no producer.
        QTest::newRow("output never computed") << variant([](TinyModel& m) { m.ops.pop_back(); }) << "never computed";

        QTest::newRow("dequantize without input")
            << variant([](TinyModel& m) { m.ops[0].inputs = { -1 }; }) << "input missing";
        // The all-ops model supplies the reshape and pad operators that the tiny dense model
        // lacks.
        TinyModel reshape = tinyAllOpsModel();
        reshape.ops[7].inputs[1] = 2; // a computed tensor as the new shape
        QTest::newRow("reshape to a computed shape") << writeTinyModel(reshape) << "run time";
        TinyModel pad = tinyAllOpsModel();
        // A pad whose paddings input is -1, meaning absent, must be refused with the parameter
        // named as missing.
        pad.ops[0].inputs[1] = -1;
        QTest::newRow("pad without paddings") << writeTinyModel(pad) << "parameter tensor missing";

        TinyModel conv = tinyConvModel();
        // Replaces the convolution's integer parameters with the zero stride named by the row, and
        // create must refuse it.
        conv.ops[0].ints = { { 1, 0 }, { 2, 2 } };
        QTest::newRow("zero stride") << writeTinyModel(conv) << "stride";
        conv = tinyConvModel();
        // A 3x3x3x1 filter has one input channel against the two-channel input. The data is
        // resized to 27 floats to match that shape, so only the depth check fails.
        conv.tensors[1].shape = { 3, 3, 3, 1 };
        conv.tensors[1].data.resize(27 * 4);
        QTest::newRow("filter depth differs from input") << writeTinyModel(conv) << "does not fit";
    }

    void rejectsWhatItCannotRun()
    {
        QFETCH(QByteArray, model);
        QFETCH(QString, reason);
        QString error;
        // Every refusal must return null and leave a non-empty message containing the row's
        // reason.
        QVERIFY(!TfliteInterpreter::create(model, 1, &error));
        QVERIFY(!error.isEmpty());
        QVERIFY2(error.contains(reason), qPrintable(error));
    }

    // Cuts the real landmark model at six lengths, down to one byte short, and each prefix must be
    // refused with a message. It then flips bytes at every seventh position in the first 4096, and
    // each damaged copy must either build an interpreter or give a reason.
    void truncatedAndDamagedModelsFailCleanly()
    {
        const QByteArray landmark = realModel("hand_landmark_full.tflite");
        QVERIFY(!landmark.isEmpty()); // main() skips this case when set-up did not fetch it
        QString error;
        for (int cut : { 4, 64, 1000, 100000, int(landmark.size()) / 2, int(landmark.size()) - 1 }) {
            // Cleared on each pass, so a message left by an earlier cut cannot satisfy the check.
            error.clear();
            QVERIFY(!TfliteInterpreter::create(landmark.left(cut), 1, &error));
            QVERIFY(!error.isEmpty());
        }
        // Flipped bytes in the tables at the head of the file: each either
        // fails with a reason or still runs.
        for (int pos = 0; pos < 4096; pos += 7) {
            QByteArray damaged = landmark;
            // XOR with 0x5a flips four bits of the byte, so every damaged copy differs from the
            // real file.
            damaged[pos] = char(damaged[pos] ^ 0x5a);
            error.clear();
            auto net = TfliteInterpreter::create(damaged, 1, &error);
            QVERIFY(net || !error.isEmpty());
        }
    }
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    TfliteInterpreterTest test;
    // Without the real model, only truncatedAndDamagedModelsFailCleanly needs skipping, so it is
    // handed to qExecSkipping with the reason and the tiny-model cases still run.
    if (realModel("hand_landmark_full.tflite").isEmpty())
        return flurbeam::test::qExecSkipping(&test, argc, argv, { "truncatedAndDamagedModelsFailCleanly" },
            "the hand model is not fetched (run scripts/setup.sh)");
    return QTest::qExec(&test, argc, argv);
}
#include "tflite_interpreter_test.moc"
