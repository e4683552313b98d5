/*
 * Builds small TensorFlow Lite model files in memory for loader tests. A TinyModel lists tensors,
 * operators and graph inputs and outputs, and writeTinyModel serialises it with the flatbuffers
 * builder into a QByteArray. The writer works bottom-up because a table can only point at objects
 * that are already finished: data buffers first, then tensors, then de-duplicated operator codes,
 * then operators, then the single subgraph, then the root table. The three factory functions at
 * the end build fixed graphs whose tensor indices come from TinyModel::add, in the order the
 * tensors are added.
 */
#pragma once

// Writes small .tflite files for tests: the same tables the loader reads,
// filled by hand with the flatbuffers builder.

#include <QByteArray>

#include <flatbuffers/flatbuffers.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace flurbeam::testing {

// One tensor. An empty data vector makes it a runtime tensor that points at the shared empty
// buffer 0. Setting quantized attaches a fixed table with scale 0.5 and zero point 0.
struct TinyTensor {
    std::vector<int> shape;
    int type = 0; // float32
    std::vector<uint8_t> data;
    std::string name;
    bool quantized = false;
};

// One operator. The ints and bytes become fields of its options table, and only when optionsType
// is non-zero. The custom string is part of the operator-code key, so two ops with the same
// builtin but different custom strings get separate codes.
struct TinyOp {
    int builtin = 0;
    std::vector<int> inputs;
    std::vector<int> outputs;
    int optionsType = 0;
    std::vector<std::pair<int, int32_t>> ints; // option field index -> 32-bit value
    std::vector<std::pair<int, int8_t>> bytes; // option field index -> 8-bit value
    std::string custom;
};

// Leaves custom empty. The vectors are taken by value and moved in, so callers can pass braced
// lists.
inline TinyOp tinyOp(int builtin, std::vector<int> inputs, std::vector<int> outputs, int optionsType = 0,
    std::vector<std::pair<int, int32_t>> ints = {}, std::vector<std::pair<int, int8_t>> bytes = {})
{
    TinyOp op;
    op.builtin = builtin;
    op.inputs = std::move(inputs);
    op.outputs = std::move(outputs);
    op.optionsType = optionsType;
    op.ints = std::move(ints);
    op.bytes = std::move(bytes);
    return op;
}

// The inputs, outputs and each op's input and output lists all hold indices into tensors.
struct TinyModel {
    std::vector<TinyTensor> tensors;
    std::vector<TinyOp> ops;
    std::vector<int> inputs;
    std::vector<int> outputs;
    // Written as root field 0. A value of 0 would be left out as the default.
    uint32_t version = 3;

    // Returns the position of the tensor just appended: the first add gives 0, the second gives 1.
    int add(TinyTensor t)
    {
        tensors.push_back(std::move(t));
        return int(tensors.size()) - 1;
    }
};

// Copies the elements as raw host-order bytes, so four floats give 16 bytes. The empty check keeps
// memcpy away from an empty vector's data pointer.
template <typename T> std::vector<uint8_t> bytesOf(const std::vector<T>& values)
{
    std::vector<uint8_t> out(values.size() * sizeof(T));
    if (!values.empty())
        std::memcpy(out.data(), values.data(), out.size());
    return out;
}

