/*
 * Picks and prepares the receive folder, turns names sent by a peer into plain local file names,
 * stages incoming data as partial files in a private subfolder, and later moves each finished file
 * to a free final name without replacing any existing entry. Shared state is the static folder
 * override and three replaceable function hooks (launcher, processStarter, partialFileMaker), each
 * held in a function-local static and returned by reference. Data flows through stagingDirectory,
 * then openStagingFile, then moveFileToDownloads, which falls back to a copy when the rename
 * crosses file systems. StagingFolder keeps a handle on the staging folder so a transfer can
 * notice the folder being moved or deleted. The class also formats sizes and opens files or
 * folders through the hooks.
 */
#include "services/http/file_handler.h"

#include "services/support/log_line.h"

#include "text/bidi_helper.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTemporaryFile>
#include <QUrl>

#include <filesystem>
#include <system_error>
#include <utility>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#include <cerrno>
#include <cstring>
#ifdef Q_OS_LINUX
#include <cstdio>
#include <fcntl.h>
#endif

namespace flurbeam {

namespace {

// Shared by setDownloadsDirectoryOverride and getDownloadsDirectory; an empty string means no
// override.
QString& downloadsOverride()
{
    static QString path;
    return path;
}

// Wide characters on Windows and the local 8-bit file name encoding elsewhere, so non-ASCII names
// reach the file system intact; it is only used in the non-Linux branch of renameNoReplace.
[[maybe_unused]] std::filesystem::path fsPath(const QString& path)
{
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

// Matched case-insensitively, and plainFileName passes only the part before the first dot, so
// "con.txt" and "Com3.tar.gz" both count as device names.
bool isDeviceName(const QString& stem)
{
    static const QStringList names = [] {
        QStringList n { "CON", "PRN", "AUX", "NUL" };
        for (int i = 1; i <= 9; ++i) {
            n << QStringLiteral("COM%1").arg(i) << QStringLiteral("LPT%1").arg(i);
        }
        return n;
    }();
    return names.contains(stem, Qt::CaseInsensitive);
}

QString limitUtf8(const QString& text, int maxBytes);

// base + "_" + n + extension, split at the last dot unless it is the first
// character; the base gives way so the whole stays within the name limit.
QString numberedName(const QString& chosen, int n)
{
    // For example, "photo.jpg" with n = 2 gives base "photo" and tail "_2.jpg"; ".bashrc" has its
    // dot at index 0, so it becomes ".bashrc_2". When the tail alone fills the limit, only the
    // tail is returned.
    const qsizetype dot = chosen.lastIndexOf('.');
    const QString base = dot <= 0 ? chosen : chosen.left(dot);
    const QString tail = QLatin1Char('_') + QString::number(n) + (dot <= 0 ? QString() : chosen.mid(dot));
    const int room = FileHandler::kMaxFileNameBytes - int(tail.toUtf8().size());
    return (room > 0 ? limitUtf8(base, room) : QString()) + tail;
}

bool pathTaken(const QString& path)
{
    const QFileInfo info(path);
    // A dangling link counts as taken: exists() follows the link and answers false for it.
    return info.exists() || info.isSymLink();
}

// Cuts a name to at most maxBytes of UTF-8 without splitting a character.
QString limitUtf8(const QString& text, int maxBytes)
{
    QString out;
    int used = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A surrogate pair is measured and kept as one character. For example, with maxBytes 4,
        // "aé😀" keeps 'a' (1 byte) and 'é' (2 bytes), then stops because the emoji's 4 bytes would
        // make 7.
        const qsizetype len = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString ch = text.mid(i, len);
        const int bytes = int(ch.toUtf8().size());
        if (used + bytes > maxBytes)
            break;
        out += ch;
        used += bytes;
        // Skips the low surrogate that was just copied.
        i += len - 1;
    }
    return out;
}

// Extensions longer than this are taken for part of the name.
constexpr int kMaxExtensionBytes = 32;

// Lies inside the receive folder, so the final rename normally stays on one file system; the
// prefix marks the files that removeStalePartialFiles deletes.
const QString kStagingFolder = QStringLiteral(".flurbeam-staging");
const QString kPartialPrefix = QStringLiteral("recv_");

} // namespace

void FileHandler::setDownloadsDirectoryOverride(const QString& path)
{
    downloadsOverride() = path;
}

std::function<bool(const QString&)>& FileHandler::launcher()
{
    static std::function<bool(const QString&)> fn = [](const QString& path) {
#ifdef Q_OS_WIN
        return QProcess::startDetached(QStringLiteral("explorer.exe"), { QDir::toNativeSeparators(path) });
#else
        // Goes through processStarter, so a replaced starter also sees this call.
        return processStarter()(QStringLiteral("xdg-open"), { path });
#endif
    };
    return fn;
}

std::function<bool(const QString&, const QStringList&)>& FileHandler::processStarter()
{
    static std::function<bool(const QString&, const QStringList&)> fn
        = [](const QString& program, const QStringList& args) { return QProcess::startDetached(program, args); };
    return fn;
}

std::function<std::unique_ptr<QFile>(const QString&)>& FileHandler::partialFileMaker()
{
    static std::function<std::unique_ptr<QFile>(const QString&)> fn
        = [](const QString& path) { return std::make_unique<QFile>(path); };
    return fn;
}

std::optional<QString> FileHandler::getDownloadsDirectoryPlatform()
{
    const QString path = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // An empty location gives nullopt, and getDownloadsDirectory then skips that base.
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

QString FileHandler::getDownloadsDirectory()
{
    if (!downloadsOverride().isEmpty()) {
        const QString folder = downloadsOverride();
        // The override is returned even when mkpath fails; receiveFolderProblem is what reports
        // the folder as unusable.
        if (!QFileInfo(folder).isDir())
            QDir().mkpath(folder);
        return folder;
    }
    // The first base in which the folder exists or can be made: a Downloads
    // folder that cannot hold it (missing rights, a file in the way) is skipped.
    const QStringList bases { getDownloadsDirectoryPlatform().value_or(QString()),
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
        QDir(QDir::tempPath()).filePath(QStringLiteral("FlurbeamDownloads")) };
    QString folder;
    for (const QString& base : bases) {
        if (base.isEmpty())
            continue;
        folder = QDir(base).filePath(QStringLiteral("Flurbeam"));
        if (QFileInfo(folder).isDir() || QDir().mkpath(folder))
            return folder;
    }
    // When every base fails, this is the last candidate tried (under the temp folder), which may
    // not exist.
    return folder;
}

QString FileHandler::shortenFileName(const QString& peerName)
{
    // Names within the limit are returned unchanged. Otherwise an extension that contains a
    // separator or is longer than 32 bytes is dropped, and only the base is cut.
    if (peerName.toUtf8().size() <= kMaxFileNameBytes)
        return peerName;
    const qsizetype dot = peerName.lastIndexOf('.');
    // dot > 0, so a name like ".profile" has no extension.
    QString extension = dot > 0 ? peerName.mid(dot) : QString();
    if (extension.contains(QLatin1Char('/')) || extension.contains(QLatin1Char('\\'))
        || extension.toUtf8().size() > kMaxExtensionBytes)
        extension.clear();
    const QString base = peerName.left(peerName.size() - extension.size());
    return limitUtf8(base, kMaxFileNameBytes - int(extension.toUtf8().size())) + extension;
}

QString FileHandler::noSpaceText()
{
    return QStringLiteral("No space left on the receiving device");
}

std::optional<FileHandler::FolderProblem> FileHandler::receiveFolderProblem()
{
    const QString folder = getDownloadsDirectory();
    const QFileInfo info(folder);
    if (!info.isDir()) {
        // Both forms of the text are returned: one names the folder's path and one does not.
        return FolderProblem {
            QStringLiteral("Cannot receive files: %1 is not a folder").arg(QDir::toNativeSeparators(folder)),
            QStringLiteral("Cannot receive files: the receive folder is missing or not a folder")
        };
    }
    // Tried, not inferred from the permission bits: a read-only disk or a
    // full quota shows only when a file is made.
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".flurbeam-probe-XXXXXX")));
    // Cleared so a value left over from an earlier call is not reported. stagingDirectory also
    // creates the staging folder as a side effect, and the probe file is removed when
    // QTemporaryFile goes out of scope.
    errno = 0;
    if (!probe.open() || !stagingDirectory()) {
        const QString reason = errno ? QString::fromLocal8Bit(strerror(errno)) : probe.errorString();
        return FolderProblem { QStringLiteral("Cannot receive files: the folder %1 cannot be written (%2)")
                                   .arg(QDir::toNativeSeparators(folder), reason),
            QStringLiteral("Cannot receive files: the receive folder cannot be written (%1)").arg(reason) };
    }
    return std::nullopt;
}

