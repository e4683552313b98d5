/*
 * Writes a whole line to standard output as UTF-8 followed by a newline, and turns a captured
 * exception into its message, with fixed text for exceptions not derived from std::exception.
 */
#include "services/support/log_line.h"

#include <cstdio>

namespace flurbeam {

void logLine(const QString& line)
{
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fputc('\n', stdout);
    // Flushing after each line makes it visible at once even when standard output is buffered.
    std::fflush(stdout);
}

QString exceptionText(std::exception_ptr e)
{
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return QString::fromUtf8(ex.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace flurbeam