inline QByteArray writeTinyModel(const TinyModel& m)
{
    using flatbuffers::Offset;
    using flatbuffers::Table;
    // Gives the flatbuffers vtable slot of field i. Field 0 sits at offset 4 and each later field
    // is 2 bytes further on, so field(3) is 10.
    auto field = [](int i) { return flatbuffers::voffset_t(4 + 2 * i); };
    flatbuffers::FlatBufferBuilder fb;

    std::vector<Offset<Table>> buffers;
    // Buffer 0 is an empty table, so every tensor without data can refer to index 0.
    buffers.push_back(Offset<Table>(fb.EndTable(fb.StartTable())));
    // bufferOf[i] is the buffer index of tensor i. It runs parallel to m.tensors for the tensor
    // pass below.
    std::vector<uint32_t> bufferOf;
    for (const TinyTensor& t : m.tensors) {
        if (t.data.empty()) {
            bufferOf.push_back(0);
            continue;
        }
        // Aligns the start of the data vector to 16 bytes, so a reader can view it in place as
        // wider element types.
        fb.ForceVectorAlignment(t.data.size(), 1, 16);
        auto data = fb.CreateVector(t.data);
        const auto start = fb.StartTable();
        fb.AddOffset(field(0), data);
        buffers.push_back(Offset<Table>(fb.EndTable(start)));
        // Example: if tensors 0 and 2 carry data and tensor 1 does not, bufferOf becomes {1, 0,
        // 2}.
        bufferOf.push_back(uint32_t(buffers.size() - 1));
    }

    std::vector<Offset<Table>> tensors;
    for (size_t i = 0; i < m.tensors.size(); ++i) {
        const TinyTensor& t = m.tensors[i];
        // Shape, name and quantization are created before StartTable, because the builder cannot
        // make strings, vectors or tables while another table is open.
        auto shape = fb.CreateVector(t.shape);
        // An unnamed tensor gets t plus its index, e.g. t3.
        auto name = fb.CreateString(t.name.empty() ? "t" + std::to_string(i) : t.name);
        Offset<Table> quant;
        if (t.quantized) {
            auto scale = fb.CreateVector(std::vector<float> { 0.5f });
            auto zero = fb.CreateVector(std::vector<int64_t> { 0 });
            const auto q = fb.StartTable();
            fb.AddOffset(field(2), scale);
            fb.AddOffset(field(3), zero);
            quant = Offset<Table>(fb.EndTable(q));
        }
        const auto start = fb.StartTable();
        fb.AddOffset(field(0), shape);
        // AddElement skips a value equal to its default, so type 0 and buffer 0 are not stored and
        // a reader falls back to 0.
        fb.AddElement<int8_t>(field(1), int8_t(t.type), 0);
        fb.AddElement<uint32_t>(field(2), bufferOf[i], 0);
        fb.AddOffset(field(3), name);
        if (t.quantized)
            fb.AddOffset(field(4), quant);
        tensors.push_back(Offset<Table>(fb.EndTable(start)));
    }

    // Operator codes are de-duplicated by (builtin, custom) with a linear search, and the first
    // appearance fixes their order. codeOf[i] is the code index of op i; two plain ops with the
    // same builtin share one code.
    std::vector<std::pair<int, std::string>> codes;
    std::vector<uint32_t> codeOf;
    for (const TinyOp& op : m.ops) {
        std::pair<int, std::string> key { op.builtin, op.custom };
        size_t k = 0;
        while (k < codes.size() && codes[k] != key)
            ++k;
        if (k == codes.size())
            codes.push_back(key);
        codeOf.push_back(uint32_t(k));
    }
    std::vector<Offset<Table>> codeTables;
    for (const auto& [builtin, custom] : codes) {
        Offset<flatbuffers::String> name;
        if (!custom.empty())
            name = fb.CreateString(custom);
        const auto start = fb.StartTable();
        // Field 0 is a byte, so a builtin of 127 or more is capped there while field 3 keeps the
        // full value: builtin 150 writes 127 and 150.
        fb.AddElement<int8_t>(field(0), int8_t(builtin < 127 ? builtin : 127), 0);
        if (!custom.empty())
            fb.AddOffset(field(1), name);
        fb.AddElement<int32_t>(field(2), 1, 0);
        fb.AddElement<int32_t>(field(3), builtin, 0);
        codeTables.push_back(Offset<Table>(fb.EndTable(start)));
    }

    std::vector<Offset<Table>> ops;
    for (size_t i = 0; i < m.ops.size(); ++i) {
        const TinyOp& op = m.ops[i];
        auto inputs = fb.CreateVector(op.inputs);
        auto outputs = fb.CreateVector(op.outputs);
        Offset<Table> options;
        // The options table is finished before the op table opens. Its fields come straight from
        // the int and byte pairs, and a pair whose value is 0 is omitted as the default.
        if (op.optionsType) {
            const auto o = fb.StartTable();
            for (const auto& [f, v] : op.ints)
                fb.AddElement<int32_t>(field(f), v, 0);
            for (const auto& [f, v] : op.bytes)
                fb.AddElement<int8_t>(field(f), v, 0);
            options = Offset<Table>(fb.EndTable(o));
        }
        const auto start = fb.StartTable();
        // With default 0, code index 0 and an optionsType of 0 are not stored.
        fb.AddElement<uint32_t>(field(0), codeOf[i], 0);
        fb.AddOffset(field(1), inputs);
        fb.AddOffset(field(2), outputs);
        fb.AddElement<uint8_t>(field(3), uint8_t(op.optionsType), 0);
        // The options offset is only valid when it was built above, hence the same condition.
        if (op.optionsType)
            fb.AddOffset(field(4), options);
        ops.push_back(Offset<Table>(fb.EndTable(start)));
    }

    // All four vectors must exist before the subgraph table is opened.
    auto tensorVec = fb.CreateVector(tensors);
    auto inputs = fb.CreateVector(m.inputs);
    auto outputs = fb.CreateVector(m.outputs);
    auto opVec = fb.CreateVector(ops);
    const auto sg = fb.StartTable();
    fb.AddOffset(field(0), tensorVec);
    fb.AddOffset(field(1), inputs);
    fb.AddOffset(field(2), outputs);
    fb.AddOffset(field(3), opVec);
    const Offset<Table> subgraph(fb.EndTable(sg));

    auto codeVec = fb.CreateVector(codeTables);
    // The model always has exactly one subgraph.
    auto subgraphs = fb.CreateVector(std::vector<Offset<Table>> { subgraph });
    auto bufferVec = fb.CreateVector(buffers);
    const auto root = fb.StartTable();
    // Root slot 3 stays empty; the buffers go to slot 4.
    fb.AddElement<uint32_t>(field(0), m.version, 0);
    fb.AddOffset(field(1), codeVec);
    fb.AddOffset(field(2), subgraphs);
    fb.AddOffset(field(4), bufferVec);
    fb.Finish(Offset<Table>(fb.EndTable(root)), "TFL3");
    // QByteArray copies the finished bytes, so the builder may be destroyed on return.
    return QByteArray(reinterpret_cast<const char*>(fb.GetBufferPointer()), int(fb.GetSize()));
}