QString FileHandler::writeErrorText(const QFileDevice& file, int errorNumber)
{
#ifdef Q_OS_UNIX
    // A full disk and a full quota both give the same noSpaceText.
    if (errorNumber == ENOSPC || errorNumber == EDQUOT)
        return noSpaceText();
#endif
    const QString text = file.errorString();
    // When Qt has no useful text, the caller's errno is turned into a message.
    if ((text.isEmpty() || text == QLatin1String("Unknown error")) && errorNumber != 0)
        return QString::fromLocal8Bit(std::strerror(errorNumber));
    return text.isEmpty() ? QStringLiteral("Write failed") : text;
}

bool FileHandler::lacksSpace(const QString& folder, qint64 bytes)
{
    const QStorageInfo storage(folder);
    // Invalid storage or a negative count means the space is unknown, and that never blocks a
    // transfer.
    return storage.isValid() && storage.bytesAvailable() >= 0 && storage.bytesAvailable() < bytes;
}

QString FileHandler::plainFileName(const QString& peerName)
{
    // After the sanitising, only the part after the last slash or backslash is kept, so
    // "../x/a.txt" becomes "a.txt". Control characters and the characters reserved on Windows
    // become '_'.
    QString name = BidiHelper::sanitizeFileName(peerName);
    const qsizetype cut = std::max(name.lastIndexOf('/'), name.lastIndexOf('\\'));
    if (cut >= 0)
        name = name.mid(cut + 1);
    for (QChar& c : name) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == '<' || u == '>' || u == ':' || u == '"' || u == '|' || u == '?' || u == '*')
            c = QLatin1Char('_');
    }
    // Empty results become "unnamed_file" in storedName.
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return QString();
    const qsizetype dot = name.indexOf('.');
    if (isDeviceName(dot < 0 ? name : name.left(dot)))
        return QString();
    return name;
}

