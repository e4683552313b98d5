// The two service-data parts under 0xFE55 and 0xFE56. The first byte splits
// the input into part A and part B.
#include "fuzz_ble_payload_checks.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t aLength = std::min<size_t>(data[0], size - 1);
    const QByteArrayView a(reinterpret_cast<const char*>(data + 1), qsizetype(aLength));
    const QByteArrayView b(reinterpret_cast<const char*>(data + 1 + aLength), qsizetype(size - 1 - aLength));
    flurbeam::BlePeerRecord record;
    std::memset(&record, 0x77, sizeof record);
    const flurbeam::BlePeerRecord before = record;
    if (flurbeam::DecodeServiceDataPayload(a, b, &record))
        checkPeerRecord(record);
    else if (std::memcmp(&record, &before, sizeof record) != 0)
        std::abort();
    return 0;
}
