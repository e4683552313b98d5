/*
 * Finds the user's cache root and makes folders there that only their owner can use. On Unix,
 * ensure creates the parents, creates the folder itself with mode 0700, then inspects it with
 * lstat and narrows its mode. It refuses links, non-folders and folders of other users. Elsewhere
 * it only creates the path. Each failure goes through fail, which fills the optional error text
 * and returns false.
 */
#include "services/support/private_folder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace flurbeam {

namespace {
bool fail(QString* error, const QString& why)
{
    if (error)
        *error = why;
    return false;
}
} // namespace

QString PrivateFolder::cacheRoot()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    // Used when Qt reports no cache location.
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.cache");
    return base + QStringLiteral("/flurbeam");
}

bool PrivateFolder::ensure(const QString& path, QString* error)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const QString parent = QFileInfo(absolute).absolutePath();
    if (!QDir().mkpath(parent))
        return fail(error, QStringLiteral("cannot create ") + parent);
#ifdef Q_OS_UNIX
    const QByteArray native = QFile::encodeName(absolute);
    // EEXIST is accepted so that an existing folder goes on to the checks below; the umask can
    // only narrow 0700.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return fail(
            error, QStringLiteral("cannot create %1: %2").arg(absolute, QString::fromLocal8Bit(std::strerror(errno))));
    struct stat st { };
    // lstat rather than stat, so a symbolic link is seen as itself instead of being followed to
    // its target.
    if (::lstat(native.constData(), &st) != 0)
        return fail(
            error, QStringLiteral("cannot inspect %1: %2").arg(absolute, QString::fromLocal8Bit(std::strerror(errno))));
    if (S_ISLNK(st.st_mode))
        return fail(error, absolute + QStringLiteral(" is a symbolic link"));
    if (!S_ISDIR(st.st_mode))
        return fail(error, absolute + QStringLiteral(" is not a folder"));
    // Compared with the effective user id, the one whose rights the process uses.
    if (st.st_uid != ::geteuid())
        return fail(error, absolute + QStringLiteral(" belongs to another user"));
    // Only the permission bits are compared: 0755 is narrowed, while 02700 passes unchanged
    // because its setgid bit lies outside 0777.
    if ((st.st_mode & 0777) != 0700 && ::chmod(native.constData(), 0700) != 0)
        return fail(error,
            QStringLiteral("cannot restrict %1: %2").arg(absolute, QString::fromLocal8Bit(std::strerror(errno))));
    return true;
#else
    // No ownership or mode checks are made on this path.
    if (!QDir().mkpath(absolute))
        return fail(error, QStringLiteral("cannot create ") + absolute);
    return true;
#endif
}

} // namespace flurbeam
