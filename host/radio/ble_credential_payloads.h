#pragma once

#include "radio_records.h"

#include <QByteArray>
#include <QByteArrayView>

#include <array>
#include <cstdint>

namespace flurbeam {

// The Bluetooth LE payloads in which peers publish their hotspot credentials:
// manufacturer data under company identifier 0xC4A7 (kinds '1', '2' and '4'),
// and two-part service data under the 16-bit UUIDs 0xFE55 (part A) and 0xFE56
// (part B). Phone peers speak the same bytes.

inline constexpr std::uint16_t kCredentialCompanyId = 0xC4A7;
inline constexpr std::uint16_t kServiceDataUuidA = 0xFE55;
inline constexpr std::uint16_t kServiceDataUuidB = 0xFE56;
inline constexpr char kHotspotSsidPrefix[] = "DIRECT-Q7-Glim";

using DeviceAddress = std::array<std::uint8_t, 6>;

// The first 12 hexadecimal digits of an id, padded with '0', as 6 bytes.
DeviceAddress ParseDeviceAddress(QByteArrayView id);

// The third and fourth octets of a dotted address; 137 and 1 when it does not
// read as four numbers. Each is clamped to 0..255.
std::pair<std::uint8_t, std::uint8_t> GroupOwnerOctets(QByteArrayView address);

// The manufacturer payload this device advertises for its hotspot: kind '2'
// for a "DIRECT-Q7-Glim" name of 18 bytes, kind '4' for a name of at most 11
// bytes; empty when the name or an 8-byte passphrase does not fit either.
QByteArray EncodeHotspotAdvertisement(QByteArrayView ssid, QByteArrayView passphrase, std::uint16_t port,
    QByteArrayView groupOwnerAddress, const DeviceAddress& deviceAddress);

// Each fills the record (after zeroing it) and answers true when the payload
// is a peer; otherwise the record is left untouched. Texts must be valid UTF-8,
// passphrases 8 to 63 printable characters and network names at most 32 bytes;
// device names lose their bidirectional control characters and blanks at
// either end.
bool DecodeManufacturerPayload(QByteArrayView payload, QByteArrayView localName, BlePeerRecord* record);
bool DecodeServiceDataPayload(QByteArrayView partA, QByteArrayView partB, BlePeerRecord* record);

// count characters from the 57-character credential alphabet, drawn from the
// system's cryptographic random source.
QByteArray RandomToken(int count);
inline constexpr char kRandomTokenAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789abcdefghijkmnopqrstuvwxyz";

bool IsValidUtf8(QByteArrayView text);
// Removes U+200E, U+200F, U+202A..U+202E and U+2066..U+2069, then trims blanks.
QByteArray SanitizeDeviceName(QByteArrayView utf8);
// WPA2-Personal passphrase text: 8 to 63 printable ASCII characters.
bool IsValidPassphrase(QByteArrayView passphrase);

} // namespace flurbeam
