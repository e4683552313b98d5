#pragma once

#include <QFile>
#include <QFileInfo>
#include <QString>

#include <optional>

#ifdef Q_OS_LINUX
#include <sys/stat.h>
#endif

namespace flurbeam {

// What a file on disk is at one moment: which file (device and inode) and
// its size and modification time. A file written to since, truncated,
// grown or put in its place by another has another stamp.
struct FileStamp {
    qint64 size = 0;
    qint64 modifiedNs = 0;
    quint64 device = 0;
    quint64 inode = 0;

    bool operator==(const FileStamp&) const = default;

    // The file at that path; none when it is gone or is no plain file.
    static std::optional<FileStamp> ofPath(const QString& path)
    {
#ifdef Q_OS_LINUX
        struct stat st { };
        if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
            return std::nullopt;
        return of(st);
#else
        const QFileInfo info(path);
        if (!info.isFile())
            return std::nullopt;
        return FileStamp { info.size(), info.lastModified().toMSecsSinceEpoch() * 1000000, 0, 0 };
#endif
    }

    // The file an open descriptor reads, wherever its path now leads.
    static std::optional<FileStamp> ofOpen(const QFile& file)
    {
#ifdef Q_OS_LINUX
        struct stat st { };
        if (file.handle() < 0 || ::fstat(file.handle(), &st) != 0)
            return std::nullopt;
        return of(st);
#else
        return ofPath(file.fileName());
#endif
    }

private:
#ifdef Q_OS_LINUX
    static FileStamp of(const struct stat& st)
    {
        return FileStamp { qint64(st.st_size), qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
            quint64(st.st_dev), quint64(st.st_ino) };
    }
#endif
};

} // namespace flurbeam
