#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <memory>
#include <vector>

namespace flurbeam {

struct TensorShape {
    std::vector<int> dims;
    size_t elements() const
    {
        size_t n = 1;
        for (int d : dims)
            n *= size_t(d > 0 ? d : 0);
        return dims.empty() ? 0 : n;
    }
};

// Runs one .tflite model (float32 inputs and outputs) on the CPU. Built once
// from the model bytes; invoke() may be called repeatedly from one thread.
// The model bytes are outside input: create() fails cleanly on anything it
// cannot read or run, with the reason in *error. threads: 1 runs on the
// calling thread, more uses a pool of that many, 0 or less one per core.
class TfliteInterpreter {
public:
    static std::unique_ptr<TfliteInterpreter> create(const QByteArray& model, int threads, QString* error);
    virtual ~TfliteInterpreter() = default;

    virtual int inputCount() const = 0;
    virtual TensorShape inputShape(int index) const = 0;
    virtual float* inputData(int index) = 0;

    virtual bool invoke(QString* error) = 0;

    virtual int outputCount() const = 0;
    virtual TensorShape outputShape(int index) const = 0;
    virtual const float* outputData(int index) const = 0;
    virtual QString outputName(int index) const = 0;
};

} // namespace flurbeam
