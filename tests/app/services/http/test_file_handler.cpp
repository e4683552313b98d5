/*
 * Qt Test cases for FileHandler and LocalStorageService: cleaning and shortening of names a peer
 * sends, collision-free destination names, moves into the receive folder, the private staging
 * folder, size texts, the fallback chain of receive folders, and folder listings. Every test
 * function shares one temporary root, but init() gives it a fresh receive folder under that root
 * and installs it as the downloads override, so earlier files never leak into later cases.
 * cleanupTestCase() clears the override again. main() first probes /dev/shm and skips the one
 * cross-disk case when no second file system is there.
 */
#include "services/http/file_handler.h"
#include "services/http/local_storage_service.h"

#include "support/files.h"
#include "support/skip.h"

#include <QDateTime>
#include <QFile>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace flurbeam;
using flurbeam::test::entriesOf;

namespace {
// Writes bytes and, when a time is given, sets the modification time. A failed QVERIFY only
// returns from this helper: the test is marked failed, but the caller goes on.
void writeFile(const QString& path, const QByteArray& bytes, const QDateTime& modified = {})
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    // The file is closed before its time is set, so that the flush of the written bytes cannot
    // move the modification time afterwards; setFileTime needs an open file, hence the reopen.
    if (modified.isValid()) {
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(modified, QFileDevice::FileModificationTime));
    }
}
} // namespace

// _root lives as long as the test object; _receive is replaced before each test function and each
// data row.
class TestFileHandler : public QObject {
    Q_OBJECT
    QTemporaryDir _root;
    QString _receive;

private slots:
    void initTestCase()
    {
        // Redirects QStandardPaths lookups to test locations, so that no lookup reaches the user's
        // real folders.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(_root.isValid());
    }
    void init()
    {
        // The counter runs across all functions and data rows, so names stay unique even for
        // repeated rows: the third run of the whole suite is "recv-3-" followed by the function
        // name. The folder itself is not created here; tests mkpath it or leave it to FileHandler.
        static int run = 0;
        _receive
            = _root.filePath(QStringLiteral("recv-%1-").arg(++run) + QString::fromLatin1(QTest::currentTestFunction()));
        FileHandler::setDownloadsDirectoryOverride(_receive);
    }
    void cleanupTestCase() { FileHandler::setDownloadsDirectoryOverride(QString()); }

    // The rows expect only the last path component to survive, with either separator. Reserved and
    // control characters become "_", and bidi formatting characters are dropped. ".", "..", a
    // trailing slash and Windows device names in any case and with any extension all give an empty
    // name, while COM0 and console.txt are not device names.
    void plainFileNames_data()
    {
        QTest::addColumn<QString>("peerName");
        QTest::addColumn<QString>("plain");
        QTest::newRow("plain") << "photo.jpg"
                               << "photo.jpg";
        QTest::newRow("unix steps") << "../../etc/passwd"
                                    << "passwd";
        QTest::newRow("windows steps") << "C:\\Users\\x\\evil.exe"
                                       << "evil.exe";
        QTest::newRow("colon") << "a:b.txt"
                               << "a_b.txt";
        QTest::newRow("reserved chars") << "a<b>c\"d|e?f*g"
                                        << "a_b_c_d_e_f_g";
        QTest::newRow("control chars") << QStringLiteral("a\tb\nc") << "a_b_c";
        // Even the space between the bidi characters is expected to leave nothing behind.
        QTest::newRow("bidi only") << QStringLiteral("\u202E\u2066 \u200F") << "";
        QTest::newRow("bidi stripped") << QStringLiteral("\u202Egpj.exe") << "gpj.exe";
        QTest::newRow("dot") << "."
                             << "";
        QTest::newRow("dotdot") << "dir/.."
                                << "";
        QTest::newRow("trailing slash") << "dir/"
                                        << "";
        QTest::newRow("device") << "CON"
                                << "";
        QTest::newRow("device with extension") << "nul.txt"
                                               << "";
        QTest::newRow("device lower com") << "com7.tar.gz"
                                          << "";
        QTest::newRow("not a device") << "console.txt"
                                      << "console.txt";
        QTest::newRow("com0 is fine") << "COM0"
                                      << "COM0";
    }
    void plainFileNames()
    {
        QFETCH(QString, peerName);
        QFETCH(QString, plain);
        QCOMPARE(FileHandler::plainFileName(peerName), plain);
    }

