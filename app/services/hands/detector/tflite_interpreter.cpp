// TfliteInterpreter on XNNPACK: the parsed model is checked operator by
// operator (types, shapes recomputed from the inputs, constant weights), then
// each run of supported operators becomes one XNNPACK subgraph. Float16
// weights are widened once at load; CONCATENATION, which this XNNPACK release
// lacks, is done here between subgraphs.
#include "tflite_interpreter.h"

#include "tflite_model.h"

#include <QStringList>

#include <pthreadpool.h>
#include <xnnpack.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <set>

namespace flurbeam {

namespace {

using tflite::Model;
using tflite::Operator;
using tflite::Tensor;

// Keeps a hostile model from asking for more working memory than any real
// detector needs.
constexpr size_t kMaxWorkingBytes = size_t(512) << 20;
// Upper bound that the extent check applies to kernel, stride and dilation. It keeps the 64-bit
// effective-window arithmetic and the values passed to XNNPACK small.
constexpr int kMaxKernel = 1 << 12;
// Upper bound for each pad amount and for each dimension of a resize output.
constexpr int kMaxResize = 1 << 14;
// Largest pthreadpool that build will ask for.
constexpr int kMaxThreads = 64;

// Widens an IEEE half to a float by rebuilding the bit pattern: the exponent is rebiased by 127 -
// 15 = 112 and the 10-bit mantissa moves up 13 bits. Example: 0x3C00 has exponent 15 and mantissa
// 0, which gives float exponent 127, i.e. 1.0f.
float halfToFloat(uint16_t h)
{
    const uint32_t sign = uint32_t(h & 0x8000) << 16;
    uint32_t exponent = (h >> 10) & 0x1f;
    uint32_t mantissa = h & 0x3ff;
    uint32_t bits;
    // An all-ones exponent stays infinity or NaN, and a NaN payload carries over into the float
    // mantissa.
    if (exponent == 0x1f) {
        bits = sign | 0x7f800000 | (mantissa << 13);
    } else if (exponent != 0) {
        bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
    } else if (mantissa == 0) {
        bits = sign;
    } else {
        // Subnormal half: normalise it.
        exponent = 113;
        // Shifts until the hidden bit 0x400 appears, lowering the exponent each time; the start
        // value 113 matches the half subnormal scale of 2^-14. Example: mantissa 1 shifts 10
        // times, ends at exponent 103 and gives 2^-24.
        while (!(mantissa & 0x400)) {
            mantissa <<= 1;
            --exponent;
        }
        bits = sign | (exponent << 23) | ((mantissa & 0x3ff) << 13);
    }
    float f;
    // memcpy is the defined way to read the bits back as a float.
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// Product of the dimensions; an empty shape gives 1.
size_t elementsOf(const std::vector<int>& shape)
{
    size_t n = 1;
    for (int d : shape)
        n *= size_t(d);
    return n;
}

QString shapeText(const std::vector<int>& shape)
{
    QStringList parts;
    for (int d : shape)
        parts << QString::number(d);
    return QLatin1Char('[') + parts.join(QLatin1Char(',')) + QLatin1Char(']');
}

// One operator as it will run: either a node of an XNNPACK subgraph or a
// concatenation done here (the XNNPACK release we build on has no
// concatenation node).
struct Step {
    // Operator index in the model. A native step runs in invoke; every other step belongs to a
    // segment.
    int op = -1;
    bool native = false;
    // Index into _segments. It is set only for non-native steps, and only after dead steps have
    // been dropped.
    int segment = -1;
};

// A run of consecutive non-native steps compiled into one XNNPACK runtime. The destructor deletes
// the runtime.
struct Segment {
    std::vector<int> ops;
    xnn_runtime_t runtime = nullptr;
};

// Bookkeeping for one buildSegment call. Tensors that own a buffer get external ids numbered from
// 0 in the order first seen; produced tells whether the segment writes a tensor (external output)
// or only reads it (external input).
struct SegmentValues {
    std::map<int, uint32_t> externals; // tensor -> external value id
    std::set<int> produced;
};

// Copy plan for a concatenation: the output is, for each outer step, every input's chunk in input
// order. Example: [2,3] and [2,5] joined on axis 1 give outer 2 and chunks 3 and 5.
struct Concat {
    std::vector<int> inputs;
    int output = -1;
    size_t outer = 1;
    std::vector<size_t> chunk; // floats each input adds per outer step
};

class XnnInterpreter final : public TfliteInterpreter {
public:
    // The runtimes were created on _pool, so they are deleted before the pool is destroyed.
    ~XnnInterpreter() override
    {
        for (Segment& s : _segments)
            if (s.runtime)
                xnn_delete_runtime(s.runtime);
        if (_pool)
            pthreadpool_destroy(_pool);
    }

    bool build(const QByteArray& bytes, int threads, QString* error);

    int inputCount() const override { return int(_model.inputs.size()); }
    TensorShape inputShape(int index) const override { return shapeOf(_model.inputs, index); }
    // Every model input gets a buffer in validate, so this returns nullptr only for an index out
    // of range.
    float* inputData(int index) override
    {
        if (index < 0 || size_t(index) >= _model.inputs.size())
            return nullptr;
        return buffer(_model.inputs[size_t(index)]);
    }
    bool invoke(QString* error) override;
    int outputCount() const override { return int(_model.outputs.size()); }
    TensorShape outputShape(int index) const override { return shapeOf(_model.outputs, index); }
    const float* outputData(int index) const override
    {
        if (index < 0 || size_t(index) >= _model.outputs.size())
            return nullptr;
        // buffer() changes nothing; the cast only lets a const caller reach the non-const member.
        return const_cast<XnnInterpreter*>(this)->buffer(_model.outputs[size_t(index)]);
    }
    QString outputName(int index) const override
    {
        if (index < 0 || size_t(index) >= _model.outputs.size())
            return {};
        return QString::fromStdString(_model.tensors[size_t(_model.outputs[size_t(index)])].name);
    }

private:
    // Returns an empty shape for an index out of range.
    TensorShape shapeOf(const std::vector<int>& list, int index) const
    {
        if (index < 0 || size_t(index) >= list.size())
            return {};
        return TensorShape { _model.tensors[size_t(list[size_t(index)])].shape };
    }
    float* buffer(int tensor)
    {
        auto it = _buffers.find(tensor);
        return it == _buffers.end() ? nullptr : it->second.data();
    }

    // Keeps only the first error, so build reports the earliest failing check and not a later
    // consequence of it.
    bool fail(const QString& why)
    {
        if (_error.isEmpty())
            _error = why;
        return false;
    }
    bool failOp(int op, const QString& why)
    {
        return fail(QStringLiteral("operator %1 (%2): %3")
                        .arg(op)
                        .arg(tflite::builtinName(_model.operators[size_t(op)].builtin), why));
    }

    const Tensor& tensor(int i) const { return _model.tensors[size_t(i)]; }
    // Counts only float32 weights that were copied, or widened from float16, into _constants
    // during validation. Data stored in the file does not count by itself.
    bool isConstant(int t) const { return t >= 0 && _constants.count(t); }
    // True once the tensor is a model input or the output of an accepted operator. Operators are
    // accepted in file order, so they must appear after whatever they read.
    bool isComputed(int t) const { return t >= 0 && _available[size_t(t)]; }

    bool validate();
    bool validateOp(int index);
    bool checkOutput(int index, const std::vector<int>& expected);
    bool readInts(int op, int tensorIndex, std::vector<int>* out);
    bool dynamicInput(int op, int slot);
    bool constantInput(int op, int slot, bool optional);
    bool buildSegment(Segment& segment);
    bool defineNode(xnn_subgraph_t graph, int index, const SegmentValues& ctx, std::map<int, uint32_t>& values);

    QByteArray _bytes;
    Model _model;
    QString _error;
    pthreadpool_t _pool = nullptr;
    // Indexed by tensor number; set for model inputs and for each accepted operator's output.
    std::vector<bool> _available;
    std::map<int, std::vector<float>> _constants;
    std::map<int, std::vector<float>> _buffers; // tensors shared between steps, graph inputs and outputs
    std::vector<Step> _steps;
    std::vector<Segment> _segments;
    // Keyed by operator index; invoke looks up native steps here.
    std::map<int, Concat> _concats;
};

// The order matters: validate builds the steps, segments and buffers that buildSegment binds, and
// XNNPACK must be initialised before any subgraph is made. After a failure create discards the
// object.
bool XnnInterpreter::build(const QByteArray& bytes, int threads, QString* error)
{
    // Every exit passes through here, so error gets the first recorded message, or a generic one
    // if no check recorded any.
    auto done = [&](bool ok) {
        if (!ok && error)
            *error = _error.isEmpty() ? QStringLiteral("model cannot be run") : _error;
        return ok;
    };
    // The parsed model points into these bytes.
    _bytes = bytes;
    QString parseError;
    std::optional<Model> model = Model::parse(_bytes, &parseError);
    if (!model)
        return done(fail(parseError));
    _model = std::move(*model);
    if (!validate())
        return done(false);

    if (xnn_initialize(nullptr) != xnn_status_success)
        return done(fail(QStringLiteral("XNNPACK cannot run on this processor")));
    // threads 1 means no pool, so runtimes run on the calling thread. 0 or a negative value passes
    // 0, which makes pthreadpool pick its own count. Values above 1 are capped at kMaxThreads.
    if (threads != 1) {
        _pool = pthreadpool_create(threads > 1 ? size_t(std::min(threads, kMaxThreads)) : 0);
        if (!_pool)
            return done(fail(QStringLiteral("cannot start the thread pool")));
    }
    for (Segment& s : _segments)
        if (!buildSegment(s))
            return done(false);
    return done(true);
}

// Checks the inputs, accepts each operator in file order, drops unused operators, groups the rest
// into segments and allocates buffers, all before XNNPACK is touched.
bool XnnInterpreter::validate()
{
    const size_t count = _model.tensors.size();
    _available.assign(count, false);
    if (_model.inputs.empty() || _model.outputs.empty())
        return fail(QStringLiteral("model has no inputs or no outputs"));
    for (int t : _model.inputs) {
        const Tensor& in = tensor(t);
        // An input must be float data supplied at run time; a tensor that carries data in the file
        // is a constant, not an input.
        if (in.type != tflite::kFloat32 || in.quantized || in.data)
            return fail(QStringLiteral("input %1 is not a float32 tensor").arg(QString::fromStdString(in.name)));
        if (in.shape.empty() || std::count(in.shape.begin(), in.shape.end(), 0))
            return fail(QStringLiteral("input %1 has no fixed shape").arg(QString::fromStdString(in.name)));
        if (_available[size_t(t)])
            return fail(QStringLiteral("input tensor %1 listed twice").arg(t));
        _available[size_t(t)] = true;
    }
    for (size_t i = 0; i < _model.operators.size(); ++i)
        if (!validateOp(int(i)))
            return false;

    // Operators whose results nobody reads are dropped: XNNPACK gives such
    // values no memory, and would write through a null pointer.
    std::vector<bool> needed(count, false);
    for (int t : _model.outputs)
        needed[size_t(t)] = true;
    std::vector<Step> live;
    // Walks backward from the outputs and marks whatever each kept operator reads. An operator is
    // kept only if a model output or a later kept operator needs its result; inserting at the
    // front keeps file order.
    for (auto it = _steps.rbegin(); it != _steps.rend(); ++it) {
        const Operator& op = _model.operators[size_t(it->op)];
        if (!needed[size_t(op.outputs[0])])
            continue;
        for (int t : op.inputs)
            if (t >= 0)
                needed[size_t(t)] = true;
        live.insert(live.begin(), *it);
    }
    _steps = std::move(live);
    for (Step& step : _steps) {
        if (step.native)
            continue;
        // A new segment starts at the first step or right after a native step. A concatenation
        // therefore splits the graph, and the segments run in step order.
        if (&step == &_steps.front() || (&step)[-1].native)
            _segments.emplace_back();
        step.segment = int(_segments.size()) - 1;
        _segments.back().ops.push_back(step.op);
    }

    // Which step touches which tensor: tensors seen by more than one step,
    // and the graph's own inputs and outputs, get buffers of their own.
    std::map<int, std::vector<int>> users; // tensor -> steps
    for (size_t s = 0; s < _steps.size(); ++s) {
        const Operator& op = _model.operators[size_t(_steps[s].op)];
        // The key is the segment index for an XNNPACK step and -(s+1) for native step s. All
        // operators of one segment count as one user, and native users are negative.
        const int key = _steps[s].native ? -int(s) - 1 : _steps[s].segment;
        for (int list = 0; list < 2; ++list)
            for (int t : list ? op.outputs : op.inputs)
                if (t >= 0 && !isConstant(t) && !tensor(t).data) {
                    auto& u = users[t];
                    if (std::find(u.begin(), u.end(), key) == u.end())
                        u.push_back(key);
                }
    }
    size_t working = 0;
    // Buffers are created only here and never resized later, so the pointers that buildSegment
    // binds stay valid for the interpreter's lifetime.
    auto addBuffer = [&](int t) {
        if (_buffers.count(t))
            return;
        // XNNPACK may read a few bytes past the end of its inputs.
        _buffers[t].assign(elementsOf(tensor(t).shape) + XNN_EXTRA_BYTES / sizeof(float), 0.0f);
    };
    // An output counts as computed only if an accepted operator produced it or it is also a model
    // input.
    for (int t : _model.outputs) {
        if (!_available[size_t(t)])
            return fail(QStringLiteral("output %1 is never computed").arg(QString::fromStdString(tensor(t).name)));
    }
    // Adds up the float size of every computed tensor and stops at the cap before anything is
    // allocated. Example: a 1x192x192x3 input alone takes 442,368 bytes.
    for (int t = 0; t < int(count); ++t) {
        if (!_available[size_t(t)])
            continue;
        working += elementsOf(tensor(t).shape) * sizeof(float);
        if (working > kMaxWorkingBytes)
            return fail(QStringLiteral("model needs more than %1 MB of working memory").arg(kMaxWorkingBytes >> 20));
    }
    for (int t : _model.inputs)
        addBuffer(t);
    for (int t : _model.outputs)
        addBuffer(t);
    // A tensor used by two users (segments or native steps), or by any native step, needs memory
    // outside XNNPACK. A tensor used inside a single segment stays internal to that segment's
    // runtime.
    for (auto& [t, steps] : users)
        if (steps.size() > 1 || std::any_of(steps.begin(), steps.end(), [](int k) { return k < 0; }))
            addBuffer(t);
    return true;
}

// Compares the declared shape with the one recomputed from the inputs, so later steps and the
// buffer sizes can rely on the declared output shapes.
bool XnnInterpreter::checkOutput(int index, const std::vector<int>& expected)
{
    const Operator& op = _model.operators[size_t(index)];
    const Tensor& out = tensor(op.outputs[0]);
    if (out.shape != expected)
        return failOp(
            index, QStringLiteral("output shape %1, expected %2").arg(shapeText(out.shape), shapeText(expected)));
    return true;
}

// Copies whole int32 values from the file data with memcpy, which does not depend on alignment; a
// trailing partial value is left out.
bool XnnInterpreter::readInts(int op, int t, std::vector<int>* out)
{
    if (t < 0)
        return failOp(op, QStringLiteral("parameter tensor missing"));
    const Tensor& x = tensor(t);
    if (x.type != tflite::kInt32 || !x.data)
        return failOp(op, QStringLiteral("parameter tensor %1 is not a constant int32 tensor").arg(t));
    out->resize(x.size / 4);
    std::memcpy(out->data(), x.data, out->size() * 4);
    return true;
}

bool XnnInterpreter::dynamicInput(int op, int slot)
{
    const Operator& o = _model.operators[size_t(op)];
    // Negative indices mark optional inputs that are absent.
    if (size_t(slot) >= o.inputs.size() || o.inputs[size_t(slot)] < 0)
        return failOp(op, QStringLiteral("input %1 missing").arg(slot));
    const int t = o.inputs[size_t(slot)];
    // The tensor must be a model input or the output of an earlier accepted operator, which keeps
    // the step list in an order that can run.
    if (!isComputed(t))
        return failOp(op, QStringLiteral("input tensor %1 is used before it is computed").arg(t));
    return true;
}

bool XnnInterpreter::constantInput(int op, int slot, bool optional)
{
    const Operator& o = _model.operators[size_t(op)];
    if (size_t(slot) >= o.inputs.size() || o.inputs[size_t(slot)] < 0) {
        if (optional)
            return true;
        return failOp(op, QStringLiteral("input %1 missing").arg(slot));
    }
    const int t = o.inputs[size_t(slot)];
    // The copy is made once per tensor; other operators that share the weights reuse it.
    if (isConstant(t))
        return true;
    const Tensor& x = tensor(t);
    // Float32 weights are copied out of the file. Float16 weights pass only as the output of an
    // accepted DEQUANTIZE, which is already in _constants.
    if (x.data && x.type == tflite::kFloat32 && !x.quantized) {
        auto& c = _constants[t];
        c.resize(x.size / 4);
        std::memcpy(c.data(), x.data, x.size);
        return true;
    }
    return failOp(op, QStringLiteral("input %1 must be constant float32 weights").arg(slot));
}

bool XnnInterpreter::validateOp(int index)
{
    const Operator& op = _model.operators[size_t(index)];
    const auto& o = op.options;
    const auto in = [&](int slot) -> const Tensor& { return tensor(op.inputs[size_t(slot)]); };

    // Every rejection goes through failOp, so the error names the first operator that cannot run.
    if (op.builtin == tflite::kCustom)
        return failOp(
            index, QStringLiteral("custom operator %1 is not supported").arg(QString::fromStdString(op.customName)));
    if (op.outputs.size() != 1)
        return failOp(index, QStringLiteral("expected one output, has %1").arg(op.outputs.size()));
    const int outIndex = op.outputs[0];
    const Tensor& out = tensor(outIndex);
    // A tensor may be written only once: the output cannot carry file data, be a constant, or
    // already be computed.
    if (out.data || isConstant(outIndex) || _available[size_t(outIndex)])
        return failOp(index, QStringLiteral("output tensor %1 is a constant or is written twice").arg(outIndex));
    if (out.type != tflite::kFloat32 || out.quantized)
        return failOp(index, QStringLiteral("output is not float32"));
    if (std::count(out.shape.begin(), out.shape.end(), 0))
        return failOp(index, QStringLiteral("output has an empty dimension"));

    auto activationOk = [&]() {
        if (o.activation == tflite::kActNone || o.activation == tflite::kActRelu || o.activation == tflite::kActRelu6
            || o.activation == tflite::kActReluN1To1)
            return true;
        return failOp(index, QStringLiteral("fused activation %1 not supported").arg(o.activation));
    };
    auto inputCount = [&](size_t lo, size_t hi) {
        if (op.inputs.size() < lo || op.inputs.size() > hi)
            return failOp(index, QStringLiteral("has %1 inputs").arg(op.inputs.size()));
        return true;
    };
    // Output extent of a window op, TensorFlow style.
    auto extent = [&](int size, int kernel, int stride, int dilation, int* result) {
        if (stride < 1 || dilation < 1 || kernel < 1 || kernel > kMaxKernel || stride > kMaxKernel
            || dilation > kMaxKernel)
            return failOp(index, QStringLiteral("bad kernel, stride or dilation"));
        // Example: kernel 3 with dilation 2 spans 5 pixels. SAME gives ceil(size/stride), so 192
        // with stride 2 gives 96. VALID gives (size - span)/stride + 1, so (192 - 5)/2 + 1 = 94.
        const int64_t effective = int64_t(kernel - 1) * dilation + 1;
        if (o.padding == tflite::kPaddingSame)
            *result = int((int64_t(size) + stride - 1) / stride);
        else if (o.padding == tflite::kPaddingValid)
            *result = size >= effective ? int((size - effective) / stride + 1) : 0;
        else
            return failOp(index, QStringLiteral("unknown padding %1").arg(o.padding));
        return true;
    };
    auto rank4 = [&](const Tensor& t) {
        if (t.shape.size() != 4)
            return failOp(index, QStringLiteral("needs a 4-D tensor, got %1").arg(shapeText(t.shape)));
        return true;
    };

    // Set only for CONCATENATION, which runs in invoke and not in XNNPACK.
    bool native = false;
    switch (op.builtin) {
    // DEQUANTIZE is folded at load: its output becomes a constant and it returns before _available
    // is set or a step is added, so consumers reach the output through isConstant.
    case tflite::kDequantize: {
        if (!inputCount(1, 1))
            return false;
        const int t = op.inputs[0];
        if (t < 0)
            return failOp(index, QStringLiteral("input missing"));
        const Tensor& x = tensor(t);
        if (!x.data || x.type != tflite::kFloat16 || x.quantized)
            return failOp(index, QStringLiteral("only constant float16 weights can be dequantized"));
        if (x.shape != out.shape)
            return checkOutput(index, x.shape);
        // Weights are widened once here; the operator does not run.
        auto& c = _constants[outIndex];
        // Two bytes per half value, each read with memcpy so alignment does not matter.
        c.resize(x.size / 2);
        for (size_t i = 0; i < c.size(); ++i) {
            uint16_t h;
            std::memcpy(&h, x.data + 2 * i, 2);
            c[i] = halfToFloat(h);
        }
        return true;
    }
    case tflite::kConv2d:
    case tflite::kDepthwiseConv2d: {
        const bool depthwise = op.builtin == tflite::kDepthwiseConv2d;
        if (!inputCount(2, 3) || !dynamicInput(index, 0) || !constantInput(index, 1, false)
            || !constantInput(index, 2, true) || !activationOk() || !rank4(in(0)) || !rank4(in(1)))
            return false;
        // These values follow the TFLite BuiltinOptions union: 1 is Conv2DOptions and 2 is
        // DepthwiseConv2DOptions.
        if (op.optionsType != (depthwise ? 2 : 1))
            return failOp(index, QStringLiteral("missing options"));
        const auto& x = in(0).shape;
        const auto& w = in(1).shape;
        int channels;
        if (depthwise) {
            // Depthwise filters are [1, h, w, in * multiplier]. Example: 32 input channels and a
            // last filter dimension of 64 mean a multiplier of 2; a multiplier of 0 in the options
            // is not compared.
            if (w[0] != 1 || x[3] == 0 || w[3] % x[3] != 0 || (o.depthMultiplier && w[3] / x[3] != o.depthMultiplier))
                return failOp(index, QStringLiteral("filter %1 does not fit input %2").arg(shapeText(w), shapeText(x)));
            channels = w[3];
        } else {
            if (w[3] != x[3])
                return failOp(index, QStringLiteral("filter %1 does not fit input %2").arg(shapeText(w), shapeText(x)));
            // Regular filters are [out, h, w, in], so the output has w[0] channels.
            channels = w[0];
        }
        if (op.inputs.size() > 2 && op.inputs[2] >= 0 && tensor(op.inputs[2]).shape != std::vector<int> { channels })
            return failOp(index, QStringLiteral("bias does not fit %1 channels").arg(channels));
        int h = 0, wd = 0;
        if (!extent(x[1], w[1], o.strideH, o.dilationH, &h) || !extent(x[2], w[2], o.strideW, o.dilationW, &wd))
            return false;
        if (!checkOutput(index, { x[0], h, wd, channels }))
            return false;
        break;
    }
    case tflite::kMaxPool2d: {
        if (!inputCount(1, 1) || !dynamicInput(index, 0) || !activationOk() || !rank4(in(0)))
            return false;
        // 5 is Pool2DOptions in the same options union.
        if (op.optionsType != 5)
            return failOp(index, QStringLiteral("missing options"));
        const auto& x = in(0).shape;
        int h = 0, wd = 0;
        if (!extent(x[1], o.filterH, o.strideH, 1, &h) || !extent(x[2], o.filterW, o.strideW, 1, &wd))
            return false;
        if (o.filterH * o.filterW < 2)
            return failOp(index, QStringLiteral("1x1 pooling window"));
        if (!checkOutput(index, { x[0], h, wd, x[3] }))
            return false;
        break;
    }
    case tflite::kAdd: {
        if (!inputCount(2, 2) || !activationOk())
            return false;
        std::vector<int> shapes[2];
        for (int s = 0; s < 2; ++s) {
            const int t = op.inputs[size_t(s)];
            // Each side may be a computed tensor or constant float32 weights; constantInput copies
            // a constant into _constants.
            if (!(t >= 0 && isComputed(t)) && !constantInput(index, s, false))
                return false;
            shapes[s] = tensor(t).shape;
        }
        // Numpy-style broadcast of the two shapes.
        const size_t rank = std::max(shapes[0].size(), shapes[1].size());
        std::vector<int> result(rank);
        for (size_t i = 0; i < rank; ++i) {
            // Right-aligns the shorter shape and pads it with 1s. Example: [1,24,24,32] with [32]
            // gives [1,24,24,32]; [3] with [4] fails.
            const int a = i < rank - shapes[0].size() ? 1 : shapes[0][i - (rank - shapes[0].size())];
            const int b = i < rank - shapes[1].size() ? 1 : shapes[1][i - (rank - shapes[1].size())];
            if (a != b && a != 1 && b != 1)
                return failOp(index,
                    QStringLiteral("shapes %1 and %2 do not broadcast")
                        .arg(shapeText(shapes[0]), shapeText(shapes[1])));
            result[i] = std::max(a, b);
        }
        if (isConstant(op.inputs[0]) && isConstant(op.inputs[1]))
            return failOp(index, QStringLiteral("both inputs are constants"));
        if (!checkOutput(index, result))
            return false;
        break;
    }
    case tflite::kPrelu: {
        if (!inputCount(2, 2) || !dynamicInput(index, 0) || !constantInput(index, 1, false) || !rank4(in(0)))
            return false;
        const auto& slope = in(1).shape;
        const int channels = in(0).shape[3];
        // The slope must hold exactly one value per channel, such as [1,1,32] for 32 channels;
        // defineNode passes it to XNNPACK with dims [channels].
        if (slope.empty() || slope.back() != channels || elementsOf(slope) != size_t(channels))
            return failOp(index, QStringLiteral("slope %1 is not per channel").arg(shapeText(slope)));
        if (!checkOutput(index, in(0).shape))
            return false;
        break;
    }
    case tflite::kPad: {
        if (!inputCount(2, 2) || !dynamicInput(index, 0))
            return false;
        std::vector<int> pads;
        if (!readInts(index, op.inputs[1], &pads))
            return false;
        const auto& x = in(0).shape;
        // Paddings must form a [rank, 2] table of (before, after) pairs. Example:
        // [[0,0],[1,1],[1,1],[0,0]] turns 1x96x96x32 into 1x98x98x32.
        if (pads.size() != 2 * x.size() || tensor(op.inputs[1]).shape != std::vector<int> { int(x.size()), 2 })
            return failOp(index, QStringLiteral("paddings do not fit the input"));
        std::vector<int> result = x;
        for (size_t i = 0; i < x.size(); ++i) {
            if (pads[2 * i] < 0 || pads[2 * i + 1] < 0 || pads[2 * i] > kMaxResize || pads[2 * i + 1] > kMaxResize)
                return failOp(index, QStringLiteral("bad padding"));
            result[i] += pads[2 * i] + pads[2 * i + 1];
        }
        if (!checkOutput(index, result))
            return false;
        break;
    }
    case tflite::kResizeBilinear: {
        if (!inputCount(2, 2) || !dynamicInput(index, 0) || !rank4(in(0)))
            return false;
        std::vector<int> size;
        if (!readInts(index, op.inputs[1], &size))
            return false;
        if (size.size() != 2 || size[0] < 1 || size[1] < 1 || size[0] > kMaxResize || size[1] > kMaxResize)
            return failOp(index, QStringLiteral("bad output size"));
        // The two sampling modes exclude each other; defineNode maps the remaining combinations to
        // XNNPACK flags.
        if (o.alignCorners && o.halfPixelCenters)
            return failOp(index, QStringLiteral("align_corners with half_pixel_centers"));
        const auto& x = in(0).shape;
        if (!checkOutput(index, { x[0], size[0], size[1], x[3] }))
            return false;
        break;
    }
    case tflite::kReshape: {
        if (!inputCount(1, 2) || !dynamicInput(index, 0))
            return false;
        // The declared output shape is used, so a shape computed at run time cannot be honoured.
        if (op.inputs.size() == 2 && op.inputs[1] >= 0 && !tensor(op.inputs[1]).data)
            return failOp(index, QStringLiteral("shape computed at run time is not supported"));
        // Only the element count is checked; defineNode gives XNNPACK the declared output shape as
        // the target.
        if (elementsOf(in(0).shape) != elementsOf(out.shape))
            return failOp(
                index, QStringLiteral("%1 cannot become %2").arg(shapeText(in(0).shape), shapeText(out.shape)));
        break;
    }
    case tflite::kMean: {
        if (!inputCount(2, 2) || !dynamicInput(index, 0) || !rank4(in(0)))
            return false;
        std::vector<int> axes;
        if (!readInts(index, op.inputs[1], &axes))
            return false;
        // Sorting lets {2,1} pass like {1,2}; negative axes do not pass.
        std::sort(axes.begin(), axes.end());
        if (axes != std::vector<int> { 1, 2 })
            return failOp(index, QStringLiteral("only the mean over height and width is supported"));
        const auto& x = in(0).shape;
        if (!checkOutput(index, o.keepDims ? std::vector<int> { x[0], 1, 1, x[3] } : std::vector<int> { x[0], x[3] }))
            return false;
        break;
    }
    case tflite::kFullyConnected: {
        if (!inputCount(2, 3) || !dynamicInput(index, 0) || !constantInput(index, 1, false)
            || !constantInput(index, 2, true) || !activationOk())
            return false;
        // 0 is the plain weight layout.
        if (o.weightsFormat != 0)
            return failOp(index, QStringLiteral("shuffled weights not supported"));
        const auto& w = in(1).shape;
        const auto& x = in(0).shape;
        if (w.size() != 2 || x.empty() || w[1] != x.back())
            return failOp(index, QStringLiteral("weights %1 do not fit input %2").arg(shapeText(w), shapeText(x)));
        if (op.inputs.size() > 2 && op.inputs[2] >= 0 && tensor(op.inputs[2]).shape != std::vector<int> { w[0] })
            return failOp(index, QStringLiteral("bias does not fit %1 outputs").arg(w[0]));
        std::vector<int> result;
        if (o.keepNumDims) {
            result = x;
            result.back() = w[0];
        } else {
            // Without keepNumDims the input is flattened into rows of w[1] values. Example: input
            // [2,4,8] with weights [5,8] gives [8,5].
            result = { int(elementsOf(x) / size_t(w[1])), w[0] };
        }
        if (!checkOutput(index, result))
            return false;
        break;
    }
    case tflite::kLogistic: {
        if (!inputCount(1, 1) || !dynamicInput(index, 0) || !checkOutput(index, in(0).shape))
            return false;
        break;
    }
    case tflite::kConcatenation: {
        if (op.inputs.empty())
            return failOp(index, QStringLiteral("has no inputs"));
        if (!activationOk())
            return false;
        // activationOk lets through activations that this copy loop cannot apply, so only none is
        // allowed here.
        if (o.activation != tflite::kActNone)
            return failOp(index, QStringLiteral("fused activation not supported"));
        const size_t rank = out.shape.size();
        // A negative axis counts from the end: -1 with rank 4 is axis 3.
        const int axis = o.axis < 0 ? o.axis + int(rank) : o.axis;
        if (axis < 0 || size_t(axis) >= rank)
            return failOp(index, QStringLiteral("bad axis %1").arg(o.axis));
        Concat c;
        c.output = outIndex;
        std::vector<int> result;
        for (size_t s = 0; s < op.inputs.size(); ++s) {
            if (!dynamicInput(index, int(s)))
                return false;
            const auto& x = in(int(s)).shape;
            if (x.size() != rank)
                return failOp(index, QStringLiteral("inputs of different rank"));
            if (s == 0) {
                result = x;
            } else {
                for (size_t d = 0; d < rank; ++d)
                    if (int(d) != axis && x[d] != result[d])
                        return failOp(index,
                            QStringLiteral("input shapes %1 and %2 differ").arg(shapeText(result), shapeText(x)));
                result[size_t(axis)] += x[size_t(axis)];
            }
            // The chunk is the run of contiguous floats this input adds per outer step: the
            // product of its dimensions from the axis onward.
            size_t inner = 1;
            for (size_t d = size_t(axis); d < rank; ++d)
                inner *= size_t(x[d]);
            c.inputs.push_back(op.inputs[s]);
            c.chunk.push_back(inner);
        }
        for (int d = 0; d < axis; ++d)
            c.outer *= size_t(result[size_t(d)]);
        if (!checkOutput(index, result))
            return false;
        _concats[index] = std::move(c);
        native = true;
        break;
    }
    default:
        return failOp(index, QStringLiteral("not supported"));
    }

    // Every accepted operator except DEQUANTIZE gets here; steps are appended in file order, and
    // validate filters them afterwards.
    _available[size_t(outIndex)] = true;
    Step step;
    step.op = index;
    step.native = native;
    _steps.push_back(step);
    return true;
}

// Clamp bounds for a fused activation; no activation gives an unbounded range.
float outputMin(int activation)
{
    switch (activation) {
    case tflite::kActRelu:
    case tflite::kActRelu6:
        return 0.0f;
    case tflite::kActReluN1To1:
        return -1.0f;
    default:
        return -std::numeric_limits<float>::infinity();
    }
}

float outputMax(int activation)
{
    switch (activation) {
    case tflite::kActRelu6:
        return 6.0f;
    case tflite::kActReluN1To1:
        return 1.0f;
    default:
        return std::numeric_limits<float>::infinity();
    }
}

// Compiles one segment into a runtime. Tensors that own a buffer become external values; all other
// tensors stay internal to XNNPACK.
bool XnnInterpreter::buildSegment(Segment& segment)
{
    SegmentValues ctx;
    for (int index : segment.ops) {
        const Operator& op = _model.operators[size_t(index)];
        ctx.produced.insert(op.outputs[0]);
        for (int list = 0; list < 2; ++list)
            for (int t : list ? op.outputs : op.inputs)
                if (t >= 0 && _buffers.count(t) && !ctx.externals.count(t)) {
                    // External ids run densely from 0, because xnn_create_subgraph is told how
                    // many there are.
                    const uint32_t id = uint32_t(ctx.externals.size());
                    ctx.externals[t] = id;
                }
    }
    auto& externals = ctx.externals;
    xnn_subgraph_t graph = nullptr;
    if (xnn_create_subgraph(uint32_t(externals.size()), 0, &graph) != xnn_status_success)
        return fail(QStringLiteral("XNNPACK cannot create a subgraph"));
    std::map<int, uint32_t> values;
    bool ok = true;
    for (int index : segment.ops)
        if (!(ok = defineNode(graph, index, ctx, values)))
            break;
    if (ok) {
        // The runtime runs on _pool, or on the calling thread when _pool is null.
        const xnn_status status = xnn_create_runtime_v2(graph, _pool, 0, &segment.runtime);
        if (status != xnn_status_success)
            ok = fail(QStringLiteral("XNNPACK cannot build the model (status %1)").arg(int(status)));
    }
    // The subgraph is needed only to build the runtime, and it is released on both the success and
    // the failure path.
    xnn_delete_subgraph(graph);
    if (!ok)
        return false;
    std::vector<xnn_external_value> bindings;
    for (auto& [t, id] : externals)
        bindings.push_back({ id, _buffers[t].data() });
    // Setup happens once here; invoke only runs the runtime and relies on these buffer pointers
    // staying fixed.
    if (xnn_setup_runtime(segment.runtime, bindings.size(), bindings.data()) != xnn_status_success)
        return fail(QStringLiteral("XNNPACK cannot set up the model"));
    return true;
}

bool XnnInterpreter::defineNode(
    xnn_subgraph_t graph, int index, const SegmentValues& ctx, std::map<int, uint32_t>& values)
{
    const Operator& op = _model.operators[size_t(index)];
    const auto& o = op.options;
    bool ok = true;
    // Defines one fp32 value. After a failure it stops calling XNNPACK, returns an invalid id and
    // leaves ok false.
    auto define = [&](const std::vector<int>& shape, const void* data, uint32_t external, uint32_t flags) {
        std::vector<size_t> dims(shape.begin(), shape.end());
        uint32_t id = XNN_INVALID_VALUE_ID;
        if (ok
            && xnn_define_tensor_value(graph, xnn_datatype_fp32, dims.size(), dims.data(), data, external, flags, &id)
                != xnn_status_success)
            ok = failOp(index, QStringLiteral("XNNPACK rejects a tensor of shape %1").arg(shapeText(shape)));
        return id;
    };
    // The value of tensor t in this subgraph; a constant may be given other dims.
    auto value = [&](int t, const std::vector<int>* dims = nullptr) -> uint32_t {
        if (t < 0)
            return XNN_INVALID_VALUE_ID;
        // A constant is defined again at each use as static data that points into _constants, so
        // _constants must outlive the runtime.
        if (isConstant(t))
            return define(dims ? *dims : tensor(t).shape, _constants[t].data(), XNN_INVALID_VALUE_ID, 0);
        if (auto it = values.find(t); it != values.end())
            return it->second;
        uint32_t external = XNN_INVALID_VALUE_ID;
        uint32_t flags = 0;
        if (auto e = ctx.externals.find(t); e != ctx.externals.end()) {
            external = e->second;
            // A tensor this segment writes becomes an external output. A tensor it only reads
            // becomes an external input, filled by the caller or an earlier step.
            flags = ctx.produced.count(t) ? XNN_VALUE_FLAG_EXTERNAL_OUTPUT : XNN_VALUE_FLAG_EXTERNAL_INPUT;
        }
        const uint32_t id = define(tensor(t).shape, nullptr, external, flags);
        // Cached, so a tensor read by several nodes of the segment stays a single value.
        values[t] = id;
        return id;
    };
    auto input = [&](size_t slot) { return slot < op.inputs.size() ? value(op.inputs[slot]) : XNN_INVALID_VALUE_ID; };
    const float lo = outputMin(o.activation);
    const float hi = outputMax(o.activation);
    const uint32_t same = o.padding == tflite::kPaddingSame ? XNN_FLAG_TENSORFLOW_SAME_PADDING : 0;
    // op.inputs[0] is non-negative here, because validateOp checked slot 0 for every operator that
    // reaches XNNPACK.
    const std::vector<int>& x = tensor(op.inputs[0]).shape;

    const uint32_t in = input(0);
    uint32_t second = XNN_INVALID_VALUE_ID;
    uint32_t third = XNN_INVALID_VALUE_ID;
    // A PRELU slope may be stored as [1,1,C]; XNNPACK receives it as [C].
    if (op.builtin == tflite::kPrelu) {
        const std::vector<int> channels { x[3] };
        second = value(op.inputs[1], &channels);
    } else if (op.builtin == tflite::kConv2d || op.builtin == tflite::kDepthwiseConv2d || op.builtin == tflite::kAdd
        || op.builtin == tflite::kFullyConnected) {
        second = input(1);
        third = input(2);
    }
    const uint32_t out = value(op.outputs[0]);
    if (!ok)
        return false;

    xnn_status status = xnn_status_invalid_parameter;
    switch (op.builtin) {
    case tflite::kConv2d: {
        const auto& w = tensor(op.inputs[1]).shape;
        // The explicit paddings are all zero; with the SAME flag XNNPACK works out TensorFlow
        // padding itself. Groups is 1, input channels are w[3] and output channels are w[0].
        status = xnn_define_convolution_2d(graph, 0, 0, 0, 0, uint32_t(w[1]), uint32_t(w[2]), uint32_t(o.strideH),
            uint32_t(o.strideW), uint32_t(o.dilationH), uint32_t(o.dilationW), 1, size_t(w[3]), size_t(w[0]), lo, hi,
            in, second, third, out, same);
        break;
    }
    case tflite::kDepthwiseConv2d: {
        const auto& w = tensor(op.inputs[1]).shape;
        // The depth multiplier is w[3]/x[3] and the input has x[3] channels.
        status = xnn_define_depthwise_convolution_2d(graph, 0, 0, 0, 0, uint32_t(w[1]), uint32_t(w[2]),
            uint32_t(o.strideH), uint32_t(o.strideW), uint32_t(o.dilationH), uint32_t(o.dilationW),
            uint32_t(w[3] / x[3]), size_t(x[3]), lo, hi, in, second, third, out, same);
        break;
    }
    case tflite::kMaxPool2d:
        status = xnn_define_max_pooling_2d(graph, 0, 0, 0, 0, uint32_t(o.filterH), uint32_t(o.filterW),
            uint32_t(o.strideH), uint32_t(o.strideW), 1, 1, lo, hi, in, out, same);
        break;
    case tflite::kAdd:
        status = xnn_define_add2(graph, lo, hi, in, second, out, 0);
        break;
    case tflite::kPrelu:
        status = xnn_define_prelu(graph, in, second, out, 0);
        break;
    case tflite::kPad: {
        std::vector<int> pads;
        // validateOp already checked these parameters, so reading them again gives the same
        // values.
        readInts(index, op.inputs[1], &pads);
        std::vector<size_t> pre, post;
        for (size_t i = 0; i < x.size(); ++i) {
            pre.push_back(size_t(pads[2 * i]));
            post.push_back(size_t(pads[2 * i + 1]));
        }
        status = xnn_define_static_constant_pad(graph, pre.data(), post.data(), 0.0f, in, out, 0);
        break;
    }
    case tflite::kResizeBilinear: {
        const auto& y = tensor(op.outputs[0]).shape;
        // Without either flag the file asks for the old TensorFlow sampling.
        const uint32_t flags = o.alignCorners ? XNN_FLAG_ALIGN_CORNERS
            : o.halfPixelCenters              ? 0
                                              : XNN_FLAG_TENSORFLOW_LEGACY_MODE;
        status = xnn_define_static_resize_bilinear_2d(graph, size_t(y[1]), size_t(y[2]), in, out, flags);
        break;
    }
    case tflite::kReshape: {
        const auto& y = tensor(op.outputs[0]).shape;
        std::vector<size_t> dims(y.begin(), y.end());
        status = xnn_define_static_reshape(graph, dims.size(), dims.data(), in, out, 0);
        break;
    }
    case tflite::kMean: {
        if (o.keepDims) {
            status = xnn_define_global_average_pooling_2d(graph, lo, hi, in, out, 0);
            break;
        }
        // Without keepDims the mean is pooled into a temporary [N,1,1,C] value and then reshaped
        // to [N,C].
        const uint32_t pooled = define({ x[0], 1, 1, x[3] }, nullptr, XNN_INVALID_VALUE_ID, 0);
        if (!ok)
            return false;
        status = xnn_define_global_average_pooling_2d(graph, lo, hi, in, pooled, 0);
        if (status == xnn_status_success) {
            const size_t dims[2] = { size_t(x[0]), size_t(x[3]) };
            status = xnn_define_static_reshape(graph, 2, dims, pooled, out, 0);
        }
        break;
    }
    case tflite::kFullyConnected: {
        // This flag flattens an input whose rank is not 2 the same way validateOp computed the
        // output shape.
        const uint32_t flags = (!o.keepNumDims && x.size() != 2) ? XNN_FLAG_TENSORFLOW_RESHAPE_2D : 0;
        status = xnn_define_fully_connected(graph, lo, hi, in, second, third, out, flags);
        break;
    }
    case tflite::kLogistic:
        status = xnn_define_sigmoid(graph, in, out, 0);
        break;
    default:
        break;
    }
    // A builtin with no case above keeps the invalid-parameter status and is reported here.
    if (status != xnn_status_success)
        return failOp(index, QStringLiteral("XNNPACK rejects it (status %1)").arg(int(status)));
    return true;
}

// Runs the steps in order. A segment's runtime runs once, at its first step, and its other steps
// are skipped. The caller must fill the inputs through inputData beforehand.
bool XnnInterpreter::invoke(QString* error)
{
    for (const Step& step : _steps) {
        if (step.native) {
            const Concat& c = _concats[step.op];
            float* out = buffer(c.output);
            // Writes the output as every input's chunk for outer step 0, then for outer step 1,
            // and so on.
            for (size_t outer = 0; outer < c.outer; ++outer)
                for (size_t i = 0; i < c.inputs.size(); ++i) {
                    const float* in = buffer(c.inputs[i]) + outer * c.chunk[i];
                    std::memcpy(out, in, c.chunk[i] * sizeof(float));
                    out += c.chunk[i];
                }
            continue;
        }
        Segment& s = _segments[size_t(step.segment)];
        if (s.ops.front() != step.op)
            continue;
        if (xnn_invoke_runtime(s.runtime) != xnn_status_success) {
            // Running a runtime is the only step that can fail here; the concatenation copies
            // always succeed.
            if (error)
                *error = QStringLiteral("inference failed");
            return false;
        }
    }
    return true;
}

} // namespace

// Returns nullptr on failure; build has then filled error.
std::unique_ptr<TfliteInterpreter> TfliteInterpreter::create(const QByteArray& model, int threads, QString* error)
{
    auto interpreter = std::make_unique<XnnInterpreter>();
    if (!interpreter->build(model, threads, error))
        return nullptr;
    return interpreter;
}

} // namespace flurbeam
