#pragma once

#include <QString>

#include <exception>

namespace flurbeam {

// Writes one log line ("[Component] what: error") to standard output, flushed.
void logLine(const QString& line);

// The message of a caught exception, for the error part of a log line.
QString exceptionText(std::exception_ptr e);

} // namespace flurbeam
