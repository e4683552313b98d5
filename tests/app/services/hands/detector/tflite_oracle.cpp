/*
 * Loads the TensorFlow Lite C library with dlopen, resolves each entry point it uses into an Api
 * table, and runs a model on the library's own builtin kernels as a reference for tests. open
 * first builds a throwaway interpreter whose delegate only records the kernel registration of each
 * node. It then builds the real interpreter through an op resolver that serves just those records.
 * The model, options and interpreter are kept as opaque pointers; close frees them at the start of
 * every open and on destruction, while the model bytes stay in _model. load must succeed before
 * anything else, and open before the tensor accessors.
 */
#include "tflite_oracle.h"

#include <tensorflow/lite/c/c_api.h>
#include <tensorflow/lite/c/common.h>

#include <dlfcn.h>

#include <cstring>
#include <map>

namespace flurbeam::testing {

namespace {

// Exported by the library but declared in a header the package leaves out.
using CreateWithSelectedOpsFn = TfLiteInterpreter* (*)(const TfLiteModel*, const TfLiteInterpreterOptions*);
using FindBuiltinFn = const TfLiteRegistration* (*)(void*, int, int);
using FindCustomFn = const TfLiteRegistration* (*)(void*, const char*, int);
using SetOpResolverFn = void (*)(TfLiteInterpreterOptions*, FindBuiltinFn, FindCustomFn, void*);

// Kernel registrations copied out of a first interpreter, keyed by builtin code.
struct Kernels {
    // Keyed by builtin code, so all nodes of one operator share a single registration. A later
    // node overwrites the copy stored for the same code.
    std::map<int, TfLiteRegistration> builtins;
};

} // namespace

// One function pointer for each C API call, typed through decltype of the header's declaration and
// filled by load. It also holds two hand-typed pointers for calls the headers leave out, and the
// harvested kernels.
struct TfliteOracle::Api {
// Declares a member named after the C function, with that function's pointer type, starting as
// null.
#define ORACLE_FN(name) decltype(&::name) name = nullptr
    ORACLE_FN(TfLiteModelCreate);
    ORACLE_FN(TfLiteModelDelete);
    ORACLE_FN(TfLiteInterpreterOptionsCreate);
    ORACLE_FN(TfLiteInterpreterOptionsDelete);
    ORACLE_FN(TfLiteInterpreterOptionsSetNumThreads);
    ORACLE_FN(TfLiteInterpreterOptionsAddDelegate);
    ORACLE_FN(TfLiteInterpreterCreate);
    ORACLE_FN(TfLiteInterpreterDelete);
    ORACLE_FN(TfLiteInterpreterAllocateTensors);
    ORACLE_FN(TfLiteInterpreterInvoke);
    ORACLE_FN(TfLiteInterpreterGetInputTensorCount);
    ORACLE_FN(TfLiteInterpreterGetInputTensor);
    ORACLE_FN(TfLiteInterpreterGetOutputTensorCount);
    ORACLE_FN(TfLiteInterpreterGetOutputTensor);
    ORACLE_FN(TfLiteTensorNumDims);
    ORACLE_FN(TfLiteTensorDim);
    ORACLE_FN(TfLiteTensorByteSize);
    ORACLE_FN(TfLiteTensorData);
    ORACLE_FN(TfLiteTensorName);
    ORACLE_FN(TfLiteTensorType);
    ORACLE_FN(TfLiteDelegateCreate);
#undef ORACLE_FN
    CreateWithSelectedOpsFn TfLiteInterpreterCreateWithSelectedOps = nullptr;
    SetOpResolverFn TfLiteInterpreterOptionsSetOpResolver = nullptr;
    Kernels kernels;
};

std::unique_ptr<TfliteOracle> TfliteOracle::load(const QString& libraryPath, QString* error)
{
    // RTLD_NOW binds every symbol at load, so an unresolvable dependency fails here and not
    // mid-run. RTLD_LOCAL keeps the library's symbols out of the global namespace.
    void* lib = dlopen(libraryPath.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        *error = QStringLiteral("cannot load %1: %2").arg(libraryPath, QString::fromLocal8Bit(dlerror()));
        return nullptr;
    }
    // The constructor is private, so make_unique cannot reach it and new is used directly.
    std::unique_ptr<TfliteOracle> oracle(new TfliteOracle);
    oracle->_library = lib;
    oracle->_api = std::make_unique<Api>();
    Api& a = *oracle->_api;
    bool ok = true;
    // Casts dlsym's result to the member's own pointer type. A missing symbol clears ok and
    // rewrites the error, so the message names the last symbol that was missing.
    auto resolve = [&](auto& fn, const char* name) {
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
        if (!fn) {
            ok = false;
            *error = QStringLiteral("%1 lacks %2").arg(libraryPath, QLatin1String(name));
        }
    };
#define ORACLE_RESOLVE(name) resolve(a.name, #name)
    ORACLE_RESOLVE(TfLiteModelCreate);
    ORACLE_RESOLVE(TfLiteModelDelete);
    ORACLE_RESOLVE(TfLiteInterpreterOptionsCreate);
    ORACLE_RESOLVE(TfLiteInterpreterOptionsDelete);
    ORACLE_RESOLVE(TfLiteInterpreterOptionsSetNumThreads);
    ORACLE_RESOLVE(TfLiteInterpreterOptionsAddDelegate);
    ORACLE_RESOLVE(TfLiteInterpreterCreate);
    ORACLE_RESOLVE(TfLiteInterpreterDelete);
    ORACLE_RESOLVE(TfLiteInterpreterAllocateTensors);
    ORACLE_RESOLVE(TfLiteInterpreterInvoke);
    ORACLE_RESOLVE(TfLiteInterpreterGetInputTensorCount);
    ORACLE_RESOLVE(TfLiteInterpreterGetInputTensor);
    ORACLE_RESOLVE(TfLiteInterpreterGetOutputTensorCount);
    ORACLE_RESOLVE(TfLiteInterpreterGetOutputTensor);
    ORACLE_RESOLVE(TfLiteTensorNumDims);
    ORACLE_RESOLVE(TfLiteTensorDim);
    ORACLE_RESOLVE(TfLiteTensorByteSize);
    ORACLE_RESOLVE(TfLiteTensorData);
    ORACLE_RESOLVE(TfLiteTensorName);
    ORACLE_RESOLVE(TfLiteTensorType);
    ORACLE_RESOLVE(TfLiteDelegateCreate);
    ORACLE_RESOLVE(TfLiteInterpreterCreateWithSelectedOps);
    ORACLE_RESOLVE(TfLiteInterpreterOptionsSetOpResolver);
#undef ORACLE_RESOLVE
    // Any missing symbol fails the whole load, even though the others were resolved.
    if (!ok)
        return nullptr;
    return oracle;
}

TfliteOracle::~TfliteOracle()
{
    close();
    // The library stays loaded: its thread pools may outlive the interpreter briefly.
}

// Deletes the interpreter before the options and model it was built from. Because the pointers are
// nulled afterwards, calling it again does nothing.
void TfliteOracle::close()
{
    if (!_api)
        return;
    if (_interpreter)
        _api->TfLiteInterpreterDelete(static_cast<TfLiteInterpreter*>(_interpreter));
    if (_options)
        _api->TfLiteInterpreterOptionsDelete(static_cast<TfLiteInterpreterOptions*>(_options));
    if (_tfModel)
        _api->TfLiteModelDelete(static_cast<TfLiteModel*>(_tfModel));
    _interpreter = _options = _tfModel = nullptr;
}

namespace {

// A delegate that claims no node: its Prepare only copies out the kernel each
// node was given, so a second interpreter can run on exactly those kernels
// without the default XNNPACK delegate the plain constructor adds.
TfLiteStatus harvestKernels(TfLiteContext* context, TfLiteDelegate* delegate)
{
    auto* kernels = static_cast<Kernels*>(delegate->data_);
    TfLiteIntArray* plan = nullptr;
    // The plan lists node indices in execution order. Any failed lookup aborts Prepare, and with
    // it the probe interpreter.
    if (context->GetExecutionPlan(context, &plan) != kTfLiteOk)
        return kTfLiteError;
    for (int i = 0; i < plan->size; ++i) {
        TfLiteNode* node = nullptr;
        TfLiteRegistration* registration = nullptr;
        if (context->GetNodeAndRegistration(context, plan->data[i], &node, &registration) != kTfLiteOk)
            return kTfLiteError;
        // Copied by value, so the entry outlives the probe interpreter that owned the original.
        kernels->builtins[registration->builtin_code] = *registration;
    }
    return kTfLiteOk;
}

// Returns the harvested registration for a builtin code whatever the third argument asks for, and
// null for a code that was never seen.
const TfLiteRegistration* findBuiltin(void* data, int op, int)
{
    auto* kernels = static_cast<Kernels*>(data);
    auto it = kernels->builtins.find(op);
    return it == kernels->builtins.end() ? nullptr : &it->second;
}

// No custom operator is ever served, so a model that needs one cannot get an interpreter.
const TfLiteRegistration* findCustom(void*, const char*, int)
{
    return nullptr;
}

} // namespace

bool TfliteOracle::open(const QByteArray& model, int threads, QString* error)
{
    // Frees anything left from an earlier open before the model bytes are replaced.
    close();
    Api& a = *_api;
    // TfLiteModelCreate reads from this buffer without copying it, so the bytes are kept in the
    // member for as long as the model exists.
    _model = model;
    auto* tfModel = a.TfLiteModelCreate(_model.constData(), size_t(_model.size()));
    if (!tfModel) {
        *error = QStringLiteral("oracle cannot read the model");
        return false;
    }
    _tfModel = tfModel;

    // The delegate's Prepare runs while the probe interpreter is built, and fills a.kernels
    // through data_.
    TfLiteDelegate harvester = a.TfLiteDelegateCreate();
    harvester.data_ = &a.kernels;
    harvester.Prepare = harvestKernels;
    TfLiteInterpreterOptions* first = a.TfLiteInterpreterOptionsCreate();
    a.TfLiteInterpreterOptionsAddDelegate(first, &harvester);
    // The probe exists only so that Prepare runs. It is deleted at once, and success is judged
    // below by whether any kernels were harvested.
    TfLiteInterpreter* probe = a.TfLiteInterpreterCreate(tfModel, first);
    if (probe)
        a.TfLiteInterpreterDelete(probe);
    a.TfLiteInterpreterOptionsDelete(first);

    auto* options = a.TfLiteInterpreterOptionsCreate();
    _options = options;
    a.TfLiteInterpreterOptionsSetNumThreads(options, threads);
    TfLiteInterpreter* interpreter = nullptr;
    // An empty map means Prepare never stored a kernel, and the open then fails with the message
    // below.
    if (!a.kernels.builtins.empty()) {
        a.TfLiteInterpreterOptionsSetOpResolver(options, findBuiltin, findCustom, &a.kernels);
        interpreter = a.TfLiteInterpreterCreateWithSelectedOps(tfModel, options);
        // Stays false when the resolver path cannot build an interpreter; that same case fails
        // open.
        _builtinOnly = interpreter != nullptr;
    }
    if (!interpreter) {
        *error = QStringLiteral("oracle cannot build an interpreter on its builtin kernels");
        return false;
    }
    _interpreter = interpreter;
    // The tensor buffers exist only after this call, so setInput and output depend on it.
    if (a.TfLiteInterpreterAllocateTensors(interpreter) != kTfLiteOk) {
        *error = QStringLiteral("oracle cannot allocate tensors");
        return false;
    }
    return true;
}

// A null tensor yields an empty shape, which never equals a real shape in a comparison.
static std::vector<int> dimsOf(const TfliteOracle::Api& a, const TfLiteTensor* t)
{
    std::vector<int> dims;
    if (!t)
        return dims;
    for (int i = 0; i < a.TfLiteTensorNumDims(t); ++i)
        dims.push_back(a.TfLiteTensorDim(t, i));
    return dims;
}

int TfliteOracle::inputCount() const
{
    return _interpreter ? _api->TfLiteInterpreterGetInputTensorCount(static_cast<TfLiteInterpreter*>(_interpreter)) : 0;
}

std::vector<int> TfliteOracle::inputShape(int index) const
{
    return dimsOf(*_api, _api->TfLiteInterpreterGetInputTensor(static_cast<TfLiteInterpreter*>(_interpreter), index));
}

// Accepts only a float32 tensor whose byte size matches exactly. For example, a 1x4 tensor takes
// exactly 4 values (16 bytes), and anything else returns false without writing.
bool TfliteOracle::setInput(int index, const std::vector<float>& data)
{
    TfLiteTensor* t = _api->TfLiteInterpreterGetInputTensor(static_cast<TfLiteInterpreter*>(_interpreter), index);
    if (!t || _api->TfLiteTensorType(t) != kTfLiteFloat32
        || _api->TfLiteTensorByteSize(t) != data.size() * sizeof(float))
        return false;
    std::memcpy(_api->TfLiteTensorData(t), data.data(), data.size() * sizeof(float));
    return true;
}

// False when no interpreter is open, or when the library reports that the run failed.
bool TfliteOracle::invoke()
{
    return _interpreter && _api->TfLiteInterpreterInvoke(static_cast<TfLiteInterpreter*>(_interpreter)) == kTfLiteOk;
}

int TfliteOracle::outputCount() const
{
    return _interpreter ? _api->TfLiteInterpreterGetOutputTensorCount(static_cast<TfLiteInterpreter*>(_interpreter))
                        : 0;
}

std::vector<int> TfliteOracle::outputShape(int index) const
{
    return dimsOf(*_api, _api->TfLiteInterpreterGetOutputTensor(static_cast<TfLiteInterpreter*>(_interpreter), index));
}

// Copies the output out as floats, one per 4 bytes of ByteSize. It returns an empty vector for a
// missing or non-float32 tensor.
std::vector<float> TfliteOracle::output(int index) const
{
    const TfLiteTensor* t
        = _api->TfLiteInterpreterGetOutputTensor(static_cast<TfLiteInterpreter*>(_interpreter), index);
    if (!t || _api->TfLiteTensorType(t) != kTfLiteFloat32)
        return {};
    std::vector<float> out(_api->TfLiteTensorByteSize(t) / sizeof(float));
    std::memcpy(out.data(), _api->TfLiteTensorData(t), out.size() * sizeof(float));
    return out;
}

QString TfliteOracle::outputName(int index) const
{
    const TfLiteTensor* t
        = _api->TfLiteInterpreterGetOutputTensor(static_cast<TfLiteInterpreter*>(_interpreter), index);
    return t ? QString::fromUtf8(_api->TfLiteTensorName(t)) : QString();
}

} // namespace flurbeam::testing