namespace {

// The plain name a peer's file is stored under, before any number is added.
QString storedName(const QString& peerName)
{
    const QString plain = FileHandler::plainFileName(peerName);
    return plain.isEmpty() ? QStringLiteral("unnamed_file") : plain;
}

} // namespace

QString FileHandler::getAvailableDestinationPath(const QString& peerName)
{
    // Only checks and creates nothing, so the name is not reserved. For example, if "a.txt" and
    // "a_1.txt" are taken, the result is "a_2.txt".
    const QString chosen = storedName(peerName);
    const QDir folder(getDownloadsDirectory());
    QString candidate = folder.filePath(chosen);
    for (int n = 1; pathTaken(candidate); ++n)
        candidate = folder.filePath(numberedName(chosen, n));
    return candidate;
}

std::optional<QString> FileHandler::_claimDestination(const QString& peerName)
{
    const QString chosen = storedName(peerName);
    const QDir folder(getDownloadsDirectory());
    QString candidate = folder.filePath(chosen);
    // The first attempt uses the unnumbered name, and n numbers the next ones. On success the path
    // names an empty file that this call created.
    for (int n = 1;; ++n) {
        QFile f(candidate);
        // O_CREAT|O_EXCL: fails on any existing entry, a dangling link included.
        if (f.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return candidate;
        // Opening failed with nothing in the way (rights, a full disk), so trying more names could
        // not help.
        if (!pathTaken(candidate)) {
            logLine(QStringLiteral("[FileHandler] moveFileToDownloads error: ") + f.errorString());
            return std::nullopt;
        }
        candidate = folder.filePath(numberedName(chosen, n));
    }
}

namespace {

enum class MoveResult { Moved, Taken, CrossDevice, Failed };

// Renames without ever replacing someone else's entry, so the check for a
// free name and the move are one step. On Linux also never a rename over a
// placeholder: ext4 writes back the whole moved file before such a rename
// returns.
MoveResult renameNoReplace(const QString& from, const QString& to, QString* error)
{
#ifdef Q_OS_LINUX
    const QByteArray src = QFile::encodeName(from);
    const QByteArray dst = QFile::encodeName(to);
    // RENAME_NOREPLACE fails with EEXIST when the target exists.
    int rc = ::renameat2(AT_FDCWD, src.constData(), AT_FDCWD, dst.constData(), RENAME_NOREPLACE);
    if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
        // A file system without the flag: a hard link claims the name as exclusively.
        rc = ::link(src.constData(), dst.constData());
        // link fails if dst exists; on success the source name is dropped, leaving the file under
        // dst only. A failing link sets errno, so the checks below apply to it too.
        if (rc == 0)
            ::unlink(src.constData());
    }
    if (rc == 0)
        return MoveResult::Moved;
    // errno comes from whichever call failed last.
    if (errno == EEXIST)
        return MoveResult::Taken;
    if (errno == EXDEV)
        return MoveResult::CrossDevice;
    *error = QString::fromLocal8Bit(strerror(errno));
    return MoveResult::Failed;
#else
    // No no-replace rename here (std::filesystem::rename replaces on Windows):
    // an exclusively created placeholder claims the name, and the rename then
    // replaces only that placeholder.
    {
        QFile placeholder(to);
        // NewOnly is exclusive creation, so an existing entry, a link included, makes this fail.
        if (!placeholder.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (pathTaken(to))
                return MoveResult::Taken;
            *error = placeholder.errorString();
            return MoveResult::Failed;
        }
    }
    std::error_code ec;
    std::filesystem::rename(fsPath(from), fsPath(to), ec);
    if (!ec)
        return MoveResult::Moved;
    QFile::remove(to); // our own placeholder: no partial file under a real name
    if (ec == std::errc::cross_device_link)
        return MoveResult::CrossDevice;
    *error = QString::fromStdString(ec.message());
    return MoveResult::Failed;
#endif
}

} // namespace

