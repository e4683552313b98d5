/*
 * Turns the process command line into the argument list the application module gets, and answers
 * the help request before anything else starts. On Windows the list comes from the system's wide
 * command line, elsewhere from argv decoded as UTF-8. In both, an argument that does not convert
 * becomes an empty string in its place, so later arguments keep their positions. wantsUsage()
 * looks for an exact help flag, and usageText() fills the help text with the settings and receive
 * folder paths.
 */
#include "runner_arguments.h"

#include <QDir>
#include <QStandardPaths>
#include <QStringDecoder>

#ifdef Q_OS_WIN
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on
#endif

namespace flurbeam {

#ifdef Q_OS_WIN

// The parameters go unused: the wide command line is split again by the system, so no character is
// lost to a narrow code page.
QStringList EntrypointArguments(int, const char* const*)
{
    QStringList arguments;
    int count = 0;
    wchar_t** list = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!list)
        return arguments;
    // Starts at 1 to skip the program name.
    for (int i = 1; i < count; ++i) {
        // With no output buffer the call returns the size needed, NUL included because the input
        // length is -1; WC_ERR_INVALID_CHARS makes it 0 on invalid UTF-16.
        const int length
            = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, list[i], -1, nullptr, 0, nullptr, nullptr);
        // 0 (invalid UTF-16) and 1 (an empty argument, only the NUL) both give an empty string
        // that keeps the argument's place.
        if (length <= 1) {
            arguments.append(QString());
            continue;
        }
        QByteArray utf8(length, Qt::Uninitialized);
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, list[i], -1, utf8.data(), length, nullptr, nullptr);
        utf8.chop(1); // the terminating NUL
        arguments.append(QString::fromUtf8(utf8));
    }
    // The whole list was allocated by CommandLineToArgvW as one block and is freed here.
    LocalFree(list);
    return arguments;
}

#else

QStringList EntrypointArguments(int argc, const char* const* argv)
{
    QStringList arguments;
    // The argv check keeps a null argv from being read even when argc is above 1.
    for (int i = 1; i < argc && argv; ++i) {
        // A name may begin with U+FEFF: it is kept, not skipped as a byte order mark.
        QStringDecoder decoder(
            QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        const QString text = decoder(QByteArrayView(argv[i]));
        // Invalid UTF-8 gives an empty string rather than a dropped argument, so later ones keep
        // their positions.
        arguments.append(decoder.hasError() ? QString() : text);
    }
    return arguments;
}

#endif

bool wantsUsage(const QStringList& arguments)
{
    // Exact matches only: "--help=x" or an argument "-hx" does not count.
    return arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h"));
}

QString usageText()
{
    // Read-only look-ups: nothing is made here, not even the receive folder.
    const QString config = QStandardPaths::writableLocation(QStandardPaths::ConfigLocation);
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Qt's paths use forward slashes; this shows them the platform's way.
    const auto shown = [](const QString& path) { return QDir::toNativeSeparators(path); };
    return QStringLiteral("Usage: flurbeam [--autostart] [FILE...]\n"
                          "\n"
                          "Flurbeam sends files between nearby computers and phones on the same network.\n"
                          "\n"
                          "  FILE...       files to share: they are selected when the window opens\n"
                          "  --autostart   start hidden in the tray (what launch at log-on runs)\n"
                          "  -h, --help    print this help and exit\n"
                          "\n"
                          "Settings:       %1\n"
                          "Received files: %2 (without a Downloads folder: %3)\n")
        .arg(shown(config + QStringLiteral("/Flurbeam/flurbeam.ini")), shown(downloads + QStringLiteral("/Flurbeam")),
            shown(documents + QStringLiteral("/Flurbeam")));
}

} // namespace flurbeam
