// Manufacturer data under 0xC4A7 as a peer may send it. The first byte gives
// the length of a local name taken from the bytes that follow.
#include "fuzz_ble_payload_checks.h"

#include <QString>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t nameLength = std::min<size_t>(data[0] % 40, size - 1);
    const QByteArrayView name(reinterpret_cast<const char*>(data + 1), qsizetype(nameLength));
    const QByteArrayView payload(
        reinterpret_cast<const char*>(data + 1 + nameLength), qsizetype(size - 1 - nameLength));
    // The local name reaches the decoder as UTF-8 converted from the platform's text.
    const QByteArray localName = QString::fromUtf8(name).toUtf8();
    flurbeam::BlePeerRecord record;
    std::memset(&record, 0x77, sizeof record);
    const flurbeam::BlePeerRecord before = record;
    if (flurbeam::DecodeManufacturerPayload(payload, localName, &record))
        checkPeerRecord(record);
    else if (std::memcmp(&record, &before, sizeof record) != 0)
        std::abort();
    return 0;
}