std::optional<QString> FileHandler::moveFileToDownloads(const QString& tempPath, const QString& peerName)
{
    // Checked first, so a missing source gets its own log line instead of a rename error.
    if (!QFileInfo::exists(tempPath)) {
        logLine(QStringLiteral("[FileHandler] Source file does not exist: ") + tempPath);
        return std::nullopt;
    }
    const QString chosen = storedName(peerName);
    const QDir folder(getDownloadsDirectory());
    QString error;
    // n = 0 tries the unnumbered name, then "_1", "_2" and so on while names are taken. The copy
    // fallback claims its own name from the start again.
    for (int n = 0;; ++n) {
        const QString candidate = folder.filePath(n == 0 ? chosen : numberedName(chosen, n));
        switch (renameNoReplace(tempPath, candidate, &error)) {
        case MoveResult::Moved:
            return candidate;
        case MoveResult::Taken:
            continue;
        case MoveResult::CrossDevice:
            return _copyToDownloads(tempPath, peerName);
        case MoveResult::Failed:
            logLine(QStringLiteral("[FileHandler] moveFileToDownloads error: ") + error);
            return std::nullopt;
        }
    }
}

// Only when the staging folder lies on another disk than the receive folder.
std::optional<QString> FileHandler::_copyToDownloads(const QString& tempPath, const QString& peerName)
{
    // The destination already exists as an empty file this call created, so opening it with
    // Truncate rewrites only that file.
    const auto destination = _claimDestination(peerName);
    if (!destination)
        return std::nullopt;
    bool ok = false;
    {
        QFile source(tempPath);
        QFile target(*destination);
        if (source.open(QIODevice::ReadOnly) && target.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            // A 1 MiB buffer. The loop ends on a read error, a short write, or end of file (n ==
            // 0), where the flush decides success.
            QByteArray buffer(1 << 20, Qt::Uninitialized);
            for (;;) {
                const qint64 n = source.read(buffer.data(), buffer.size());
                if (n < 0 || (n > 0 && target.write(buffer.constData(), n) != n))
                    break;
                if (n == 0) {
                    ok = target.flush();
                    break;
                }
            }
        }
    }
    if (!ok) {
        QFile::remove(*destination); // our own placeholder: no partial file under a real name
        logLine(QStringLiteral("[FileHandler] moveFileToDownloads error: could not copy the received file"));
        return std::nullopt;
    }
    // The staged source is removed only after a complete copy; on failure it stays where it is.
    QFile::remove(tempPath);
    return destination;
}

