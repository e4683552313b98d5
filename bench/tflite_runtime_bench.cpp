// Milliseconds per inference of the two hand models: our runtime with one
// thread, with the detector's default (half the cores, at most 4) and with one
// per core, and the TensorFlow Lite C library on its builtin kernels beside it.
//   tflite_runtime_bench [assets folder] [runs]
#include "services/hands/detector/tflite_interpreter.h"
#include "tflite_oracle.h"

#include "bench_timing.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>

using namespace flurbeam;

namespace {

// Fixed-width columns keep the rows for each model and runtime lined up.
void print(const char* model, const char* runtime, int threads, const Timing& t)
{
    std::printf("%-22s %-28s threads %2d   median %7.2f ms   mean %7.2f ms   best %7.2f ms\n", model, runtime, threads,
        t.median, t.mean, t.best);
}

} // namespace

int main(int argc, char** argv)
{
    const QString assets = argc > 1
        ? QString::fromLocal8Bit(argv[1])
        : qEnvironmentVariable("FLURBEAM_TEST_ASSETS", QStringLiteral(FLURBEAM_BENCH_ASSETS));
    // Defaults to 50 runs. A bad or non-positive argument gives 1.
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 50;
    const int cores = QThread::idealThreadCount();
    // The thread counts are 1, then half the cores clamped to 1..4, then all cores, with repeats
    // dropped and the order kept. For example, 8 cores give {1, 4, 8}, 2 cores give {1, 2} and 1
    // core gives {1}.
    std::vector<int> threadCounts { 1 };
    for (int n : { std::clamp(cores / 2, 1, 4), cores })
        if (std::find(threadCounts.begin(), threadCounts.end(), n) == threadCounts.end())
            threadCounts.push_back(n);
    std::printf("model runtime benchmark: %d runs after 5 warm-up runs, %d cores\n", runs, cores);

    QString error;
    // When the library cannot be loaded the bench still runs, printing only rows for our runtime.
    auto oracle = testing::TfliteOracle::load(assets + QStringLiteral("/oracle/libtensorflowlite_c.so"), &error);
    if (!oracle)
        std::printf("oracle not available: %s\n", qPrintable(error));

    for (const char* name : { "palm_detection_full", "hand_landmark_full" }) {
        QFile f(assets + QStringLiteral("/models/%1.tflite").arg(QLatin1String(name)));
        if (!f.open(QIODevice::ReadOnly)) {
            std::printf("%s: not found in %s\n", name, qPrintable(assets));
            return 1;
        }
        const QByteArray bytes = f.readAll();
        // The input is made once per model from the first interpreter's input shape, with a fixed
        // seed of 7. Every thread count and the oracle then see the same values.
        std::vector<float> input;
        for (int threads : threadCounts) {
            auto net = TfliteInterpreter::create(bytes, threads, &error);
            if (!net) {
                std::printf("%s: %s\n", name, qPrintable(error));
                return 1;
            }
            if (input.empty()) {
                std::mt19937 gen(7);
                std::uniform_real_distribution<float> dist(0.0f, 1.0f);
                input.resize(net->inputShape(0).elements());
                for (float& v : input)
                    v = dist(gen);
            }
            // The values are copied into every new interpreter, because each thread count builds
            // its own.
            std::copy(input.begin(), input.end(), net->inputData(0));
            print(name, "ours (XNNPACK)", threads, measure([&] { return net->invoke(nullptr); }, runs));
        }
        if (!oracle)
            continue;
        for (int threads : threadCounts) {
            // A failed oracle open skips that model's remaining thread counts but not the next
            // model.
            if (!oracle->open(bytes, threads, &error)) {
                std::printf("%s: oracle: %s\n", name, qPrintable(error));
                break;
            }
            oracle->setInput(0, input);
            print(name, "TFLite 2.9 builtin kernels", threads, measure([&] { return oracle->invoke(); }, runs));
        }
    }
    return 0;
}
