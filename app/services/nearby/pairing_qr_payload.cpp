#include "services/nearby/pairing_qr_payload.h"

#include "services/support/log_line.h"

#include <QByteArray>
#include <QHash>

#include <limits>

namespace flurbeam {

namespace {

// The unspecified address, used as a placeholder host and never kept as a usable LAN or
// group-owner address.
const QString kNoAddress = QStringLiteral("0.0.0.0");
constexpr int kDefaultPort = kHttpPort;

void logInvalid(const QString& reason)
{
    // The text itself may carry a hotspot passphrase: never log it.
    logLine(QStringLiteral("[DirectP2pService] Invalid pairing code: ") + reason);
}

std::optional<QString> nonEmpty(const QString& value)
{
    if (value.isEmpty())
        return std::nullopt;
    return value;
}

// "digits only" after trimming; nullopt when the text is not a whole number.
std::optional<qint64> wholeNumber(const QString& text)
{
    // Surrounding whitespace is allowed here; callers that must refuse it compare the text with
    // its trimmed form themselves.
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    // Any non-digit, including a sign, rejects. More than ten digits then returns the qint64
    // maximum, so "99999999999" reaches isValidPort as out of range rather than overflowing.
    for (const QChar c : t) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    }
    // Too long for any port: still a number, just out of range.
    return t.size() > 10 ? std::numeric_limits<qint64>::max() : t.toLongLong();
}

struct UriParts {
    QString host;
    std::optional<qint64> port;
    QHash<QString, QString> query;
};

// A deliberately plain URI reader: scheme "://" authority [path] ["?" query]
// ["#" fragment], with the authority just host[:port]. Anything fancier (user
// info, brackets, a port that is not digits) does not parse.
std::optional<UriParts> splitUri(const QString& text, int schemeLength)
{
    // The authority ends at the first '/', '?' or '#', whichever comes first; with none of them it
    // runs to the end.
    const QString rest = text.mid(schemeLength);
    qsizetype end = rest.size();
    for (const QChar stop : { QLatin1Char('/'), QLatin1Char('?'), QLatin1Char('#') }) {
        const qsizetype at = rest.indexOf(stop);
        if (at >= 0 && at < end)
            end = at;
    }
    const QString authority = rest.left(end);
    // User info and bracketed IPv6 hosts are refused outright.
    if (authority.contains(QLatin1Char('@')) || authority.contains(QLatin1Char('[')))
        return std::nullopt;
    UriParts parts;
    // Only the first colon splits host from port. A second colon in the port text refuses the URI,
    // and an empty port after the colon leaves the port unset.
    const qsizetype colon = authority.indexOf(QLatin1Char(':'));
    if (colon >= 0) {
        parts.host = authority.left(colon);
        const QString portText = authority.mid(colon + 1);
        if (!portText.isEmpty()) {
            if (portText.contains(QLatin1Char(':')))
                return std::nullopt;
            const auto n = wholeNumber(portText);
            // wholeNumber trims, so comparing with the trimmed text is what rejects "host: 8080".
            if (!n || portText != portText.trimmed())
                return std::nullopt;
            parts.port = *n;
        }
    } else {
        parts.host = authority;
    }
    if (parts.host.isEmpty())
        return std::nullopt;

    // The query starts at the first '?' after the authority and stops at any '#'. "a=1&&b" yields
    // a→"1" and b→"", since empty pairs are skipped.
    const qsizetype q = rest.indexOf(QLatin1Char('?'), end);
    if (q >= 0) {
        QString query = rest.mid(q + 1);
        const qsizetype hash = query.indexOf(QLatin1Char('#'));
        if (hash >= 0)
            query.truncate(hash);
        for (const QString& pair : query.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
            const qsizetype eq = pair.indexOf(QLatin1Char('='));
            const QString key = PairingQrPayload::formDecode(eq >= 0 ? pair.left(eq) : pair);
            const QString value = eq >= 0 ? PairingQrPayload::formDecode(pair.mid(eq + 1)) : QString();
            // A repeated key keeps its last value, because insert replaces.
            parts.query.insert(key, value);
        }
    }
    return parts;
}

std::optional<ParsedQrPayload> parseUriForm(const UriParts& uri)
{
    if (!PairingQrPayload::isDottedIpv4(uri.host)) {
        logInvalid(QStringLiteral("host is not a dotted IPv4 address"));
        return std::nullopt;
    }
    ParsedQrPayload out;
    // p2pOnly=1 marks a code with no LAN address, so the host is not offered as one; only the
    // exact value "1" counts.
    const bool p2pOnly = uri.query.value(QStringLiteral("p2pOnly")) == QLatin1String("1");
    if (!p2pOnly && uri.host != kNoAddress)
        out.ip = uri.host;

    // An absent alts key gives one empty piece, which is skipped. A single bad alternative rejects
    // the whole code, not just itself.
    for (const QString& raw : uri.query.value(QStringLiteral("alts")).split(QLatin1Char(','))) {
        const QString alt = raw.trimmed();
        if (alt.isEmpty() || alt == kNoAddress)
            continue;
        if (!PairingQrPayload::isDottedIpv4(alt)) {
            logInvalid(QStringLiteral("alternative address is not a dotted IPv4 address"));
            return std::nullopt;
        }
        out.alts.append(alt);
    }

    // A port of 0, or no port, keeps the default from ParsedQrPayload; 70000 is rejected.
    if (uri.port && *uri.port > 0) {
        if (!PairingQrPayload::isValidPort(*uri.port)) {
            logInvalid(QStringLiteral("port out of range"));
            return std::nullopt;
        }
        out.port = int(*uri.port);
    }

    // An empty ssid or pass becomes nullopt, so hasDirectCredentials needs both present and
    // non-empty.
    out.ssid = nonEmpty(uri.query.value(QStringLiteral("ssid")));
    out.pass = nonEmpty(uri.query.value(QStringLiteral("pass")));
    QString p2pIp;
    // An explicit p2pIp, even an empty one, wins; without it, a code carrying an ssid takes the
    // host as the group owner.
    if (uri.query.contains(QStringLiteral("p2pIp")))
        p2pIp = uri.query.value(QStringLiteral("p2pIp")).trimmed();
    else if (out.ssid)
        p2pIp = uri.host;
    // "0.0.0.0" names no group owner; pinging it would reach this very machine.
    if (!p2pIp.isEmpty() && p2pIp != kNoAddress) {
        if (!PairingQrPayload::isDottedIpv4(p2pIp)) {
            logInvalid(QStringLiteral("group-owner address is not a dotted IPv4 address"));
            return std::nullopt;
        }
        out.p2pIp = p2pIp;
    }
    return out;
}

std::optional<ParsedQrPayload> parseAddressForm(const QString& text)
{
    QString address = text;
    int port = kDefaultPort;
    if (text.contains(QLatin1Char(':'))) {
        const QStringList pieces = text.split(QLatin1Char(':'));
        address = pieces.at(0).trimmed();
        QString portText = pieces.at(1);
        const qsizetype slash = portText.indexOf(QLatin1Char('/'));
        if (slash >= 0)
            portText.truncate(slash);
        if (const auto n = wholeNumber(portText)) {
            if (!PairingQrPayload::isValidPort(*n)) {
                logInvalid(QStringLiteral("port out of range"));
                return std::nullopt;
            }
            port = int(*n);
        }
    }
    // An empty address, as in ":8080", returns nullopt without logging.
    if (address.isEmpty())
        return std::nullopt;
    if (!PairingQrPayload::isDottedIpv4(address)) {
        logInvalid(QStringLiteral("address is not a dotted IPv4 address"));
        return std::nullopt;
    }
    ParsedQrPayload out;
    out.port = port;
    // The unspecified address parses but leaves ip unset.
    if (address != kNoAddress)
        out.ip = address;
    return out;
}

} // namespace

