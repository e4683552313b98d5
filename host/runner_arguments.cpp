/*
 * Collects the program's arguments, without the program name, as QStrings. On Windows it ignores
 * argc and argv and re-splits the wide command line. Elsewhere it decodes each argv entry as
 * UTF-8. An argument that cannot be converted becomes an empty string, so later arguments keep
 * their positions.
 */
#include "runner_arguments.h"

#include <QStringDecoder>

#ifdef Q_OS_WIN
#include <shellapi.h>
#include <windows.h>
#endif

namespace flurbeam {

#ifdef Q_OS_WIN

QStringList EntrypointArguments(int, const char* const*)
{
    QStringList arguments;
    int count = 0;
    wchar_t** list = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!list)
        return arguments;
    for (int i = 1; i < count; ++i) {
        // With no buffer, the call returns the size needed including the ending NUL, or 0 when the
        // text cannot be converted. So length <= 1 covers both a failure (0) and an empty argument
        // (1).
        const int length = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, list[i], -1, nullptr, 0, nullptr, nullptr);
        if (length <= 1) {
            arguments.append(QString());
            continue;
        }
        // QByteArray keeps one spare byte after its data, so the buffer takes all the length bytes
        // the call writes, NUL included.
        QByteArray utf8(length - 1, Qt::Uninitialized);
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, list[i], -1, utf8.data(), length, nullptr, nullptr);
        arguments.append(QString::fromUtf8(utf8));
    }
    LocalFree(list);
    return arguments;
}

#else

QStringList EntrypointArguments(int argc, const char* const* argv)
{
    QStringList arguments;
    for (int i = 1; i < argc && argv; ++i) {
        // A new stateless decoder for each argument keeps one bad argument's error from marking
        // the next.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder(QByteArrayView(argv[i]));
        arguments.append(decoder.hasError() ? QString() : text);
    }
    return arguments;
}

#endif

} // namespace flurbeam
