#pragma once

// A real file on disk whose writes, flush or close fail when the test says so,
// the way a full or failing disk makes them fail. The failures come through
// QFile's own error handling (error(), errorString()), because the file is
// opened on a stdio stream whose write and close go through this class.
//
//   FailingFile f(path);
//   f.failWritesAfter(1000, ENOSPC);  // the bytes after the first 1000 do not fit
//   f.failFlush(EIO);                 // held bytes cannot be written out
//   f.failClose(EIO);                 // the close reports what the disk lost
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <sys/types.h>

namespace flurbeam::test {

class FailingFile : public QFile {
public:
    explicit FailingFile(const QString& path);
    ~FailingFile() override;

    // Creates the file (it must not exist yet) and opens it write-only.
    // Modes other than WriteOnly, NewOnly and Unbuffered are refused.
    bool open(OpenMode mode) override;
    // The path on disk (a file opened on a stream has no name of its own).
    QString fileName() const override;

    // Every write after `okBytes` bytes fails with `error` (an errno value).
    void failWritesAfter(qint64 okBytes, int error = ENOSPC);
    // Bytes are held back until a flush, and that flush fails with `error`.
    void failFlush(int error = EIO);
    // The close fails with `error`; writes and flushes succeed.
    void failClose(int error = EIO);

    bool closeWasCalled() const { return _closed; }

protected:
    qint64 writeData(const char* data, qint64 size) override;

private:
    static ssize_t cookieWrite(void* self, const char* data, size_t size);
    static int cookieClose(void* self);

    QString _path;
    int _fd = -1;
    qint64 _written = 0;
    qint64 _writeOk = -1;
    int _writeError = 0;
    int _flushError = 0;
    int _closeError = 0;
    bool _closed = false;
    std::unique_ptr<char[]> _buffer;
};

} // namespace flurbeam::test
