/*
 * Builds the WLAN profile XML and the profile name used to join a network by SSID and passphrase.
 * Both texts go through EscapeXml before they are placed in the document.
 */
#include "wlan_profile.h"

namespace flurbeam {

QString EscapeXml(QByteArrayView text)
{
    QString out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += QLatin1String("&amp;");
            break;
        case '<':
            out += QLatin1String("&lt;");
            break;
        case '>':
            out += QLatin1String("&gt;");
            break;
        case '"':
            out += QLatin1String("&quot;");
            break;
        case '\'':
            out += QLatin1String("&apos;");
            break;
        default:
            // Example: the UTF-8 bytes C3 A9 become the two code units U+00C3 and U+00A9, not one
            // character.
            out += QChar(char16_t(quint8(c)));
            break;
        }
    }
    return out;
}

QString WlanProfileName(QByteArrayView ssid)
{
    QString out;
    out.reserve(ssid.size());
    for (char c : ssid)
        out += QChar(char16_t(quint8(c)));
    return out;
}

QString BuildWlanProfileXml(QByteArrayView ssid, QByteArrayView passphrase)
{
    // Escaped once and then used both as the profile name and as the SSID name.
    const QString name = EscapeXml(ssid);
    // Because protected is false, keyMaterial holds the passphrase itself.
    return QLatin1String("<?xml version=\"1.0\"?>"
                         "<WLANProfile xmlns=\"http://www.microsoft.com/networking/WLAN/profile/v1\">"
                         "<name>")
        + name + QLatin1String("</name><SSIDConfig><SSID><name>") + name
        + QLatin1String("</name></SSID></SSIDConfig>"
                        "<connectionType>ESS</connectionType><connectionMode>manual</connectionMode>"
                        "<MSM><security><authEncryption><authentication>WPA2PSK</authentication>"
                        "<encryption>AES</encryption><useOneX>false</useOneX></authEncryption>"
                        "<sharedKey><keyType>passPhrase</keyType><protected>false</protected><keyMaterial>")
        + EscapeXml(passphrase) + QLatin1String("</keyMaterial></sharedKey></security></MSM></WLANProfile>");
}

} // namespace flurbeam