bool ParsedQrPayload::hasUsableLanIp() const
{
    return ip && !ip->isEmpty() && *ip != kNoAddress;
}

bool ParsedQrPayload::hasDirectCredentials() const
{
    return ssid && !ssid->isEmpty() && pass && !pass->isEmpty();
}

// The main address comes first if usable, then the alternatives in order, without blanks,
// placeholders or repeats.
QStringList ParsedQrPayload::allLanIps() const
{
    QStringList out;
    if (hasUsableLanIp())
        out.append(*ip);
    for (const QString& raw : alts) {
        const QString alt = raw.trimmed();
        if (alt.isEmpty() || alt == kNoAddress || out.contains(alt))
            continue;
        out.append(alt);
    }
    return out;
}

QString PairingQrPayload::build(const QStringList& localIps, const std::optional<QString>& id, const QString& name,
    const std::optional<DirectHotspotInfo>& hotspot, const std::optional<QString>& primaryIp, int port)
{
    // An invalid hotspot is treated as absent: none of its fields are written and its goIp is not
    // filtered out of the LAN list.
    const bool valid = hotspot && hotspot->isValid();
    const QString goIp = hotspot ? hotspot->goIp : QString();

    QStringList list;
    // The group-owner address is kept out of the LAN list so it appears only as p2pIp. primaryIp
    // leads, then localIps in order without repeats.
    if (primaryIp && !primaryIp->isEmpty() && *primaryIp != kNoAddress && !(valid && *primaryIp == goIp))
        list.append(*primaryIp);
    for (const QString& raw : localIps) {
        const QString ip = raw.trimmed();
        if (ip.isEmpty() || ip == kNoAddress || (valid && ip == goIp) || list.contains(ip))
            continue;
        list.append(ip);
    }

    const QString host = !list.isEmpty() ? list.first() : (valid ? goIp : kNoAddress);

    QStringList query;
    const auto add = [&query](const QString& key, const QString& value) {
        query.append(formEncode(key) + QLatin1Char('=') + formEncode(value));
    };
    if (list.size() >= 2)
        add(QStringLiteral("alts"), list.mid(1).join(QLatin1Char(',')));
    if (valid) {
        add(QStringLiteral("ssid"), hotspot->ssid);
        add(QStringLiteral("pass"), hotspot->passphrase);
        add(QStringLiteral("p2pIp"), hotspot->goIp);
        // p2pOnly tells parse that the host is the group owner, not a LAN address.
        if (list.isEmpty())
            add(QStringLiteral("p2pOnly"), QStringLiteral("1"));
    }
    if (id && !id->isEmpty())
        add(QStringLiteral("id"), *id);
    if (!name.isEmpty())
        add(QStringLiteral("name"), name);

    // The port is written as given, without a range check.
    QString text = QStringLiteral("flurbeam://") + host + QLatin1Char(':') + QString::number(port);
    if (!query.isEmpty())
        text += QLatin1Char('?') + query.join(QLatin1Char('&'));
    return text;
}