    // Each row lists the names of three moves in a row. The counter goes before the last extension
    // only (archive.tar_1.gz), and a leading dot is not an extension (.env_1). An empty name, or
    // one that cleans to empty, falls back to unnamed_file.
    void freeNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("expected"); // three moves of the same name
        QTest::newRow("extension") << "report.pdf" << QStringList { "report.pdf", "report_1.pdf", "report_2.pdf" };
        QTest::newRow("double extension")
            << "archive.tar.gz" << QStringList { "archive.tar.gz", "archive.tar_1.gz", "archive.tar_2.gz" };
        QTest::newRow("leading dot") << ".env" << QStringList { ".env", ".env_1", ".env_2" };
        QTest::newRow("empty") << "" << QStringList { "unnamed_file", "unnamed_file_1", "unnamed_file_2" };
        QTest::newRow("bidi only") << QStringLiteral("\u200E\u200F")
                                   << QStringList { "unnamed_file", "unnamed_file_1", "unnamed_file_2" };
        QTest::newRow("steps") << "../up/x.txt" << QStringList { "x.txt", "x_1.txt", "x_2.txt" };
        // At the name limit, the number still fits: the base gives way.
        const QString full = QString(251, QLatin1Char('n')) + ".txt";
        // 251 + 4 = 255 bytes fits as is; "_1" adds two bytes, so the base is cut to 249: 249 + 2
        // + 4 = 255.
        QTest::newRow("longest name") << full
                                      << QStringList { full, QString(249, QLatin1Char('n')) + "_1.txt",
                                             QString(249, QLatin1Char('n')) + "_2.txt" };
    }

    void longNamesAreShortened_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        const QString e = QStringLiteral("\u00e9"); // two bytes of UTF-8
        QTest::newRow("short stays") << "photo.jpg"
                                     << "photo.jpg";
        // 251 + 4 = 255 bytes, exactly the limit, so nothing is cut. The 300-character row is cut
        // back to the same 251 so that the extension stays.
        QTest::newRow("exactly 255") << QString(251, 'a') + ".txt" << QString(251, 'a') + ".txt";
        QTest::newRow("ascii") << QString(300, 'a') + ".txt" << QString(251, 'a') + ".txt";
        // 150 two-byte characters and ".txt": 125 fit before the extension (250 bytes).
        QTest::newRow("cut between characters") << e.repeated(150) + ".txt" << e.repeated(125) + ".txt";
        // Each emoji is four UTF-8 bytes and a UTF-16 surrogate pair: 255 − 3 bytes for ".md"
        // leaves 252, which is exactly 63 emoji, and no half pair may remain.
        QTest::newRow("surrogate pair not split")
            << QStringLiteral("\U0001F600").repeated(70) + ".md" << QStringLiteral("\U0001F600").repeated(63) + ".md";
        QTest::newRow("no extension") << QString(300, 'b') << QString(255, 'b');
        // An extension that alone exceeds the limit is not kept whole: the name is simply cut at
        // the end to 2 + 253 = 255 bytes.
        QTest::newRow("extension too long to keep") << "a." + QString(298, 'c') << "a." + QString(253, 'c');
    }
    void longNamesAreShortened()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        const QString shortened = FileHandler::shortenFileName(name);
        QCOMPARE(shortened, expected);
        // Checks the byte bound on its own, apart from the expected string.
        QVERIFY(shortened.toUtf8().size() <= FileHandler::kMaxFileNameBytes);
    }
    // Each round checks the predicted path first, then moves a file under the same peer name. The
    // file's content is the name it should land under, so reading it back proves that the earlier
    // rounds' files were not overwritten.
    void freeNames()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, expected);
        for (const QString& want : expected) {
            QCOMPARE(FileHandler::getAvailableDestinationPath(name), QDir(_receive).filePath(want));
            // The same temporary path is reused each round; the move must remove it, as the check
            // below confirms.
            const QString temp = _root.filePath(QStringLiteral("temp-upload"));
            writeFile(temp, want.toUtf8());
            const auto stored = FileHandler::moveFileToDownloads(temp, name);
            QVERIFY(stored);
            QCOMPARE(*stored, QDir(_receive).filePath(want));
            QVERIFY(!QFile::exists(temp));
            QFile f(*stored);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), want.toUtf8()); // the earlier files were not replaced
        }
    }

    // If the move wrote through the link, the outside target would come into being; the name x.bin
    // must instead be skipped for x_1.bin.
    void moveNeverReplacesALinkOrFile()
    {
        // A dangling link under the wanted name counts as taken, never written through.
        QDir().mkpath(_receive);
        const QString target = _root.filePath(QStringLiteral("outside-target"));
        QVERIFY(QFile::link(target, QDir(_receive).filePath(QStringLiteral("x.bin"))));
        const QString temp = _root.filePath(QStringLiteral("temp-link"));
        writeFile(temp, "data");
        const auto stored = FileHandler::moveFileToDownloads(temp, QStringLiteral("x.bin"));
        QVERIFY(stored);
        QCOMPARE(QFileInfo(*stored).fileName(), QStringLiteral("x_1.bin"));
        QVERIFY(!QFile::exists(target));
    }

    // /dev/shm is a separate file system, so a rename cannot cross it and the handler has to copy.
    // The existing far.bin makes that copy look for a free name.
    void moveAcrossDisksCopiesIntoAFreeName()
    {
        QTemporaryDir other(QStringLiteral("/dev/shm/flurbeam-move-XXXXXX"));
        QVERIFY(other.isValid()); // main() skips this case without a second file system there
        QDir().mkpath(_receive);
        writeFile(QDir(_receive).filePath(QStringLiteral("far.bin")), "older");
        const QString temp = QDir(other.path()).filePath(QStringLiteral("temp-far"));
        writeFile(temp, "moved across");
        const auto stored = FileHandler::moveFileToDownloads(temp, QStringLiteral("far.bin"));
        QVERIFY(stored);
        QCOMPARE(QFileInfo(*stored).fileName(), QStringLiteral("far_1.bin"));
        QFile f(*stored);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("moved across"));
        QVERIFY(!QFile::exists(temp));
    }

    // A missing source yields an empty optional and leaves the wanted name untouched.
    void moveOfAMissingSource()
    {
        QVERIFY(!FileHandler::moveFileToDownloads(_root.filePath(QStringLiteral("nope")), QStringLiteral("a.txt")));
        QVERIFY(!QFile::exists(QDir(_receive).filePath(QStringLiteral("a.txt"))));
    }

    // lstat is used so that the mode checked is the staging folder's own, exactly 0700, and not
    // that of anything a link points to.
    void stagingFolderIsPrivateAndHidden()
    {
        const auto staging = FileHandler::stagingDirectory();
        QVERIFY(staging);
        QVERIFY(QFileInfo(*staging).fileName().startsWith(QLatin1Char('.')));
        struct stat st { };
        QCOMPARE(::lstat(QFile::encodeName(*staging).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0700);

        // Two opens with equal arguments must give distinct files in the staging folder. Their
        // names begin with recv_, the id and the cleaned name, with "../" removed.
        auto a = FileHandler::openStagingFile(QStringLiteral("1_0"), QStringLiteral("../same.txt"));
        auto b = FileHandler::openStagingFile(QStringLiteral("1_0"), QStringLiteral("../same.txt"));
        QVERIFY(a && b);
        QVERIFY(a->fileName() != b->fileName());
        QCOMPARE(QFileInfo(a->fileName()).absolutePath(), *staging);
        QVERIFY(QFileInfo(a->fileName()).fileName().startsWith(QStringLiteral("recv_1_0_same.txt")));
        // Very long names still give a file the file system accepts.
        auto c = FileHandler::openStagingFile(QString(300, QLatin1Char('i')), QString(300, QChar(0x00E9)));
        QVERIFY(c);
        a->close();
        b->close();
        c->close();
        // All three files are closed first; after the cleanup the staging folder is expected to be
        // empty.
        FileHandler::removeStalePartialFiles();
        QCOMPARE(entriesOf(*staging), QStringList());
    }

    // The staging folder sits at .flurbeam-staging inside the receive folder; with a link in its
    // place, both the lookup and any open must fail.
    void stagingRefusesALink()
    {
        QDir().mkpath(_receive);
        const QString elsewhere = _root.filePath(QStringLiteral("elsewhere"));
        QDir().mkpath(elsewhere);
        QVERIFY(QFile::link(elsewhere, QDir(_receive).filePath(QStringLiteral(".flurbeam-staging"))));
        QVERIFY(!FileHandler::stagingDirectory());
        QVERIFY(!FileHandler::openStagingFile(QStringLiteral("1"), QStringLiteral("a")));
    }

    // Steps are powers of 1024 with one decimal. 1048575 is still below 1 MB, and 1048575 / 1024 =
    // 1023.999 prints as 1024.0 KB; 5637144576 / 1073741824 = 5.25 is expected as 5.3 GB.
    void sizeTexts_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << "0 B";
        QTest::newRow("negative") << qint64(-5) << "-5 B";
        QTest::newRow("1023") << qint64(1023) << "1023 B";
        QTest::newRow("1024") << qint64(1024) << "1.0 KB";
        QTest::newRow("1536") << qint64(1536) << "1.5 KB";
        QTest::newRow("1048575") << qint64(1048575) << "1024.0 KB";
        QTest::newRow("1048576") << qint64(1048576) << "1.0 MB";
        QTest::newRow("1073741824") << qint64(1073741824) << "1.0 GB";
        QTest::newRow("5.25 GB") << qint64(5637144576) << "5.3 GB";
    }
    void sizeTexts()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        // Every text is wrapped in a left-to-right isolate (U+2066 … U+2069), so that it reads
        // correctly inside right-to-left text.
        QCOMPARE(FileHandler::formatFileSize(bytes), QStringLiteral("\u2066") + text + QStringLiteral("\u2069"));
    }

    void receiveFolderFallsBack()
    {
        // A home and a temporary folder of the test's own, so each base can be made to fail.
        QTemporaryDir home, temp;
        // The guard puts the saved values back on any exit, including an early return from a
        // failed QCOMPARE. XDG_CONFIG_HOME is unset again if it was absent before.
        const QByteArray savedHome = qgetenv("HOME"), savedTemp = qgetenv("TMPDIR"),
                         savedConfig = qgetenv("XDG_CONFIG_HOME");
        const auto restore = qScopeGuard([&] {
            qputenv("HOME", savedHome);
            qputenv("TMPDIR", savedTemp);
            if (savedConfig.isNull())
                qunsetenv("XDG_CONFIG_HOME");
            else
                qputenv("XDG_CONFIG_HOME", savedConfig);
        });
        qputenv("HOME", QFile::encodeName(home.path()));
        qputenv("TMPDIR", QFile::encodeName(temp.path()));
        qunsetenv("XDG_CONFIG_HOME");
        // Clears the per-test override so that the real lookup chain runs.
        FileHandler::setDownloadsDirectoryOverride(QString());
        const QDir h(home.path());

        QCOMPARE(FileHandler::getDownloadsDirectory(), h.filePath(QStringLiteral("Downloads/Flurbeam")));
        QVERIFY(QFileInfo(h.filePath(QStringLiteral("Downloads/Flurbeam"))).isDir());

        // Downloads cannot hold the folder (a file stands in its way): Documents.
        QVERIFY(QDir(h.filePath(QStringLiteral("Downloads"))).removeRecursively());
        writeFile(h.filePath(QStringLiteral("Downloads")), "not a folder");
        QCOMPARE(FileHandler::getDownloadsDirectory(), h.filePath(QStringLiteral("Documents/Flurbeam")));
        QVERIFY(QFileInfo(h.filePath(QStringLiteral("Documents/Flurbeam"))).isDir());

        // Documents neither: the temporary folder.
        QVERIFY(QDir(h.filePath(QStringLiteral("Documents"))).removeRecursively());
        writeFile(h.filePath(QStringLiteral("Documents")), "not a folder");
        const QString last = QDir(temp.path()).filePath(QStringLiteral("FlurbeamDownloads/Flurbeam"));
        QCOMPARE(FileHandler::getDownloadsDirectory(), last);
        QVERIFY(QFileInfo(last).isDir());
        // And a received file lands there.
        const QString part = temp.filePath(QStringLiteral("part"));
        writeFile(part, "x");
        // value_or turns a failed move into an empty string for the comparison, instead of
        // dereferencing an empty optional.
        QCOMPARE(FileHandler::moveFileToDownloads(part, QStringLiteral("x.txt")).value_or(QString()),
            QDir(last).filePath(QStringLiteral("x.txt")));
    }

    // Folders come first, ordered without regard to case (alpha before Zeta); then files, newest
    // first: new +60 s, README +30 s, old +0 s. Hidden entries are left out, and .hidden, the
    // newest at +90 s, would otherwise head the files.
    void listing()
    {
        QDir().mkpath(_receive);
        const QDateTime base = QDateTime::currentDateTime().addDays(-1);
        QDir(_receive).mkdir(QStringLiteral("Zeta"));
        QDir(_receive).mkdir(QStringLiteral("alpha"));
        QDir(_receive).mkdir(QStringLiteral(".hiddenfolder"));
        writeFile(QDir(_receive).filePath(QStringLiteral("old.JPG")), "12345", base);
        writeFile(QDir(_receive).filePath(QStringLiteral("new.tar.gz")), "1", base.addSecs(60));
        writeFile(QDir(_receive).filePath(QStringLiteral("README")), "", base.addSecs(30));
        writeFile(QDir(_receive).filePath(QStringLiteral(".hidden")), "x", base.addSecs(90));
        // Creates the staging folder so that its absence from the list is actually tested.
        FileHandler::stagingDirectory(); // the staging folder is never listed

        QFuture<QList<LocalItem>> future = LocalStorageService::getItems();
        // getItems runs asynchronously; qWaitFor keeps processing events for up to five seconds.
        QVERIFY(QTest::qWaitFor([&] { return future.isFinished(); }, 5000));
        const QList<LocalItem> items = future.result();
        QStringList names;
        for (const LocalItem& item : items)
            names << item.name();
        QCOMPARE(names, (QStringList { "alpha", "Zeta", "new.tar.gz", "README", "old.JPG" }));
        QVERIFY(items[0].isDirectory());
        QCOMPARE(items[0].size(), 0);
        QCOMPARE(items[0].extension(), QString());
        // Extensions are lowercased, keep the dot, and take only the last suffix; a name without
        // one gives an empty string.
        QCOMPARE(items[2].extension(), QStringLiteral(".gz"));
        QCOMPARE(items[3].extension(), QString());
        QCOMPARE(items[4].extension(), QStringLiteral(".jpg"));
        QCOMPARE(items[4].size(), 5);
        QVERIFY(items[4].isImage());
    }

    void listingOfAMissingFolder()
    {
        // A folder that does not exist lists as empty rather than failing.
        QCOMPARE(LocalStorageService::listFolder(_root.filePath(QStringLiteral("does-not-exist"))).size(), 0);
    }
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    TestFileHandler test;
    QTemporaryDir shm(QStringLiteral("/dev/shm/flurbeam-probe-XXXXXX"));
    // The cross-disk case is skipped when /dev/shm cannot hold a temporary folder or lies on the
    // same device as the temporary path, since the move there would then be a plain rename.
    if (!shm.isValid() || QStorageInfo(shm.path()).device() == QStorageInfo(QDir::tempPath()).device())
        return flurbeam::test::qExecSkipping(
            &test, argc, argv, { "moveAcrossDisksCopiesIntoAFreeName" }, "needs a second file system at /dev/shm");
    return QTest::qExec(&test, argc, argv);
}
#include "test_file_handler.moc"