std::optional<QString> FileHandler::stagingDirectory()
{
    const QString path = QDir(getDownloadsDirectory()).filePath(kStagingFolder);
#ifdef Q_OS_UNIX
    const QByteArray native = QFile::encodeName(path);
    // Mode 0700 makes a new folder private from the start. EEXIST is accepted because the lstat
    // below checks whatever is there.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        logLine(
            QStringLiteral("[FileHandler] Cannot create staging folder: ") + QString::fromLocal8Bit(strerror(errno)));
        return std::nullopt;
    }
    struct stat st { };
    // A link, another owner or a non-folder here is not ours to write into.
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        logLine(QStringLiteral("[FileHandler] Staging folder is not a private folder: ") + path);
        return std::nullopt;
    }
    // An existing folder that is ours but has wider rights is narrowed to 0700.
    if ((st.st_mode & 0777) != 0700 && ::chmod(native.constData(), 0700) != 0) {
        logLine(QStringLiteral("[FileHandler] Cannot protect staging folder: ") + path);
        return std::nullopt;
    }
#else
    const QFileInfo info(path);
    // Outside Unix only links and non-folders are refused; owner and mode are not checked.
    if (info.isSymLink() || (info.exists() && !info.isDir()) || (!info.exists() && !QDir().mkdir(path))) {
        logLine(QStringLiteral("[FileHandler] Staging folder is not a private folder: ") + path);
        return std::nullopt;
    }
#endif
    return path;
}

std::unique_ptr<QFile> FileHandler::openStagingFile(const QString& fileId, const QString& peerName)
{
    const auto folder = stagingDirectory();
    if (!folder)
        return nullptr;
    // Both parts plain, cut so the whole name stays within common 255-byte limits.
    const QString stem
        = limitUtf8(kPartialPrefix + plainFileName(fileId) + QLatin1Char('_') + plainFileName(peerName), 200);
    // A fresh random 64-bit suffix on each attempt. Retries happen only while the name is taken,
    // and 16 collisions give nullptr. Unbuffered sends each write straight to the file.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString suffix
            = QStringLiteral(".%1.part").arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
        auto file = partialFileMaker()(QDir(*folder).filePath(stem + suffix));
        if (file->open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
            return file;
        // A failure that is not a name collision ends the attempts.
        if (!pathTaken(file->fileName())) {
            logLine(QStringLiteral("[FileHandler] Cannot create partial file: ") + file->errorString());
            return nullptr;
        }
    }
    return nullptr;
}

void FileHandler::removeStalePartialFiles()
{
    const auto folder = stagingDirectory();
    if (!folder)
        return;
    const QDir dir(*folder);
    // Deletes every "recv_" file, hidden and system ones included, regardless of age; subfolders
    // are left alone.
    const auto entries
        = dir.entryInfoList({ kPartialPrefix + QLatin1Char('*') }, QDir::Files | QDir::System | QDir::Hidden);
    for (const QFileInfo& info : entries)
        QFile::remove(info.filePath());
}

