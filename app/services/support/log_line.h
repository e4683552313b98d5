#pragma once

// Thin calls into the per-component logger (engine/logger.h), for code that
// writes whole lines. New code keeps a Logger per component instead.
#include "engine/logger.h"

#include <QString>

#include <exception>

namespace flurbeam {

// Writes one log line ("[Component] what: error") to standard output, flushed.
inline void logLine(const QString& line)
{
    Logger::write(line);
}

// The message of a caught exception, for the error part of a log line.
inline QString exceptionText(std::exception_ptr e)
{
    return Logger::exceptionText(e);
}

} // namespace flurbeam
