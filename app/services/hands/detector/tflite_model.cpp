/*
 * Parses a TensorFlow Lite flatbuffer into a Model of tensors and operators, checking every
 * offset, index and size against the file before use, so a damaged model ends in an error message
 * instead of a bad read. Reader wraps a flatbuffers Verifier and reads table fields by index. Each
 * table is opened with begin() and closed with end() in nested order, and the first failure
 * message is kept. Model::parse walks the root table, the operator codes, the buffers, the single
 * subgraph's tensors and then its operators, resolving each operator's code index and checking
 * each tensor index against the tensor list. Constant tensor data is not copied: Tensor::data
 * points into the byte array passed in, which must outlive the model and stay unchanged.
 */
#include "tflite_model.h"

#include <flatbuffers/flatbuffers.h>

#include <limits>

namespace flurbeam::tflite {

namespace {

using flatbuffers::Offset;
using flatbuffers::String;
using flatbuffers::Table;
using flatbuffers::uoffset_t;
using flatbuffers::Vector;
using flatbuffers::voffset_t;

// Maps a schema field index to its vtable slot. The first two vtable entries hold the vtable and
// table sizes, so field 0 sits at byte 4 and field 3 at 4 + 2*3 = 10.
constexpr voffset_t field(int index)
{
    return voffset_t(4 + 2 * index);
}

// Union type tags of the builtin options we read.
enum OptionsType : int {
    kConv2dOptions = 1,
    kDepthwiseConv2dOptions = 2,
    kPool2dOptions = 5,
    kFullyConnectedOptions = 8,
    kConcatenationOptions = 10,
    kAddOptions = 11,
    kResizeBilinearOptions = 15,
    kReducerOptions = 27,
};

// Upper bound on any tensor's element count, 2^28 = 268,435,456; parse rejects a shape whose
// product would exceed it before the multiplication can overflow.
constexpr size_t kMaxTensorElements = size_t(1) << 28;

// Bytes per element for the types that can carry constant data. Any other type yields 0, which
// parse rejects when the tensor has a buffer with bytes in it.
size_t typeSize(int type)
{
    switch (type) {
    case kFloat32:
    case kInt32:
        return 4;
    case kFloat16:
        return 2;
    case kUint8:
    case kInt8:
        return 1;
    case kInt64:
        return 8;
    default:
        return 0;
    }
}

// Reads tables by field index. Every offset is checked by the verifier before
// it is followed, so a damaged file ends in an error, never a read outside it.
class Reader {
public:
    Reader(const uint8_t* buf, size_t len)
        : _buf(buf)
        , _len(len)
        , _verifier(buf, len, options())
    {
    }

    // First failure message; stays empty while all reads succeed.
    QString error;

    // Keeps only the first reason so the earliest failure is reported, and always returns false so
    // callers can return its result directly.
    bool fail(const QString& why)
    {
        if (error.isEmpty())
            error = why;
        return false;
    }

    bool root(const Table** out)
    {
        // At least 8 bytes are needed: the root offset, then the 4-byte file identifier that
        // follows it.
        if (_len < 8 || _len >= size_t(FLATBUFFERS_MAX_BUFFER_SIZE))
            return fail(QStringLiteral("file too small or too large"));
        if (!flatbuffers::BufferHasIdentifier(_buf, "TFL3"))
            return fail(QStringLiteral("not a TensorFlow Lite model (no TFL3 identifier)"));
        // VerifyOffset returns 0 when the root offset or its target lies outside the buffer;
        // otherwise the root table starts that many bytes into it.
        const uoffset_t o = _verifier.VerifyOffset(size_t(0));
        if (!o)
            return fail(QStringLiteral("bad root offset"));
        *out = reinterpret_cast<const Table*>(_buf + o);
        return true;
    }

    // Every begin() must be matched by end() once the table's fields are read, because the
    // verifier counts nesting depth and opened tables; more than 16 nested levels or 200000 tables
    // make begin fail.
    bool begin(const Table* t, const char* what)
    {
        if (!t->VerifyTableStart(_verifier))
            return fail(QStringLiteral("bad %1 table").arg(QLatin1String(what)));
        return true;
    }
    void end() { _verifier.EndTable(); }

    // Checks that the field, if present, lies inside the buffer and is aligned for T. An absent
    // field reads as def, so a missing optional field is not an error.
    template <typename T> bool scalar(const Table* t, int f, T def, T* out)
    {
        if (!t->VerifyField<T>(_verifier, field(f), sizeof(T)))
            return fail(QStringLiteral("bad scalar field"));
        *out = t->GetField<T>(field(f), def);
        return true;
    }

