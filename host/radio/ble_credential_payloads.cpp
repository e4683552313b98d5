/*
 * Encodes this device's hotspot credentials as a Bluetooth LE manufacturer payload and decodes the
 * payloads peers publish into BlePeerRecord entries. Each decoder reads fixed byte offsets for its
 * payload kind into a Decoded holder. fill then applies the shared checks on network name,
 * passphrase and UTF-8 and copies the fields into the zeroed record. The UTF-8, name and
 * passphrase helpers serve the decoders here and the join checks of the link manager.
 */
#include "ble_credential_payloads.h"

#include "engine/contracts/network_ports.h"

#include <QRandomGenerator>
#include <QString>

#include <cstdio>
#include <cstring>
#include <string>

namespace flurbeam {

namespace {

constexpr char kDefaultWindowsName[] = "Windows PC";
constexpr char kDefaultPeerName[] = "Flurbeam Device";

// Reads bytes as unsigned, so port bytes and octets combine without sign extension.
quint8 at(QByteArrayView v, qsizetype i)
{
    return quint8(v[i]);
}

// Texts travel without terminator; a zero byte still ends one early.
QByteArray textOf(QByteArrayView v)
{
    // Bytes 'a', 'b', 0, 'c' give "ab".
    const qsizetype nul = v.indexOf('\0');
    return (nul < 0 ? v : v.first(nul)).toByteArray();
}

QByteArray hexOf(QByteArrayView v)
{
    return v.toByteArray().toHex();
}

QByteArray groupOwnerAddress(quint8 third, quint8 fourth)
{
    // Only the last two octets travel in the payloads, so the first two are fixed here.
    return "192.168." + QByteArray::number(third) + '.' + QByteArray::number(fourth);
}

QByteArray peerName(QByteArrayView given, const char* fallback)
{
    // A zero byte ends the name as it ends every text of these payloads. A name
    // that is not UTF-8 is only a label: the peer stays, under the default name.
    const QByteArray text = textOf(given);
    if (!IsValidUtf8(text))
        return fallback;
    const QByteArray name = SanitizeDeviceName(text);
    return name.isEmpty() ? QByteArray(fallback) : name;
}

struct Decoded {
    QByteArray id, name, deviceType, ssid, passphrase, goIp;
    int port = 0;
};

// The checks every decoded peer passes before it becomes a record.
bool acceptable(const Decoded& d)
{
    // The id is checked as UTF-8 too, since for kind '4' it carries the network name.
    return !d.ssid.isEmpty() && d.ssid.size() <= 32 && IsValidUtf8(d.ssid) && IsValidPassphrase(d.passphrase)
        && IsValidUtf8(d.id);
}

bool fill(const Decoded& d, BlePeerRecord* record)
{
    if (!record || !acceptable(d))
        return false;
    // The record is zeroed before copying, so the unused tail of each text field is zero bytes.
    std::memset(record, 0, sizeof *record);
    CopyText(record->id, d.id);
    CopyText(record->name, d.name);
    record->port = d.port;
    CopyText(record->deviceType, d.deviceType);
    CopyText(record->p2pSsid, d.ssid);
    CopyText(record->p2pPassphrase, d.passphrase);
    CopyText(record->p2pGoIp, d.goIp);
    return true;
}

} // namespace

DeviceAddress ParseDeviceAddress(QByteArrayView id)
{
    // Non-hex characters are skipped and letters are lowercased, so "AA:bb:01:02:03:04" gives
    // aabb01020304. With fewer than 12 digits, '0' pads on the right.
    std::string digits;
    for (char c : id) {
        const char l = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if ((l >= '0' && l <= '9') || (l >= 'a' && l <= 'f'))
            digits.push_back(l);
        if (digits.size() == 12)
            break;
    }
    digits.resize(12, '0');
    auto value = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
    DeviceAddress out {};
    // Each pair of digits becomes one byte, high digit first.
    for (int k = 0; k < 6; ++k)
        out[std::size_t(k)]
            = std::uint8_t(value(digits[std::size_t(2 * k)]) << 4 | value(digits[std::size_t(2 * k + 1)]));
    return out;
}

std::pair<std::uint8_t, std::uint8_t> GroupOwnerOctets(QByteArrayView address)
{
    const std::string text(address.data(), std::size_t(address.size()));
    int a = 0, b = 0, c = 0, d = 0;
    if (std::sscanf(text.c_str(), "%d.%d.%d.%d", &a, &b, &c, &d) != 4)
        return { 137, 1 };
    auto clamp = [](int v) { return std::uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); };
    return { clamp(c), clamp(d) };
}

