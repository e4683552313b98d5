// Peer JSON bodies into the prepare and air-grab readers; the first byte
// picks the reader. A reader may refuse a body, never crash on it.
#include "services/http/peer_api_json.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray body(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    using namespace flurbeam::peer_api;
    try {
        switch (data[0] % 4) {
        case 0: {
            const PrepareRequest r = readPrepare(body);
            for (const auto& f : r.files) {
                if (f.fileSize() < 0)
                    __builtin_trap();
            }
            (void)r.sender.toJson().toBytes();
            break;
        }
        case 1: {
            const AirGrabRequest r = readAirGrab(body);
            if (r.session) {
                (void)r.session->toJson().toBytes();
                (void)r.session->remainingDuration();
            }
            break;
        }
        case 2:
            (void)readAirCancel(body);
            break;
        case 3: {
            const auto r = readAirClaim(body);
            if (r)
                (void)r->claimer.toJson().toBytes();
            break;
        }
        }
    } catch (const PeerApiError&) {
    }
    return 0;
}
