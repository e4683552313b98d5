#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

namespace flurbeam::testing {

// The TensorFlow Lite C library fetched at set-up, loaded at run time, running
// a model with its own builtin kernels (its bundled XNNPACK delegate is kept
// out, so the two sides share no kernel code). For tests and benchmarks only.
class TfliteOracle {
public:
    // Loads the library from libraryPath; nullptr with *error when it cannot.
    static std::unique_ptr<TfliteOracle> load(const QString& libraryPath, QString* error);
    ~TfliteOracle();

    // Builds an interpreter for the model; false with *error on failure.
    bool open(const QByteArray& model, int threads, QString* error);
    // Whether the interpreter that runs uses builtin kernels only.
    bool usesBuiltinKernels() const { return _builtinOnly; }

    int inputCount() const;
    std::vector<int> inputShape(int index) const;
    bool setInput(int index, const std::vector<float>& data);
    bool invoke();
    int outputCount() const;
    std::vector<int> outputShape(int index) const;
    std::vector<float> output(int index) const;
    QString outputName(int index) const;

    struct Api;

private:
    TfliteOracle() = default;
    void close();

    void* _library = nullptr;
    std::unique_ptr<Api> _api;
    QByteArray _model;
    void* _tfModel = nullptr;
    void* _options = nullptr;
    void* _interpreter = nullptr;
    bool _builtinOnly = false;
};

} // namespace flurbeam::testing