QByteArray EncodeHotspotAdvertisement(QByteArrayView ssid, QByteArrayView passphrase, std::uint16_t port,
    QByteArrayView groupOwnerAddress, const DeviceAddress& deviceAddress)
{
    const auto [third, fourth] = GroupOwnerOctets(groupOwnerAddress);
    const qsizetype prefix = qsizetype(std::strlen(kHotspotSsidPrefix));
    QByteArray out;
    // Kind '2' needs the prefix followed by exactly 4 characters and an 8-byte passphrase, and
    // only those 4 characters are sent. The layout is kind, 4 name bytes, 8 passphrase bytes, port
    // high then low, two octets and 6 device address bytes: 23 bytes.
    if (ssid.size() == prefix + 4 && ssid.startsWith(kHotspotSsidPrefix) && passphrase.size() == 8) {
        out.append('2');
        out.append(ssid.sliced(prefix).toByteArray());
        out.append(passphrase.toByteArray());
        out.append(char(port >> 8)).append(char(port & 0xFF));
        out.append(char(third)).append(char(fourth));
        for (std::uint8_t byte : deviceAddress)
            out.append(char(byte));
    } else if (ssid.size() <= 11 && passphrase.size() == 8) {
        out.append('4');
        out.append(char(ssid.size()));
        out.append(ssid.toByteArray());
        out.append(passphrase.toByteArray());
        out.append(char(port >> 8)).append(char(port & 0xFF));
        out.append(char(third)).append(char(fourth));
    }
    // Empty when neither layout fits, which the caller takes as nothing to advertise.
    return out;
}

bool DecodeManufacturerPayload(QByteArrayView payload, QByteArrayView localName, BlePeerRecord* record)
{
    if (payload.isEmpty())
        return false;
    const char kind = payload[0];
    Decoded d;
    // Kinds '1' and '2' share the 23-byte layout written above. They differ only in default name
    // and device type.
    if ((kind == '1' || kind == '2') && payload.size() >= 23) {
        d.port = at(payload, 13) << 8 | at(payload, 14);
        // A zero port rejects the payload in this layout.
        if (d.port == 0)
            return false;
        // The id is "ble-" followed by the 6 address bytes as 12 hex digits.
        d.id = "ble-" + hexOf(payload.sliced(17, 6));
        const bool windows = kind == '2';
        d.name = peerName(localName, windows ? kDefaultWindowsName : kDefaultPeerName);
        d.deviceType = windows ? "windows" : "android";
        // The full network name is rebuilt from the prefix and the 4 characters sent.
        d.ssid = kHotspotSsidPrefix + textOf(payload.sliced(1, 4));
        d.passphrase = textOf(payload.sliced(5, 8));
        d.goIp = groupOwnerAddress(at(payload, 15), at(payload, 16));
        return fill(d, record);
    }
    if (kind == '4' && payload.size() >= 14) {
        const int n = at(payload, 1);
        // n counts the name bytes and must be 1 to 16. The payload must hold all 14 + n bytes.
        if (n == 0 || n > 16 || payload.size() < n + 14)
            return false;
        d.ssid = textOf(payload.sliced(2, n));
        // This layout carries no device address, so the id comes from the network name.
        d.id = "ble-" + d.ssid;
        d.name = peerName(localName, kDefaultWindowsName);
        d.deviceType = "windows";
        d.passphrase = textOf(payload.sliced(n + 2, 8));
        d.port = at(payload, n + 10) << 8 | at(payload, n + 11);
        // Here a zero port means the default HTTP port rather than a refusal.
        if (d.port == 0)
            d.port = kHttpPort;
        d.goIp = groupOwnerAddress(at(payload, n + 12), at(payload, n + 13));
        return fill(d, record);
    }
    return false;
}