    // Succeeds with *out null when the field is absent. A present vector has its length and all
    // its elements checked to lie inside the buffer, so indexing below size() stays in bounds.
    template <typename T> bool vector(const Table* t, int f, const Vector<T>** out)
    {
        *out = nullptr;
        if (!t->VerifyOffset(_verifier, field(f)))
            return fail(QStringLiteral("bad vector offset"));
        auto* v = t->GetPointer<const Vector<T>*>(field(f));
        if (v && !_verifier.VerifyVector(v))
            return fail(QStringLiteral("vector outside the file"));
        *out = v;
        return true;
    }

    // An absent string and an empty one both give an empty result.
    bool string(const Table* t, int f, std::string* out)
    {
        out->clear();
        if (!t->VerifyOffset(_verifier, field(f)))
            return fail(QStringLiteral("bad string offset"));
        auto* s = t->GetPointer<const String*>(field(f));
        if (s && !_verifier.VerifyString(s))
            return fail(QStringLiteral("string outside the file"));
        if (s)
            out->assign(s->c_str(), s->size());
        return true;
    }

    // Checks only the offset to the subtable; the caller must call begin() on a non-null result
    // before reading any of its fields.
    bool subtable(const Table* t, int f, const Table** out)
    {
        *out = nullptr;
        if (!t->VerifyOffset(_verifier, field(f)))
            return fail(QStringLiteral("bad table offset"));
        *out = t->GetPointer<const Table*>(field(f));
        return true;
    }

    // A vector of tables: the vector itself, then element i on demand.
    bool tables(const Table* t, int f, const Vector<Offset<Table>>** out) { return vector(t, f, out); }

    // Element offsets are relative to their own position, so the table lies at pos + o. Callers
    // keep i below v->size() by looping to size(), and the verified vector keeps pos inside the
    // buffer; for i = 2 the offset is read 8 bytes past the vector's data start.
    bool element(const Vector<Offset<Table>>* v, uoffset_t i, const Table** out)
    {
        const size_t pos = size_t(reinterpret_cast<const uint8_t*>(v->Data()) - _buf) + size_t(i) * sizeof(uoffset_t);
        const uoffset_t o = _verifier.VerifyOffset(pos);
        if (!o)
            return fail(QStringLiteral("bad table offset in a vector"));
        *out = reinterpret_cast<const Table*>(_buf + pos + o);
        return true;
    }

    // Leaves out empty when the field is absent.
    bool ints(const Table* t, int f, std::vector<int>* out)
    {
        const Vector<int32_t>* v = nullptr;
        if (!vector(t, f, &v))
            return false;
        out->clear();
        if (v)
            out->assign(v->begin(), v->end());
        return true;
    }

private:
    // Caps nesting depth and the total number of tables opened in one parse, bounding the work a
    // crafted file can cause.
    static flatbuffers::Verifier::Options options()
    {
        flatbuffers::Verifier::Options o;
        o.max_depth = 16;
        o.max_tables = 200000;
        return o;
    }

