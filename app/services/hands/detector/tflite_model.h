#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace flurbeam::tflite {

// Values of the .tflite format that the loader reads.
enum TensorType : int { kFloat32 = 0, kFloat16 = 1, kInt32 = 2, kUint8 = 3, kInt64 = 4, kInt8 = 9 };

enum BuiltinOperator : int {
    kAdd = 0,
    kConcatenation = 2,
    kConv2d = 3,
    kDepthwiseConv2d = 4,
    kDequantize = 6,
    kFullyConnected = 9,
    kLogistic = 14,
    kMaxPool2d = 17,
    kReshape = 22,
    kResizeBilinear = 23,
    kCustom = 32,
    kPad = 34,
    kMean = 40,
    kPrelu = 54,
};

enum Padding : int { kPaddingSame = 0, kPaddingValid = 1 };
enum Activation : int { kActNone = 0, kActRelu = 1, kActReluN1To1 = 2, kActRelu6 = 3 };

struct Tensor {
    std::vector<int> shape;
    int type = kFloat32;
    // Constant contents inside the model bytes, or null for a computed tensor.
    const uint8_t* data = nullptr;
    size_t size = 0;
    bool quantized = false;
    std::string name;
};

// The builtin options of the operators we read, flattened; each operator
// fills the fields its options table has.
struct OperatorOptions {
    int padding = kPaddingSame;
    int strideW = 1, strideH = 1;
    int dilationW = 1, dilationH = 1;
    int filterW = 0, filterH = 0;
    int depthMultiplier = 0;
    int activation = kActNone;
    int axis = 0;
    bool keepDims = false;
    bool keepNumDims = false;
    int weightsFormat = 0;
    bool alignCorners = false;
    bool halfPixelCenters = false;
};

struct Operator {
    int builtin = -1;
    int version = 1;
    std::string customName;
    std::vector<int> inputs; // -1 marks an absent optional input
    std::vector<int> outputs;
    int optionsType = 0;
    OperatorOptions options;
};

// One parsed model: its first subgraph, with every index checked against the
// tensor list. Tensor data points into the bytes given to parse(), which must
// outlive the model.
struct Model {
    std::vector<Tensor> tensors;
    std::vector<Operator> operators;
    std::vector<int> inputs;
    std::vector<int> outputs;

    static std::optional<Model> parse(const QByteArray& bytes, QString* error);
};

QString builtinName(int builtin);

} // namespace flurbeam::tflite
