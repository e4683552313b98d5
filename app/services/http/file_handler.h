#pragma once

#include <QFile>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace flurbeam {

// Where received files go and under which names; opening files and folders for
// the user; the size text of the whole application. Static, keeps no state
// beyond the two launcher hooks and the folder override.
class FileHandler {
public:
    FileHandler() = delete;

    // The user's Downloads folder, or none.
    static std::optional<QString> getDownloadsDirectoryPlatform();
    // The receive folder ("Flurbeam" in Downloads, else Documents, else
    // "FlurbeamDownloads" in the temporary folder), created if missing.
    static QString getDownloadsDirectory();
    // A path in the receive folder where no file exists yet.
    static QString getAvailableDestinationPath(const QString& peerName);
    // Moves a finished upload into the receive folder under a free name; the
    // name is claimed by an exclusive create, so two moves of one name never
    // replace each other. None on failure, with no file left under the name.
    static std::optional<QString> moveFileToDownloads(const QString& tempPath, const QString& peerName);

    static QString formatFileSize(qint64 bytes);

    static bool openFile(const QString& path);
    static bool openFolder(const std::optional<QString>& filePath = std::nullopt);
    static bool openFolderChoice(const std::optional<QString>& filePath = std::nullopt) { return openFolder(filePath); }

    // The longest a stored file name may be, in bytes of UTF-8.
    static constexpr int kMaxFileNameBytes = 255;
    // A peer's name cut to kMaxFileNameBytes of UTF-8 between characters,
    // its extension kept; shorter names come back unchanged.
    static QString shortenFileName(const QString& peerName);
    // Why a write to a file failed, in words for the sender; errorNumber is
    // errno right after the failure.
    static QString writeErrorText(const QFileDevice& file, int errorNumber);
    // True when the folder's disk has fewer than bytes free.
    static bool lacksSpace(const QString& folder, qint64 bytes);
    static QString noSpaceText();
    // Why the receive folder cannot take a file right now (it is not a folder,
    // or a file cannot be made in it); none when it can.
    struct FolderProblem {
        QString text; // for this device's user and log: names the folder
        QString peerText; // for the sender: the same reason without the path, which names our login
    };
    static std::optional<FolderProblem> receiveFolderProblem();

    // A name from a peer reduced to a plain file name; empty when nothing usable is left.
    static QString plainFileName(const QString& peerName);

    // The private folder inside the receive folder that uploads stream into
    // (hidden, owner-only); none when it cannot be made safely.
    static std::optional<QString> stagingDirectory();
    // A new partial file in the staging folder, opened exclusively for writing
    // (never through a link); null when none can be made.
    static std::unique_ptr<QFile> openStagingFile(const QString& fileId, const QString& peerName);
    // Removes partial files that an earlier run left in the staging folder.
    static void removeStalePartialFiles();

    // The folder a partial file was made in, held by a handle that stays on
    // it whatever becomes of its path (moved, deleted, covered by a
    // read-only mount), so the file can be checked and removed where it is.
    class StagingFolder {
    public:
        StagingFolder() = default;
        explicit StagingFolder(const QString& path);
        ~StagingFolder();
        StagingFolder(StagingFolder&& other) noexcept;
        StagingFolder& operator=(StagingFolder&& other) noexcept;
        StagingFolder(const StagingFolder&) = delete;
        StagingFolder& operator=(const StagingFolder&) = delete;

        // Why a file made here can no longer be stored: the receive folder
        // was moved, renamed or deleted, the file was deleted, or the folder
        // cannot be written any more. None while all is well. Without the
        // open file only the folder is checked.
        std::optional<QString> problem(const QFile* partial) const;
        // Deletes the named file of this folder, wherever the folder is now.
        void remove(const QString& fileName) const;

    private:
        QString _path;
        int _fd = -1;
    };

    // Puts the receive folder somewhere else (the headless peer's --dir, tests).
    // An empty path restores the standard folder.
    static void setDownloadsDirectoryOverride(const QString& path);

    // Platform hooks: the default launcher of a file or folder, and the start
    // of a detached program. Tests replace them to see what would be opened.
    static std::function<bool(const QString& path)>& launcher();
    static std::function<bool(const QString& program, const QStringList& args)>& processStarter();
    // Makes the (unopened) file object of a partial upload at a path;
    // openStagingFile opens it. Tests hand in a file whose disk fails.
    static std::function<std::unique_ptr<QFile>(const QString& path)>& partialFileMaker();

private:
    static std::optional<QString> _claimDestination(const QString& peerName);
    static std::optional<QString> _copyToDownloads(const QString& tempPath, const QString& peerName);
};

} // namespace flurbeam
