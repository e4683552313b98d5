// The transfer benchmark's baseline and file maker: the same bytes through a
// plain TCP socket into a file, with 1 MiB reads and writes.
//   flurbeam-tcp-baseline gen FILE BYTES        incompressible, not sparse
//   flurbeam-tcp-baseline gen-many DIR COUNT BYTES
//   flurbeam-tcp-baseline recv PORT FILE        one connection, then exit
//   flurbeam-tcp-baseline send IPV4 PORT FILE
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A 1 MiB size shared by the generator's block and the recv and send buffers.
constexpr size_t kChunk = 1 << 20;

// std::perror prints the errno text after the prefix. Returning 1 lets callers end main with
// return die(...).
int die(const char* what)
{
    std::perror(what);
    return 1;
}

// Short writes are resumed from where they stopped. A return of zero or less, including an
// interrupted call, counts as failure, so the loop cannot spin on zero.
bool writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// Fills a 1 MiB block of 64-bit words from a xorshift generator, writes it, and refills it for the
// next chunk. A byte count of 0 leaves an empty, truncated file.
bool generate(const char* path, uint64_t bytes, uint64_t seed)
{
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    std::vector<uint64_t> block(kChunk / 8);
    // The constant is odd, so multiplying by it maps distinct seeds to distinct starting states.
    uint64_t x = seed * 0x9E3779B97F4A7C15ULL + 1;
    for (uint64_t done = 0; done < bytes;) {
        for (auto& w : block) {
            // These are the three shift-xor steps of xorshift64 (13, 7, 17). The words are written
            // in the host's byte order.
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            w = x;
        }
        // The last chunk is cut to what is left. For 2.5 MiB the writes are 1 MiB, 1 MiB and 0.5
        // MiB.
        const size_t n = size_t(std::min<uint64_t>(kChunk, bytes - done));
        if (!writeAll(fd, reinterpret_cast<const char*>(block.data()), n)) {
            ::close(fd);
            return false;
        }
        done += n;
    }
    // The result of close is checked as well, since a write error can first be reported there.
    return ::close(fd) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    // gen uses seed 1 and gen-many uses i + 2, so no gen-many file repeats the content of gen or
    // of another file.
    if (mode == "gen" && argc == 4)
        return generate(argv[2], std::strtoull(argv[3], nullptr, 10), 1) ? 0 : die("gen");
    if (mode == "gen-many" && argc == 5) {
        const unsigned long count = std::strtoul(argv[3], nullptr, 10);
        for (unsigned long i = 0; i < count; ++i) {
            char path[4096];
            // Names run f00000.bin, f00001.bin and so on. snprintf cuts the path at 4095
            // characters.
            std::snprintf(path, sizeof path, "%s/f%05lu.bin", argv[2], i);
            if (!generate(path, std::strtoull(argv[4], nullptr, 10), i + 2))
                return die("gen-many");
        }
        return 0;
    }
    if (mode == "recv" && argc == 4) {
        const int server = ::socket(AF_INET, SOCK_STREAM, 0);
        const int one = 1;
        ::setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(uint16_t(std::atoi(argv[2])));
        addr.sin_addr.s_addr = htonl(INADDR_ANY);
        if (::bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(server, 1) != 0)
            return die("listen");
        // Flushed at once, so a driver reading stdout through a pipe knows when it may connect.
        std::printf("listening\n");
        std::fflush(stdout);
        // Exactly one connection is accepted. Its bytes go to the file until the sender closes.
        const int c = ::accept(server, nullptr, nullptr);
        if (c < 0)
            return die("accept");
        const int fd = ::open(argv[3], O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0)
            return die("open");
        std::vector<char> buffer(kChunk);
        uint64_t total = 0;
        for (;;) {
            const ssize_t n = ::read(c, buffer.data(), buffer.size());
            if (n < 0)
                return die("read");
            // A read of 0 means the sender closed the connection. That ends the copy, and the byte
            // total is printed.
            if (n == 0)
                break;
            if (!writeAll(fd, buffer.data(), size_t(n)))
                return die("write");
            total += uint64_t(n);
        }
        ::close(fd);
        std::printf("%llu\n", static_cast<unsigned long long>(total));
        return 0;
    }
    if (mode == "send" && argc == 5) {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(uint16_t(std::atoi(argv[3])));
        // Only a dotted IPv4 address is accepted. Host names fail here with "address".
        if (::inet_pton(AF_INET, argv[2], &addr.sin_addr) != 1)
            return die("address");
        if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            return die("connect");
        const int fd = ::open(argv[4], O_RDONLY);
        if (fd < 0)
            return die("open");
        std::vector<char> buffer(kChunk);
        for (;;) {
            const ssize_t n = ::read(fd, buffer.data(), buffer.size());
            if (n < 0)
                return die("read");
            if (n == 0)
                break;
            if (!writeAll(s, buffer.data(), size_t(n)))
                return die("send");
        }
        ::close(fd);
        ::close(s);
        return 0;
    }
    std::fprintf(stderr,
        "usage: flurbeam-tcp-baseline gen FILE BYTES | gen-many DIR COUNT BYTES | recv PORT FILE | send IPV4 PORT "
        "FILE\n");
    // Exit code 2 marks a wrong mode or argument count.
    return 2;
}