// input [1,4] -> FULLY_CONNECTED (float16 weights behind DEQUANTIZE, bias)
// -> LOGISTIC; CONCATENATION of both, then ADD with the input and a ReLU.
// Outputs: the sum [1,4] and the logistic [1,2].
inline TinyModel tinyDenseModel()
{
    TinyModel m;
    // Tensor indices follow insertion order: input 0, w16 1, w 2, bias 3, fc 4, sigmoid 5, concat
    // 6, sum 7.
    const int in = m.add({ { 1, 4 }, 0, {}, "input" });
    // float16 bits of 0.5, -1.25, 2, 0 / 1, 1, -0.5, 0.25 (rows of the [2,4] weights).
    const std::vector<uint16_t> half { 0x3800, 0xbd00, 0x4000, 0x0000, 0x3c00, 0x3c00, 0xb800, 0x3400 };
    const int w16 = m.add({ { 2, 4 }, 1, bytesOf(half), "w16" });
    // Has no data; the first op fills it at run time from w16.
    const int w = m.add({ { 2, 4 }, 0, {}, "w" });
    const int bias = m.add({ { 2 }, 0, bytesOf(std::vector<float> { 0.25f, -1.0f }), "bias" });
    const int fc = m.add({ { 1, 2 }, 0, {}, "fc" });
    const int sig = m.add({ { 1, 2 }, 0, {}, "sigmoid" });
    const int cat = m.add({ { 1, 4 }, 0, {}, "concat" });
    const int sum = m.add({ { 1, 4 }, 0, {}, "sum" });
    m.ops.push_back(tinyOp(6, { w16 }, { w }));
    m.ops.push_back(tinyOp(9, { in, w, bias }, { fc }, 8));
    m.ops.push_back(tinyOp(14, { fc }, { sig }));
    // Joins fc [1,2] and sigmoid [1,2] into the [1,4] concat. Its single option int, at field 0,
    // is -1.
    m.ops.push_back(tinyOp(2, { fc, sig }, { cat }, 10, { { 0, -1 } }));
    // The single option byte sets field 0 to 1. Both inputs, concat and input, are [1,4], as is
    // sum.
    m.ops.push_back(tinyOp(0, { cat, in }, { sum }, 11, {}, { { 0, 1 } }));
    m.inputs = { in };
    // The output order matters to tests: sum first, then sigmoid.
    m.outputs = { sum, sig };
    return m;
}

// input [1,5,5,2] -> CONV_2D 3x3 stride 2 SAME with ReLU6 -> [1,3,3,3].
inline TinyModel tinyConvModel()
{
    TinyModel m;
    const int in = m.add({ { 1, 5, 5, 2 }, 0, {}, "input" });
    // Holds 3*3*3*2 = 54 weights for the [3,3,3,2] tensor.
    std::vector<float> weights(3 * 3 * 3 * 2);
    for (size_t i = 0; i < weights.size(); ++i)
        weights[i] = float(int(i % 7) - 3) * 0.125f;
    const int w = m.add({ { 3, 3, 3, 2 }, 0, bytesOf(weights), "w" });
    const int b = m.add({ { 3 }, 0, bytesOf(std::vector<float> { 0.5f, -0.5f, 1.0f }), "b" });
    // With SAME padding and stride 2, each 5-wide spatial dimension gives ceil(5/2) = 3.
    const int out = m.add({ { 1, 3, 3, 3 }, 0, {}, "out" });
    // The byte pair {0, 0} has value 0 and is not written, so only byte field 3 appears in the
    // options table.
    m.ops.push_back(tinyOp(3, { in, w, b }, { out }, 1, { { 1, 2 }, { 2, 2 } }, { { 0, 0 }, { 3, 3 } }));
    m.inputs = { in };
    m.outputs = { out };
    return m;
}

