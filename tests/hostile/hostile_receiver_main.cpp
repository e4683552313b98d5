// flurbeam-hostile-receiver: a device that a sender talks to and that answers
// without end, for bench/hostile_bench.sh. Every request gets a reply that
// never ends (or a portal websocket that floods), one thread per connection,
// blocking writes as fast as the sender takes them. Prints JSON lines: one
// per connection when it ends, {"event":"result",...} at the end. Plain
// POSIX, no Qt. Only ever bound inside the test's own network namespaces.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Shared by the detached connection threads and main, so two JSON lines never mix on stdout.
std::mutex outputLock;

// Flushes after every line, so a script reading the pipe sees each event when it happens, not when
// the stdio buffer fills.
void emit(const std::string& json)
{
    std::lock_guard<std::mutex> lock(outputLock);
    std::fwrite(json.data(), 1, json.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// SHA-1, only for the websocket handshake's accept key.
std::string sha1(const std::string& text)
{
    uint32_t h[5] = { 0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0 };
    std::string m = text;
    // The message length in bits is taken before padding and goes in as the last 8 bytes,
    // big-endian.
    const uint64_t bits = uint64_t(text.size()) * 8;
    m += char(0x80);
    // Zero bytes until 8 short of a 64-byte block; a 24-byte key plus the 36-byte GUID is 60
    // bytes, 61 with 0x80, padded to 120, then 128 with the length: two blocks.
    while (m.size() % 64 != 56)
        m += char(0);
    for (int i = 7; i >= 0; --i)
        m += char((bits >> (i * 8)) & 0xff);
    auto rotl = [](uint32_t x, int n) { return (x << n) | (x >> (32 - n)); };
    for (size_t block = 0; block < m.size(); block += 64) {
        uint32_t w[80];
        for (int i = 0; i < 16; ++i)
            w[i] = uint32_t(uint8_t(m[block + i * 4])) << 24 | uint32_t(uint8_t(m[block + i * 4 + 1])) << 16
                | uint32_t(uint8_t(m[block + i * 4 + 2])) << 8 | uint32_t(uint8_t(m[block + i * 4 + 3]));
        // Each of the 16 words read from the block is widened to 80 by XOR and a 1-bit rotate.
        for (int i = 16; i < 80; ++i)
            w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
        for (int i = 0; i < 80; ++i) {
            uint32_t f, k;
            if (i < 20) {
                f = (b & c) | (~b & d);
                k = 0x5A827999;
            } else if (i < 40) {
                f = b ^ c ^ d;
                k = 0x6ED9EBA1;
            } else if (i < 60) {
                f = (b & c) | (b & d) | (c & d);
                k = 0x8F1BBCDC;
            } else {
                f = b ^ c ^ d;
                k = 0xCA62C1D6;
            }
            const uint32_t t = rotl(a, 5) + f + e + k + w[i];
            e = d;
            d = c;
            c = rotl(b, 30);
            b = a;
            a = t;
        }
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
        h[4] += e;
    }
    // The digest is the five words written big-endian, 20 raw bytes, which is the form base64 is
    // given.
    std::string out;
    for (uint32_t v : h)
        for (int i = 3; i >= 0; --i)
            out += char((v >> (i * 8)) & 0xff);
    return out;
}

std::string base64(const std::string& bytes)
{
    static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        // Up to three bytes go into 24 bits; a missing byte counts as zero.
        const uint32_t n = uint32_t(uint8_t(bytes[i])) << 16
            | (i + 1 < bytes.size() ? uint32_t(uint8_t(bytes[i + 1])) << 8 : 0)
            | (i + 2 < bytes.size() ? uint32_t(uint8_t(bytes[i + 2])) : 0);
        out += table[(n >> 18) & 63];
        out += table[(n >> 12) & 63];
        // A group with only one or two real bytes ends in '='; the 20-byte digest leaves 2 bytes
        // in its last group, so 28 characters with one '='.
        out += i + 1 < bytes.size() ? table[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? table[n & 63] : '=';
    }
    return out;
}

// A server's websocket frame header (never masked).
std::string frameHeader(uint8_t first, uint64_t length)
{
    // The caller's first byte carries FIN and the opcode as given.
    std::string h(1, char(first));
    // A length under 126 fits the 7-bit field; 126 announces a 16-bit length and 127 a 64-bit one,
    // e.g. 16384 gives 0x7E 0x40 0x00.
    if (length < 126) {
        h += char(length);
    } else if (length < 65536) {
        h += char(126);
        h += char(length >> 8);
        h += char(length & 0xff);
    } else {
        h += char(127);
        for (int shift = 56; shift >= 0; shift -= 8)
            h += char((length >> shift) & 0xff);
    }
    return h;
}

// Set by main when the run time is over; sendAll checks it before each write.
std::atomic<bool> stopping { false };
std::atomic<long long> totalSent { 0 };
std::atomic<int> connections { 0 };
std::atomic<int> closedByPeer { 0 };

// False once the sender closed the connection.
bool sendAll(int fd, const std::string& bytes, long long& sent)
{
    // Loops because send may take fewer bytes than asked; MSG_NOSIGNAL turns a closed peer into an
    // error return instead of SIGPIPE ending the process.
    for (size_t off = 0; off < bytes.size();) {
        // Checked between writes only, so a send blocked on a full socket returns only when the
        // sender reads or closes.
        if (stopping)
            return false;
        const ssize_t n = ::send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        off += size_t(n);
        sent += n;
        totalSent += n;
    }
    return true;
}

void serve(int fd, const std::string& kind)
{
    std::string request;
    char buffer[4096];
    // Reads to the blank line ending the headers, but stops at 64 KiB and goes on with what it
    // has.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        // Closed or failed before a full request: neither counted nor reported.
        if (n <= 0) {
            ::close(fd);
            return; // a bare connect (the sweep's first look)
        }
        request.append(buffer, size_t(n));
    }
    // The text between the first two spaces: "GET /api/info HTTP/1.1" gives "/api/info".
    const std::string path
        = request.substr(request.find(' ') + 1, request.find(' ', request.find(' ') + 1) - request.find(' ') - 1);
    // 65520 bytes, so a chunk's size line is "fff0\r\n".
    const std::string fill(64 * 1024 - 16, 'a');
    std::string head, piece;
    if (kind == "body") {
        head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n";
        piece = fill;
    } else if (kind == "chunked") {
        head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
        char size[16];
        std::snprintf(size, sizeof size, "%zx\r\n", fill.size());
        piece = size + fill + "\r\n";
    } else if (kind == "length") {
        // The announced length is 100 × 2^30 bytes, far beyond what a run writes.
        head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 107374182400\r\n\r\n";
        piece = fill;
    } else if (kind == "headers") {
        // A status line, then header lines that never reach the blank line.
        head = "HTTP/1.1 200 OK\r\n";
        piece = "X-Pad: " + fill + "\r\n";
    } else if (kind == "chunk-line") { // a chunk extension that never ends
        // A chunk of size 1 whose ';' opens an extension that the fill never ends.
        head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n1;";
        piece = fill;
    } else if (kind == "trailer") { // the last chunk, then trailer fields without end
        head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n";
        for (int i = 0; i < 64; ++i)
            piece += "X-Pad: " + std::string(1000, 'b') + "\r\n";
    } else { // ws-*: the portal stream
        // Every ws- kind answers the upgrade first; without a key the connection is dropped
        // unanswered.
        const size_t at = request.find("Sec-WebSocket-Key: ");
        if (at == std::string::npos) {
            ::close(fd);
            return;
        }
        const size_t end = request.find("\r\n", at);
        // The key starts 19 characters after the match, the length of the header name and its
        // space, and runs to the line's end.
        const std::string key = request.substr(at + 19, end - at - 19);
        head = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: "
            + base64(sha1(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11")) + "\r\n\r\n";
        const std::string text(16 * 1024, 'x');
        if (kind == "ws-fragments") { // a message whose last frame never comes
            // The first text frame, sent with the head, lacks FIN (0x01); every piece is a
            // continuation (0x00), also without FIN.
            head += frameHeader(0x01, text.size()) + text;
            piece = frameHeader(0x00, text.size()) + text;
        } else if (kind == "ws-pings") { // pings, and their pongs never read
            // 0x89 is FIN plus ping; 125 bytes is the largest payload a control frame may carry.
            for (int i = 0; i < 64; ++i)
                piece += frameHeader(0x89, 125) + std::string(125, 'p');
        } else if (kind == "ws-frames") { // small complete frames
            // 0x81 is FIN plus text; the JSON string is exactly 16 bytes.
            for (int i = 0; i < 512; ++i)
                piece += frameHeader(0x81, 16) + "{\"type\":\"NOISE\"}";
        } else { // ws-huge: one 64 MiB frame
            // Only the header states the 64 MiB; the payload follows as repeated 16 KiB pieces.
            head += frameHeader(0x81, 64ULL << 20);
            piece = text;
        }
    }
    // Counted only once a reply is about to go out, so a bare connect is not a connection here.
    ++connections;
    long long sent = 0;
    // The head once, then the piece again and again until a send fails or the run stops.
    if (sendAll(fd, head, sent))
        while (sendAll(fd, piece, sent)) { }
    // A loop that ended while not stopping means the sender closed or reset the socket.
    const bool closed = !stopping;
    if (closed)
        ++closedByPeer;
    emit("{\"event\":\"connection\",\"path\":\"" + path + "\",\"sent\":" + std::to_string(sent)
        + ",\"closedBySender\":" + (closed ? "true" : "false") + "}");
    ::close(fd);
}

} // namespace

int main(int argc, char** argv)
{
    std::map<std::string, std::string> args;
    // Flags and values are taken in pairs; a lone last argument is ignored and a repeated flag
    // keeps its last value.
    for (int i = 1; i + 1 < argc; i += 2)
        args[argv[i]] = argv[i + 1];
    const std::string kind = args.count("--kind") ? args["--kind"] : "";
    static const char* kinds[] = { "body", "chunked", "length", "headers", "chunk-line", "trailer", "ws-fragments",
        "ws-pings", "ws-frames", "ws-huge" };
    bool known = false;
    for (const char* k : kinds)
        known = known || kind == k;
    if (!known || !args.count("--bind")) {
        std::fprintf(stderr,
            "usage: flurbeam-hostile-receiver --bind IP [--port P] [--seconds S] --kind "
            "body|chunked|length|headers|chunk-line|trailer|ws-fragments|ws-pings|ws-frames|ws-huge\n");
        return 2;
    }
    // atoi gives 0 for text that is not a number.
    const int port = args.count("--port") ? std::atoi(args["--port"].c_str()) : 53318;
    const int seconds = args.count("--seconds") ? std::atoi(args["--seconds"].c_str()) : 30;
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    const int yes = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    // Any step failing ends the program; the address must be dotted IPv4.
    if (::inet_pton(AF_INET, args["--bind"].c_str(), &address.sin_addr) != 1
        || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(listener, 64) != 0) {
        std::fprintf(stderr, "flurbeam-hostile-receiver: cannot listen on %s:%d\n", args["--bind"].c_str(), port);
        return 1;
    }
    // Printed only after listen succeeds, so a script waiting for it can start the sender.
    emit("{\"event\":\"listening\",\"port\":" + std::to_string(port) + "}");
    // Ends when accept fails, which shutting down the listener brings about.
    std::thread([listener, kind] {
        for (;;) {
            const int fd = ::accept(listener, nullptr, nullptr);
            if (fd < 0)
                return;
            std::thread(serve, fd, kind).detach();
        }
    }).detach();
    // Connection threads are never joined; once main returns, the process ends with any still
    // writing.
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    stopping = true;
    ::shutdown(listener, SHUT_RDWR);
    // Counts read just after stopping; connections whose threads have not yet reported are already
    // in them.
    emit("{\"event\":\"result\",\"connections\":" + std::to_string(connections.load()) + ",\"sent\":"
        + std::to_string(totalSent.load()) + ",\"closedBySender\":" + std::to_string(closedByPeer.load()) + "}");
    return 0;
}