FileHandler::StagingFolder::StagingFolder(const QString& path)
    : _path(path)
{
#ifdef Q_OS_UNIX
    // Opened once, so problem() and remove() reach this folder even after it is renamed. A failed
    // open leaves -1, and both then fall back to the path or skip their checks.
    _fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#endif
}

FileHandler::StagingFolder::~StagingFolder()
{
#ifdef Q_OS_UNIX
    if (_fd >= 0)
        ::close(_fd);
#endif
}

FileHandler::StagingFolder::StagingFolder(StagingFolder&& other) noexcept
    : _path(std::move(other._path))
    , _fd(std::exchange(other._fd, -1))
{
}

FileHandler::StagingFolder& FileHandler::StagingFolder::operator=(StagingFolder&& other) noexcept
{
    if (this != &other) {
        // doomed takes the old path and handle and closes that handle when it goes out of scope;
        // the self-move guard keeps the handle from being closed under itself.
        StagingFolder doomed(std::move(*this));
        _path = std::move(other._path);
        _fd = std::exchange(other._fd, -1);
    }
    return *this;
}

std::optional<QString> FileHandler::StagingFolder::problem(const QFile* partial) const
{
#ifdef Q_OS_UNIX
    // Without a handle no problem is reported.
    if (_fd < 0)
        return std::nullopt;
    struct stat held { };
    struct stat named { };
    if (::fstat(_fd, &held) != 0)
        return std::nullopt;
    // By what it is, not by its name: a folder made anew under the old name
    // is not the one the file is in.
    if (::stat(QFile::encodeName(_path).constData(), &named) != 0 || named.st_dev != held.st_dev
        || named.st_ino != held.st_ino) {
        // A link count of zero on the held folder means it was removed; otherwise it still exists
        // under another name.
        return held.st_nlink == 0
            ? QStringLiteral("The receive folder was deleted while the file was arriving")
            : QStringLiteral("The receive folder was moved or renamed while the file was arriving");
    }
    // The partial file is gone if its link count is zero, or if the held folder no longer has an
    // entry of that name with the same inode.
    if (partial && partial->isOpen() && partial->handle() >= 0) {
        struct stat file { };
        struct stat entry { };
        const QByteArray name = QFile::encodeName(QFileInfo(partial->fileName()).fileName());
        if (::fstat(partial->handle(), &file) == 0
            && (file.st_nlink == 0 || ::fstatat(_fd, name.constData(), &entry, AT_SYMLINK_NOFOLLOW) != 0
                || entry.st_ino != file.st_ino))
            return QStringLiteral("The file was deleted on the receiving device while it was arriving");
    }
    // Storing the file takes both the staging folder and the receive folder.
    for (const QString& folder : { _path, QFileInfo(_path).absolutePath() }) {
        // errno from access names the reason, for example a read-only file system.
        if (::access(QFile::encodeName(folder).constData(), W_OK) != 0)
            return QStringLiteral("The receive folder cannot be written (%1)")
                .arg(QString::fromLocal8Bit(strerror(errno)));
    }
#else
    Q_UNUSED(partial);
    if (!QFileInfo(_path).isDir())
        return QStringLiteral("The receive folder was moved, renamed or deleted while the file was arriving");
#endif
    return std::nullopt;
}

// Only the base name of fileName is used; with a handle it is removed relative to the held folder.
void FileHandler::StagingFolder::remove(const QString& fileName) const
{
#ifdef Q_OS_UNIX
    // Through the handle: the path may lead elsewhere now, or nowhere.
    if (_fd >= 0) {
        ::unlinkat(_fd, QFile::encodeName(QFileInfo(fileName).fileName()).constData(), 0);
        return;
    }
#endif
    // Without a handle, or outside Unix, the removal goes by path.
    if (!_path.isEmpty())
        QFile::remove(QDir(_path).filePath(QFileInfo(fileName).fileName()));
}

