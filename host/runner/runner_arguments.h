#pragma once

#include <QStringList>

namespace flurbeam {

// The application module's entry-point arguments: the process's command line
// without the program name, in order. An argument that is not valid text
// (UTF-8 here, UTF-16 on Windows, where the command line is read from the
// system) becomes an empty string.
QStringList EntrypointArguments(int argc, const char* const* argv);

// "--help" or "-h" among the arguments: the runner prints usageText() and
// ends, starting nothing.
bool wantsUsage(const QStringList& arguments);
// How to start the program, and where its settings and received files go.
QString usageText();

} // namespace flurbeam