std::optional<ParsedQrPayload> PairingQrPayload::parse(const QString& input)
{
    const QString text = input.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    for (const QLatin1String scheme : { QLatin1String("flurbeam://"), QLatin1String("http://") }) {
        if (text.startsWith(scheme, Qt::CaseSensitive)) {
            if (const auto uri = splitUri(text, int(scheme.size())))
                return parseUriForm(*uri);
            // A URI that does not split falls through to the address form, which always rejects it
            // because the text before its first colon is the scheme name.
            break;
        }
    }
    return parseAddressForm(text);
}

bool PairingQrPayload::isDottedIpv4(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (const QString& part : parts) {
        // Length and leading-zero checks come before toInt, so "010" and "1234" fail early and
        // "256" fails on its value.
        if (part.isEmpty() || part.size() > 3 || (part.size() > 1 && part.startsWith(QLatin1Char('0'))))
            return false;
        for (const QChar c : part) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        }
        if (part.toInt() > 255)
            return false;
    }
    return true;
}

QString PairingQrPayload::formEncode(const QString& text)
{
    static const QByteArray kept = QByteArrayLiteral("-_.!~*'()");
    const QByteArray utf8 = text.toUtf8();
    QString out;
    out.reserve(utf8.size());
    for (const char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        // Example: "a b/é" becomes "a+b%2F%C3%A9".
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || kept.contains(char(c))) {
            out.append(QLatin1Char(char(c)));
        } else if (c == ' ') {
            out.append(QLatin1Char('+'));
        } else {
            static const char hex[] = "0123456789ABCDEF";
            out.append(QLatin1Char('%'));
            out.append(QLatin1Char(hex[c >> 4]));
            out.append(QLatin1Char(hex[c & 0xF]));
        }
    }
    return out;
}

QString PairingQrPayload::formDecode(const QString& text)
{
    QByteArray bytes = text.toUtf8();
    // '+' becomes a space before percent decoding, so a literal plus must arrive as %2B to
    // survive.
    bytes.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(bytes));
}

} // namespace flurbeam
