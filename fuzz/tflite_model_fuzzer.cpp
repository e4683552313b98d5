// Model bytes from anywhere: the loader must refuse them with a reason or
// build a graph that runs, never read outside the buffer.
#include "services/hands/detector/tflite_interpreter.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (size_t(8) << 20))
        return 0;
    // No copy: the fuzzer's buffer is exactly this long, so a read past its end is caught.
    const QByteArray model = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
    QString error;
    auto net = flurbeam::TfliteInterpreter::create(model, 1, &error);
    if (!net) {
        if (error.isEmpty())
            __builtin_trap();
        return 0;
    }
    size_t work = 0;
    for (int i = 0; i < net->inputCount(); ++i) {
        const size_t n = net->inputShape(i).elements();
        std::memset(net->inputData(i), 0, n * sizeof(float));
        work += n;
    }
    // Running tiny graphs covers the run-time paths; large ones only cost time.
    if (work <= 4096) {
        net->invoke(&error);
        for (int i = 0; i < net->outputCount(); ++i) {
            const float* out = net->outputData(i);
            volatile float sink = 0;
            for (size_t k = 0; k < net->outputShape(i).elements(); ++k)
                sink = sink + out[k];
        }
    }
    return 0;
}
