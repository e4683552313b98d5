/*
 * Wraps a real file descriptor in a stdio stream with fopencookie and hands that stream to QFile,
 * so QFile's buffered writes end in cookieWrite and its close ends in cookieClose. Failures are
 * injected at three points: writeData cuts writes off past a byte budget, cookieWrite fails
 * whenever a flush error is set, and cookieClose reports the configured errno after really closing
 * the descriptor. failFlush must be called before open, because open chooses full buffering only
 * when a flush error is already set.
 */
#include "support/failing_file.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace flurbeam::test {

namespace {
// 8 MiB of stdio buffer, so writes smaller than that stay held until an explicit flush or the
// close.
constexpr size_t kHeldBytes = 8 << 20;
}

FailingFile::FailingFile(const QString& path)
    : QFile(path)
    , _path(path)
{
}

FailingFile::~FailingFile()
{
    close();
}

bool FailingFile::open(OpenMode mode)
{
    // Refuses any read flag, a mode without WriteOnly and a second open; ReadWrite, for example,
    // fails because its ReadOnly bit lies outside the allowed mask.
    if ((mode & ~(WriteOnly | NewOnly | Unbuffered | Truncate)) != 0 || !(mode & WriteOnly) || isOpen())
        return false;
    // NewOnly becomes O_EXCL, so an existing file makes the open fail; otherwise the file is
    // truncated.
    _fd = ::open(QFile::encodeName(_path).constData(),
        O_WRONLY | O_CREAT | O_CLOEXEC | ((mode & NewOnly) ? O_EXCL : O_TRUNC), 0600);
    if (_fd < 0) {
        setErrorString(qt_error_string(errno));
        return false;
    }
    cookie_io_functions_t io {};
    io.write = &FailingFile::cookieWrite;
    io.close = &FailingFile::cookieClose;
    FILE* stream = fopencookie(this, "w", io);
    if (!stream) {
        ::close(_fd);
        _fd = -1;
        return false;
    }
    // Held bytes reach the cookie only at a flush; otherwise every write does.
    if (_flushError) {
        _buffer = std::make_unique<char[]>(kHeldBytes);
        setvbuf(stream, _buffer.get(), _IOFBF, kHeldBytes);
    } else {
        setvbuf(stream, nullptr, _IONBF, 0);
    }
    // NewOnly is dropped because O_EXCL has already enforced it; AutoCloseHandle makes QFile's
    // close call fclose, which runs cookieClose.
    return QFile::open(stream, mode & ~NewOnly, QFileDevice::AutoCloseHandle);
}

QString FailingFile::fileName() const
{
    return _path;
}

void FailingFile::failWritesAfter(qint64 okBytes, int error)
{
    _writeOk = okBytes;
    _writeError = error;
}

void FailingFile::failFlush(int error)
{
    _flushError = error;
}

void FailingFile::failClose(int error)
{
    _closeError = error;
}

qint64 FailingFile::writeData(const char* data, qint64 size)
{
    // A disk that fills up: what fits is written, the rest fails.
    const bool full = _writeOk >= 0 && _written + size > _writeOk;
    // With _writeOk 1000, _written 900 and size 300, the write is full and fits is 100: 100 bytes
    // are written and returned with the error string set, and the next call gets fits 0 and
    // returns -1.
    const qint64 fits = full ? std::max<qint64>(_writeOk - _written, 0) : size;
    const qint64 n = fits > 0 ? QFile::writeData(data, fits) : 0;
    if (n > 0)
        _written += n;
    if (!full)
        return n;
    setErrorString(qt_error_string(_writeError)); // after QFile's own write, which clears it
    return n > 0 ? n : -1;
}

ssize_t FailingFile::cookieWrite(void* self, const char* data, size_t size)
{
    auto* f = static_cast<FailingFile*>(self);
    if (f->_flushError) {
        errno = f->_flushError;
        return -1;
    }
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(f->_fd, data + done, size - done);
        // An interrupted write is retried, and a short write carries on from where it stopped.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return done > 0 ? ssize_t(done) : -1;
        done += size_t(n);
    }
    return ssize_t(done);
}

int FailingFile::cookieClose(void* self)
{
    auto* f = static_cast<FailingFile*>(self);
    f->_closed = true;
    // The descriptor is closed and reset even when a close error is injected.
    const int rc = ::close(f->_fd);
    f->_fd = -1;
    if (f->_closeError) {
        errno = f->_closeError;
        return -1;
    }
    return rc;
}

} // namespace flurbeam::test