    const uint8_t* _buf;
    size_t _len;
    flatbuffers::Verifier _verifier;
};

// Fills only the fields that belong to the given options type and leaves the rest of o as it was;
// an unknown type still has its table verified but reads nothing.
bool readOptions(Reader& r, const Table* t, int type, OperatorOptions* o)
{
    if (!r.begin(t, "operator options"))
        return false;
    bool ok = true;
    // The helpers chain through ok, so after the first bad field the remaining reads are skipped
    // and their outputs left unchanged; readOptions then returns false.
    auto i8 = [&](int f, int def, int* out) {
        int8_t v = 0;
        ok = ok && r.scalar<int8_t>(t, f, int8_t(def), &v);
        if (ok)
            *out = v;
    };
    auto i32 = [&](int f, int def, int* out) {
        int32_t v = 0;
        ok = ok && r.scalar<int32_t>(t, f, def, &v);
        if (ok)
            *out = v;
    };
    auto flag = [&](int f, bool* out) {
        uint8_t v = 0;
        ok = ok && r.scalar<uint8_t>(t, f, 0, &v);
        if (ok)
            *out = v != 0;
    };
    switch (type) {
    case kConv2dOptions:
        i8(0, kPaddingSame, &o->padding);
        i32(1, 0, &o->strideW);
        i32(2, 0, &o->strideH);
        i8(3, kActNone, &o->activation);
        i32(4, 1, &o->dilationW);
        i32(5, 1, &o->dilationH);
        break;
    case kDepthwiseConv2dOptions:
        i8(0, kPaddingSame, &o->padding);
        i32(1, 0, &o->strideW);
        i32(2, 0, &o->strideH);
        i32(3, 0, &o->depthMultiplier);
        i8(4, kActNone, &o->activation);
        i32(5, 1, &o->dilationW);
        i32(6, 1, &o->dilationH);
        break;
    case kPool2dOptions:
        i8(0, kPaddingSame, &o->padding);
        i32(1, 0, &o->strideW);
        i32(2, 0, &o->strideH);
        i32(3, 0, &o->filterW);
        i32(4, 0, &o->filterH);
        i8(5, kActNone, &o->activation);
        break;
    case kFullyConnectedOptions:
        i8(0, kActNone, &o->activation);
        i8(1, 0, &o->weightsFormat);
        flag(2, &o->keepNumDims);
        break;
    case kConcatenationOptions:
        i32(0, 0, &o->axis);
        i8(1, kActNone, &o->activation);
        break;
    case kAddOptions:
        i8(0, kActNone, &o->activation);
        break;
    case kResizeBilinearOptions:
        flag(2, &o->alignCorners);
        flag(3, &o->halfPixelCenters);
        break;
    case kReducerOptions:
        flag(0, &o->keepDims);
        break;
    default:
        break;
    }
    // Closed even after a failed read so the begin/end pairing stays balanced.
    r.end();
    return ok;
}

// Accepts -1 only when allowAbsent is set, as for optional operator inputs. With 5 tensors, index
// 5 fails as "operator input refers to tensor 5 of 5".
bool checkIndices(Reader& r, const std::vector<int>& list, size_t tensorCount, bool allowAbsent, const char* what)
{
    for (int i : list) {
        if (allowAbsent && i == -1)
            continue;
        if (i < 0 || size_t(i) >= tensorCount)
            return r.fail(
                QStringLiteral("%1 refers to tensor %2 of %3").arg(QLatin1String(what)).arg(i).arg(tensorCount));
    }
    return true;
}

} // namespace

// Gives a readable operator name for messages; a code without a case here, such as 200, becomes
// "builtin operator 200".
QString builtinName(int builtin)
{
    switch (builtin) {
    case kAdd:
        return QStringLiteral("ADD");
    case 1:
        return QStringLiteral("AVERAGE_POOL_2D");
    case kConcatenation:
        return QStringLiteral("CONCATENATION");
    case kConv2d:
        return QStringLiteral("CONV_2D");
    case kDepthwiseConv2d:
        return QStringLiteral("DEPTHWISE_CONV_2D");
    case kDequantize:
        return QStringLiteral("DEQUANTIZE");
    case kFullyConnected:
        return QStringLiteral("FULLY_CONNECTED");
    case kLogistic:
        return QStringLiteral("LOGISTIC");
    case kMaxPool2d:
        return QStringLiteral("MAX_POOL_2D");
    case 18:
        return QStringLiteral("MUL");
    case 19:
        return QStringLiteral("RELU");
    case 21:
        return QStringLiteral("RELU6");
    case kReshape:
        return QStringLiteral("RESHAPE");
    case kResizeBilinear:
        return QStringLiteral("RESIZE_BILINEAR");
    case 25:
        return QStringLiteral("SOFTMAX");
    case kCustom:
        return QStringLiteral("CUSTOM");
    case kPad:
        return QStringLiteral("PAD");
    case kMean:
        return QStringLiteral("MEAN");
    case kPrelu:
        return QStringLiteral("PRELU");
    default:
        return QStringLiteral("builtin operator %1").arg(builtin);
    }
}

// Reads operator codes and buffers before the subgraph, since tensors and operators refer to them
// by index, and returns nullopt on the first problem, with the reason in *error when error is
// non-null.
std::optional<Model> Model::parse(const QByteArray& bytes, QString* error)
{
    auto* buf = reinterpret_cast<const uint8_t*>(bytes.constData());
    Reader r(buf, size_t(bytes.size()));
    Model model;
    // Prefixes "model: " to the Reader's message, or reports "malformed" when a failure left no
    // message.
    auto failed = [&]() -> std::optional<Model> {
        if (error)
            *error = QStringLiteral("model: ") + (r.error.isEmpty() ? QStringLiteral("malformed") : r.error);
        return std::nullopt;
    };

    const Table* root = nullptr;
    if (!r.root(&root) || !r.begin(root, "model"))
        return failed();
    uint32_t version = 0;
    const Vector<Offset<Table>>* codes = nullptr;
    const Vector<Offset<Table>>* subgraphs = nullptr;
    const Vector<Offset<Table>>* buffers = nullptr;
    // Root fields: 0 schema version, 1 operator codes, 2 subgraphs, 4 buffers; field 3 is not
    // read.
    if (!r.scalar<uint32_t>(root, 0, 0, &version) || !r.tables(root, 1, &codes) || !r.tables(root, 2, &subgraphs)
        || !r.tables(root, 4, &buffers))
        return failed();
    if (version != 3) {
        r.fail(QStringLiteral("unsupported schema version %1").arg(version));
        return failed();
    }
    if (!subgraphs || subgraphs->size() == 0) {
        r.fail(QStringLiteral("no subgraph"));
        return failed();
    }
    // Extra subgraphs would only serve control flow, which no supported operator uses.
    if (subgraphs->size() != 1) {
        r.fail(QStringLiteral("%1 subgraphs; only single-graph models are supported").arg(subgraphs->size()));
        return failed();
    }

    struct Code {
        int builtin;
        int version;
        std::string custom;
    };
    std::vector<Code> opcodes;
    // A model without operator codes leaves opcodes empty, so any operator in it later fails the
    // code-index check.
    for (uoffset_t i = 0; codes && i < codes->size(); ++i) {
        const Table* c = nullptr;
        if (!r.element(codes, i, &c) || !r.begin(c, "operator code"))
            return failed();
        int8_t deprecatedCode = 0;
        int32_t code = 0, ver = 1;
        Code oc;
        // Operator code fields: 0 the narrow legacy code, 1 custom name, 2 version defaulting to
        // 1, 3 the 32-bit code.
        if (!r.scalar<int8_t>(c, 0, 0, &deprecatedCode) || !r.string(c, 1, &oc.custom)
            || !r.scalar<int32_t>(c, 2, 1, &ver) || !r.scalar<int32_t>(c, 3, 0, &code))
            return failed();
        r.end();
        // Files written before the code widened to 32 bits keep it in the old field.
        oc.builtin = std::max<int>(code, deprecatedCode);
        oc.version = ver;
        opcodes.push_back(std::move(oc));
    }

    struct Blob {
        const uint8_t* data;
        size_t size;
    };
    std::vector<Blob> blobs;
    for (uoffset_t i = 0; buffers && i < buffers->size(); ++i) {
        const Table* b = nullptr;
        if (!r.element(buffers, i, &b) || !r.begin(b, "buffer"))
            return failed();
        const Vector<uint8_t>* data = nullptr;
        uint64_t offset = 0;
        if (!r.vector(b, 0, &data) || !r.scalar<uint64_t>(b, 1, 0, &offset))
            return failed();
        r.end();
        // Only an offset of 0 or 1 is accepted, so every buffer's bytes come from inside the
        // parsed file.
        if (offset > 1) {
            r.fail(QStringLiteral("buffer %1 lies outside the flatbuffer; not supported").arg(i));
            return failed();
        }
        // An absent or empty data vector becomes a null blob, marking a tensor without constant
        // data.
        blobs.push_back(data && data->size() ? Blob { data->Data(), data->size() } : Blob { nullptr, 0 });
    }

    const Table* sg = nullptr;
    if (!r.element(subgraphs, 0, &sg) || !r.begin(sg, "subgraph"))
        return failed();
    const Vector<Offset<Table>>* tensors = nullptr;
    const Vector<Offset<Table>>* ops = nullptr;
    // Subgraph fields: 0 tensors, 1 graph inputs, 2 graph outputs, 3 operators.
    if (!r.tables(sg, 0, &tensors) || !r.ints(sg, 1, &model.inputs) || !r.ints(sg, 2, &model.outputs)
        || !r.tables(sg, 3, &ops))
        return failed();

    for (uoffset_t i = 0; tensors && i < tensors->size(); ++i) {
        const Table* t = nullptr;
        if (!r.element(tensors, i, &t) || !r.begin(t, "tensor"))
            return failed();
        Tensor tensor;
        int8_t type = 0;
        uint32_t buffer = 0;
        const Table* quant = nullptr;
        const Table* sparsity = nullptr;
        // Tensor fields: 0 shape, 1 type, 2 buffer index, 3 name, 4 quantization, 6 sparsity;
        // field 5 is not read.
        if (!r.ints(t, 0, &tensor.shape) || !r.scalar<int8_t>(t, 1, 0, &type) || !r.scalar<uint32_t>(t, 2, 0, &buffer)
            || !r.string(t, 3, &tensor.name) || !r.subtable(t, 4, &quant) || !r.subtable(t, 6, &sparsity))
            return failed();
        // Opened and closed inside the tensor's own begin/end pair so nesting stays balanced; the
        // tensor counts as quantized only when the table holds at least one scale.
        if (quant) {
            if (!r.begin(quant, "quantization"))
                return failed();
            const Vector<float>* scale = nullptr;
            if (!r.vector(quant, 2, &scale))
                return failed();
            r.end();
            tensor.quantized = scale && scale->size() > 0;
        }
        r.end();
        // The sparsity table is only tested for presence, never opened, because any sparse tensor
        // is rejected.
        if (sparsity) {
            r.fail(QStringLiteral("tensor %1 is sparse; not supported").arg(i));
            return failed();
        }
        tensor.type = type;
        // Each dimension is checked before multiplying, so the product never overflows: for [1,
        // 16384, 16384] the last step tests 16384 > 2^28 / 16384 = 16384, which passes and gives
        // exactly 2^28, while [1, 16385, 16384] fails. A zero dimension gives 0 elements and skips
        // the division; an empty shape keeps 1.
        size_t elements = 1;
        for (int d : tensor.shape) {
            if (d < 0 || size_t(d) > kMaxTensorElements || (d && elements > kMaxTensorElements / size_t(d))) {
                r.fail(QStringLiteral("tensor %1 has a bad shape").arg(i));
                return failed();
            }
            elements *= size_t(d);
        }
        if (tensor.shape.size() > 6) {
            r.fail(QStringLiteral("tensor %1 has %2 dimensions").arg(i).arg(tensor.shape.size()));
            return failed();
        }
        // Buffer index 0 is allowed even when the file has no buffers; otherwise the index must
        // name an existing buffer.
        if (buffer >= blobs.size() && !(buffer == 0 && blobs.empty())) {
            r.fail(QStringLiteral("tensor %1 refers to buffer %2 of %3").arg(i).arg(buffer).arg(blobs.size()));
            return failed();
        }
        // A tensor with bytes must match its shape exactly: float32 of shape [2, 3] needs 2*3*4 =
        // 24 bytes. A type with width 0 is always rejected here, and its message reports the
        // element count as the needed byte count.
        if (!blobs.empty() && blobs[buffer].data) {
            const size_t width = typeSize(type);
            if (!width || blobs[buffer].size != elements * width) {
                r.fail(QStringLiteral("tensor %1 holds %2 bytes, its shape needs %3")
                           .arg(i)
                           .arg(blobs[buffer].size)
                           .arg(elements * (width ? width : 1)));
                return failed();
            }
            tensor.data = blobs[buffer].data;
            tensor.size = blobs[buffer].size;
        }
        model.tensors.push_back(std::move(tensor));
    }
    const size_t tensorCount = model.tensors.size();
    // Unlike operator inputs, graph inputs and outputs may not be -1.
    if (!checkIndices(r, model.inputs, tensorCount, false, "graph input")
        || !checkIndices(r, model.outputs, tensorCount, false, "graph output"))
        return failed();

    // Operators come after all tensors so their indices are checked against the final tensor
    // count.
    for (uoffset_t i = 0; ops && i < ops->size(); ++i) {
        const Table* o = nullptr;
        if (!r.element(ops, i, &o) || !r.begin(o, "operator"))
            return failed();
        Operator op;
        uint32_t codeIndex = 0;
        uint8_t optionsType = 0;
        const Table* options = nullptr;
        if (!r.scalar<uint32_t>(o, 0, 0, &codeIndex) || !r.ints(o, 1, &op.inputs) || !r.ints(o, 2, &op.outputs)
            || !r.scalar<uint8_t>(o, 3, 0, &optionsType) || !r.subtable(o, 4, &options))
            return failed();
        // Options are read while the operator table is still open, keeping the verifier's nesting
        // in order; the type tag selects which fields readOptions fills.
        if (options && !readOptions(r, options, optionsType, &op.options))
            return failed();
        r.end();
        if (codeIndex >= opcodes.size()) {
            r.fail(QStringLiteral("operator %1 refers to operator code %2 of %3")
                       .arg(i)
                       .arg(codeIndex)
                       .arg(opcodes.size()));
            return failed();
        }
        op.builtin = opcodes[codeIndex].builtin;
        op.version = opcodes[codeIndex].version;
        op.customName = opcodes[codeIndex].custom;
        // With no options table the type is stored as 0 whatever tag the file set.
        op.optionsType = options ? optionsType : 0;
        if (!checkIndices(r, op.inputs, tensorCount, true, "operator input")
            || !checkIndices(r, op.outputs, tensorCount, false, "operator output"))
            return failed();
        model.operators.push_back(std::move(op));
    }
    // Closes the subgraph table and then the model table, matching the two begin calls still open.
    r.end();
    r.end();
    return model;
}

} // namespace flurbeam::tflite