QString FileHandler::formatFileSize(qint64 bytes)
{
    QString text;
    // Binary steps with one decimal: 1023 gives "1023 B", 1536 gives "1.5 KB", and 1048576 gives
    // "1.0 MB". The result is wrapped for bidirectional display.
    if (bytes < 1024)
        text = QString::number(bytes) + QStringLiteral(" B");
    else if (bytes < 1048576)
        text = QString::number(double(bytes) / 1024.0, 'f', 1) + QStringLiteral(" KB");
    else if (bytes < 1073741824)
        text = QString::number(double(bytes) / 1048576.0, 'f', 1) + QStringLiteral(" MB");
    else
        text = QString::number(double(bytes) / 1073741824.0, 'f', 1) + QStringLiteral(" GB");
    return BidiHelper::isolate(text);
}

bool FileHandler::openFile(const QString& path)
{
    // An emptied launcher counts as a failure.
    if (launcher() && launcher()(path))
        return true;
    logLine(QStringLiteral("[FileHandler] openFile error: could not open ") + path);
    return false;
}

bool FileHandler::openFolder(const std::optional<QString>& filePath)
{
    // An empty path counts as no file, and the receive folder is opened.
    const bool hasFile = filePath && !filePath->isEmpty();
    const QString folder = hasFile ? QFileInfo(*filePath).absolutePath() : getDownloadsDirectory();
    // A missing folder is created first; if that fails, nothing is started.
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder)) {
        logLine(QStringLiteral("[FileHandler] Error opening folder: cannot create ") + folder);
        return false;
    }
    // A file deleted since opens its folder instead.
    const bool selectFile = hasFile && QFileInfo(*filePath).exists();
#ifdef Q_OS_WIN
    const QString explorer = QStringLiteral("explorer.exe");
    bool started = false;
    // "/select," makes explorer open the folder with the file selected.
    if (selectFile)
        started = processStarter()(
            explorer, { QStringLiteral("/select,"), QDir::toNativeSeparators(QDir::cleanPath(*filePath)) });
    else
        started = processStarter()(explorer, { QDir::toNativeSeparators(QDir::cleanPath(folder)) });
    if (started)
        return true;
    logLine(QStringLiteral("[FileHandler] Windows explorer error: ") + QStringLiteral("failed to start ") + explorer);
#else
    // Without a session bus no file manager can be asked: the folder opens,
    // or the call fails when nothing opens folders either.
    const QString runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // A session bus counts as present when its address variable is set or its socket exists at
    // $XDG_RUNTIME_DIR/bus.
    const bool sessionBus = !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")
        || (!runtimeDir.isEmpty() && QFileInfo::exists(runtimeDir + QStringLiteral("/bus")));
    if (selectFile && sessionBus) {
        // The freedesktop file manager selects the file; without one that
        // answers, the folder opens. Detached: a file manager that has to start
        // first takes seconds, and dbus-send waits for it.
        static const QString script = QStringLiteral(
            "dbus-send --session --print-reply --dest=org.freedesktop.FileManager1 /org/freedesktop/FileManager1 "
            "org.freedesktop.FileManager1.ShowItems \"array:string:$1\" string: >/dev/null 2>&1 "
            "|| exec xdg-open \"$2\"");
        // dbus-send splits arrays at commas.
        const QString uri = QUrl::fromLocalFile(QFileInfo(*filePath).absoluteFilePath())
                                .toString(QUrl::FullyEncoded)
                                .replace(QLatin1Char(','), QLatin1String("%2C"));
        // The URI and folder reach the script as $1 and $2, with "flurbeam" as $0, so they are
        // never parsed as shell text. Success means only that sh started; the xdg-open fallback
        // runs inside the script.
        if (processStarter()(
                QStringLiteral("/bin/sh"), { QStringLiteral("-c"), script, QStringLiteral("flurbeam"), uri, folder }))
            return true;
        logLine(QStringLiteral("[FileHandler] Error opening folder: cannot start the file manager for ") + folder);
    }
#endif
    // The last try on every platform, also after explorer or the file manager script failed to
    // start.
    if (launcher() && launcher()(folder))
        return true;
    logLine(QStringLiteral("[FileHandler] Error opening folder: nothing could open ") + folder);
    return false;
}

} // namespace flurbeam
