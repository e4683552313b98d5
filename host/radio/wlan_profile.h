#pragma once

#include <QByteArrayView>
#include <QString>

namespace flurbeam {

// The temporary WLAN profile of a join: the platform's profile schema,
// version 1; manual ESS, WPA2-Personal with AES and a passphrase key. One
// UTF-16 text without line breaks or blanks between elements.
QString BuildWlanProfileXml(QByteArrayView ssid, QByteArrayView passphrase);

// The profile's own name: each byte of the network name widened to the UTF-16
// code unit of the same value.
QString WlanProfileName(QByteArrayView ssid);

// Byte by byte: & < > " ' become entities, every other byte the code unit of
// the same value (the bytes are not decoded as UTF-8).
QString EscapeXml(QByteArrayView text);

} // namespace flurbeam