bool DecodeServiceDataPayload(QByteArrayView a, QByteArrayView b, BlePeerRecord* record)
{
    if (a.isEmpty())
        return false;
    Decoded d;
    d.deviceType = "android";
    // Part A of type 1 is kind, 4 name bytes, 8 passphrase bytes, port and 6 address bytes: 21
    // bytes at least.
    if (at(a, 0) == 1) {
        if (a.size() < 21)
            return false;
        d.port = at(a, 13) << 8 | at(a, 14);
        if (d.port == 0)
            return false;
        // The device name comes from part B only when part B has type 1 and at least one text
        // byte. Otherwise the default name is used.
        const QByteArray partBName = b.size() >= 2 && at(b, 0) == 1 ? textOf(b.sliced(1)) : QByteArray();
        d.name = peerName(partBName, kDefaultPeerName);
        d.id = "ble-" + hexOf(a.sliced(15, 6));
        d.ssid = kHotspotSsidPrefix + textOf(a.sliced(1, 4));
        d.passphrase = textOf(a.sliced(5, 8));
        // This layout carries no address octets, so the group owner is taken as 192.168.49.1.
        d.goIp = "192.168.49.1";
        return fill(d, record);
    }
    if (at(a, 0) == 2) {
        // Type 2 splits the credentials. Part A holds port, two octets, name length n and the
        // name. Part B holds type 2, 6 address bytes, passphrase length m and the passphrase.
        if (a.size() < 6 || b.size() < 8 || at(b, 0) != 2)
            return false;
        d.port = at(a, 1) << 8 | at(a, 2);
        const int n = at(a, 5);
        const int m = at(b, 7);
        // With n = 10, part A needs at least 16 bytes. With m = 12, part B needs at least 20.
        if (d.port == 0 || n < 1 || n > 18 || a.size() < n + 6 || m < 1 || m > 19 || b.size() < m + 8)
            return false;
        d.id = "ble-" + hexOf(b.sliced(1, 6));
        d.name = kDefaultPeerName;
        d.ssid = textOf(a.sliced(6, n));
        d.passphrase = textOf(b.sliced(8, m));
        d.goIp = groupOwnerAddress(at(a, 3), at(a, 4));
        return fill(d, record);
    }
    return false;
}

QByteArray RandomToken(int count)
{
    // sizeof counts the terminating zero, hence the - 1.
    constexpr int size = int(sizeof kRandomTokenAlphabet) - 1;
    static_assert(size == 57);
    QByteArray out;
    out.reserve(count);
    for (int i = 0; i < count; ++i)
        out.append(kRandomTokenAlphabet[QRandomGenerator::system()->bounded(size)]);
    return out;
}

bool IsValidUtf8(QByteArrayView text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        const quint8 c = at(text, i);
        if (c < 0x80) {
            ++i;
            continue;
        }
        int len = 0;
        quint32 cp = 0;
        // Lead bytes 0x80 to 0xC1 and above 0xF4 fall to the else branch and are refused.
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is invalid.
        if (i + len > n)
            return false;
        for (int k = 1; k < len; ++k) {
            const quint8 cc = at(text, i + k);
            if ((cc & 0xC0) != 0x80)
                return false;
            cp = cp << 6 | (cc & 0x3F);
        }
        // Rejects overlong three- and four-byte forms, code points past U+10FFFF, and UTF-16
        // surrogates.
        if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

QByteArray SanitizeDeviceName(QByteArrayView utf8)
{
    // In UTF-16, each listed mark is a single unit, since all of them lie below U+10000.
    QString s = QString::fromUtf8(utf8);
    QString out;
    out.reserve(s.size());
    for (QChar ch : s) {
        const char16_t u = ch.unicode();
        if (u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069))
            continue;
        out.append(ch);
    }
    // Trimming runs after the removal, so blanks that stood next to a removed mark at either end
    // go too.
    return out.trimmed().toUtf8();
}

bool IsValidPassphrase(QByteArrayView passphrase)
{
    // The bounds are inclusive: 8 and 63 characters both pass.
    if (passphrase.size() < 8 || passphrase.size() > 63)
        return false;
    for (char c : passphrase) {
        // char may be signed, so bytes above 0x7F then read as negative and fail the first test.
        if (c < 0x20 || c > 0x7E)
            return false;
    }
    return true;
}

} // namespace flurbeam
