#pragma once

#include <QString>

namespace flurbeam {

// Writes one log line ("[Component] what: error") to standard output, flushed.
void logLine(const QString& line);

} // namespace flurbeam
