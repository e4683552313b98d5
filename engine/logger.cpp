/*
 * Formats log lines and writes each one to standard output with a single write and a flush.
 * operator() adds the "[Component]" prefix, and error and caught build on it.
 */
#include "engine/logger.h"

#include <cstdio>

namespace flurbeam {

void Logger::operator()(const QString& text) const
{
    write(QLatin1Char('[') + component() + QLatin1String("] ") + text);
}

void Logger::error(const QString& what, const QString& message) const
{
    (*this)(what + QLatin1String(" error: ") + message);
}

void Logger::caught(const QString& what, std::exception_ptr e) const
{
    error(what, exceptionText(e));
}

void Logger::write(const QString& line)
{
    // One write per line: lines of other threads never land inside it.
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

QString Logger::exceptionText(std::exception_ptr e)
{
    if (!e)
        return QStringLiteral("unknown error");
    try {
        // Rethrowing is the only way to reach what(); anything not derived from std::exception
        // logs as "unknown error".
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return QString::fromUtf8(ex.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace flurbeam
