#pragma once

// What counts as a fault of our QML in a warning: a delegate or component that
// could not be made, a required property left unset, a script error, a failed
// assignment, a binding loop. The QML, render and screen tests fail on such a
// warning (qml_warning_guard.cpp); GuiProgram looks for them in the program's
// output.
#include <QString>

namespace flurbeam::test {

// True when `message` is a QML fault and not one of the toolkit's own
// understood warnings.
bool isQmlFault(const QString& message);

} // namespace flurbeam::test
