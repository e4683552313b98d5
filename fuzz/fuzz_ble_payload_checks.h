/*
 * Checks, aborting on failure, that a fuzz target runs on each peer record a BLE decoder accepted.
 */
#pragma once

// What every decoded peer must satisfy, whatever bytes came over the air.
#include "host/radio/ble_credential_payloads.h"

#include <cstdlib>
#include <cstring>

inline void checkTerminated(const char* field, std::size_t size)
{
    // Scans the whole array, so a field filled to its last byte with no NUL fails.
    if (std::memchr(field, '\0', size) == nullptr)
        std::abort();
}

inline void checkPeerRecord(const flurbeam::BlePeerRecord& r)
{
    using flurbeam::FieldText;
    checkTerminated(r.id, sizeof r.id);
    checkTerminated(r.name, sizeof r.name);
    checkTerminated(r.deviceType, sizeof r.deviceType);
    checkTerminated(r.p2pSsid, sizeof r.p2pSsid);
    checkTerminated(r.p2pPassphrase, sizeof r.p2pPassphrase);
    checkTerminated(r.p2pGoIp, sizeof r.p2pGoIp);
    checkTerminated(r.airToken, sizeof r.airToken);
    if (r.port < 1 || r.port > 65535)
        std::abort();
    // Accepted records must carry the "ble-" id prefix and an empty air token.
    if (!FieldText(r.id).startsWith("ble-") || FieldText(r.airToken).size() != 0)
        std::abort();
    const QByteArray ssid = FieldText(r.p2pSsid);
    // The SSID must be 1 to 32 bytes of valid UTF-8.
    if (ssid.isEmpty() || ssid.size() > 32 || !flurbeam::IsValidUtf8(ssid))
        std::abort();
    if (!flurbeam::IsValidPassphrase(FieldText(r.p2pPassphrase)))
        std::abort();
    if (!flurbeam::IsValidUtf8(FieldText(r.name)) || FieldText(r.name).isEmpty())
        std::abort();
    if (!FieldText(r.p2pGoIp).startsWith("192.168."))
        std::abort();
}