// One of each remaining operator on odd sizes: PAD (float16 weights behind
// DEQUANTIZE), MAX_POOL_2D, DEPTHWISE_CONV_2D, PRELU, RESIZE_BILINEAR with
// half-pixel centres, MEAN, RESHAPE, LOGISTIC, CONCATENATION.
inline TinyModel tinyAllOpsModel()
{
    TinyModel m;
    int in = m.add({ { 1, 4, 4, 2 }, 0, {}, "in" });
    // Pads are (before, after) per dimension: 0/0, 1/1, 0/1, 0/2. So [1,4,4,2] grows to
    // [1,4+2,4+1,2+2] = [1,6,5,4].
    int pads = m.add({ { 4, 2 }, 2, bytesOf(std::vector<int> { 0, 0, 1, 1, 0, 1, 0, 2 }), "pads" });
    int padded = m.add({ { 1, 6, 5, 4 }, 0, {}, "padded" });
    m.ops.push_back(tinyOp(34, { in, pads }, { padded }, 22));
    int pool = m.add({ { 1, 3, 3, 4 }, 0, {}, "pool" });
    // The 6x5 padded map becomes 3x3. All four option ints are 2.
    m.ops.push_back(tinyOp(17, { padded }, { pool }, 5, { { 1, 2 }, { 2, 2 }, { 3, 2 }, { 4, 2 } }));
    std::vector<uint16_t> halves(36);
    const uint16_t cycle[5] = { 0x3c00, 0xb800, 0x3400, 0x4000, 0xbe00 }; // 1, -0.5, 0.25, 2, -1.5
    // Cycles through 5 values over 36 = 3x3x4 elements, so the pattern does not line up with the 4
    // channels: element 5 restarts the cycle on channel 1.
    for (size_t i = 0; i < halves.size(); ++i)
        halves[i] = cycle[i % 5];
    int dw = m.add({ { 1, 3, 3, 4 }, 1, bytesOf(halves), "dw16" });
    int dwf = m.add({ { 1, 3, 3, 4 }, 0, {}, "dw" });
    m.ops.push_back(tinyOp(6, { dw }, { dwf }));
    int dwo = m.add({ { 1, 3, 3, 4 }, 0, {}, "dwo" });
    int dwb = m.add({ { 4 }, 0, bytesOf(std::vector<float> { 0.0f, -0.5f, 0.5f, 1.0f }), "dwb" });
    m.ops.push_back(tinyOp(4, { pool, dwf, dwb }, { dwo }, 2, { { 1, 1 }, { 2, 1 }, { 3, 1 } }, { { 4, 1 } }));
    // The [1,1,4] slope gives one value per channel, broadcast over the [1,3,3,4] input.
    int slope = m.add({ { 1, 1, 4 }, 0, bytesOf(std::vector<float> { 0.1f, 0.2f, 0.3f, 0.4f }), "slope" });
    int pr = m.add({ { 1, 3, 3, 4 }, 0, {}, "prelu" });
    m.ops.push_back(tinyOp(54, { dwo, slope }, { pr }));
    int size = m.add({ { 2 }, 2, bytesOf(std::vector<int> { 6, 6 }), "size" });
    int rs = m.add({ { 1, 6, 6, 4 }, 0, {}, "resized" });
    m.ops.push_back(tinyOp(23, { pr, size }, { rs }, 15, {}, { { 3, 1 } }));
    int axes = m.add({ { 2 }, 2, bytesOf(std::vector<int> { 1, 2 }), "axes" });
    // Averaging over axes 1 and 2 of [1,6,6,4] leaves [1,4].
    int mean = m.add({ { 1, 4 }, 0, {}, "mean" });
    m.ops.push_back(tinyOp(40, { rs, axes }, { mean }, 27));
    int shape = m.add({ { 3 }, 2, bytesOf(std::vector<int> { 1, 36, 4 }), "shape" });
    // 36 = 6 x 6, the spatial grid flattened.
    int flat = m.add({ { 1, 36, 4 }, 0, {}, "flat" });
    m.ops.push_back(tinyOp(22, { rs, shape }, { flat }));
    int lg = m.add({ { 1, 36, 4 }, 0, {}, "logistic" });
    m.ops.push_back(tinyOp(14, { flat }, { lg }));
    // flat and logistic, each [1,36,4], join into [1,72,4]. The option int here is 1.
    int cat = m.add({ { 1, 72, 4 }, 0, {}, "concat" });
    m.ops.push_back(tinyOp(2, { flat, lg }, { cat }, 10, { { 0, 1 } }));
    m.inputs = { in };
    m.outputs = { cat, mean };
    return m;
}

} // namespace flurbeam::testing
