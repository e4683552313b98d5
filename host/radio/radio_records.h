#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <cstddef>
#include <cstdint>

namespace flurbeam {

// Fixed-size result records of the radio operations. Flags are bytes, texts
// NUL-terminated UTF-8. They are filled on worker or platform-event threads
// and copied by value into the tasks that carry them to the platform thread,
// so they hold no pointers.

struct DirectStatusRecord {
    std::uint8_t supported;
    std::uint8_t wifiEnabled;
    std::uint8_t bluetoothEnabled;
    std::uint8_t isGroupActive;
    char ssid[64];
    char passphrase[64];
    char goIp[32];
};

struct HotspotStartResult {
    std::uint8_t success;
    char ssid[64];
    char passphrase[64];
    char goIp[32];
    std::int32_t port;
    char error[160];
};

struct PeerConnectResult {
    std::uint8_t success;
    char goIp[32];
    char error[160];
};

struct BlePeerRecord {
    char id[48];
    char name[64];
    std::int32_t port;
    char deviceType[16];
    char p2pSsid[64];
    char p2pPassphrase[64];
    char p2pGoIp[32];
    char airToken[32];
};

// Copies text into a fixed array: it stops at a zero byte, is cut to the array
// size minus one byte (never inside a UTF-8 sequence) and always terminated.
void CopyText(char* dest, std::size_t size, QByteArrayView text);

template <std::size_t N> void CopyText(char (&dest)[N], QByteArrayView text)
{
    CopyText(dest, N, text);
}

// The text of a fixed array up to its terminator (or its end).
template <std::size_t N> QByteArray FieldText(const char (&field)[N])
{
    std::size_t n = 0;
    while (n < N && field[n] != '\0')
        ++n;
    return QByteArray(field, qsizetype(n));
}

} // namespace flurbeam
