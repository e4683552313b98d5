// A later start's frame as the running program reads it from its local
// socket (any program of the user may write there): the header's length
// check, then the payload's decoder. What is accepted stays inside the bounds
// and comes out again byte for byte when encoded.
#include "host/runner/single_instance.h"

#include <QDir>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace flurbeam;
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (const auto length = handOverPayloadLength(bytes)) {
        if (*length < 0 || *length > kMaxHandOverPayload)
            __builtin_trap();
    }
    const auto handOver = decodeHandOver(bytes);
    if (!handOver)
        return 0;
    if (handOver->arguments.size() > kMaxHandOverArguments || !QDir::isAbsolutePath(handOver->workingFolder))
        __builtin_trap();
    const QByteArray again = encodeHandOver(*handOver);
    if (again.isEmpty() || QByteArrayView(again).sliced(kHandOverHeaderBytes) != bytes)
        __builtin_trap();
    return 0;
}
