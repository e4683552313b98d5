#include "support/qml_warnings.h"

#include <QStringList>

namespace flurbeam::test {

namespace {
const QStringList kFaults {
    QStringLiteral("Cannot create delegate"),
    QStringLiteral("Required property"),
    QStringLiteral("TypeError"),
    QStringLiteral("ReferenceError"),
    QStringLiteral("RangeError"),
    QStringLiteral("SyntaxError"),
    QStringLiteral("Unable to assign"),
    QStringLiteral("Cannot assign"),
    QStringLiteral("Binding loop"),
    QStringLiteral("is not a type"),
    QStringLiteral("is not installed"),
    QStringLiteral("non-existent property"),
    QStringLiteral("Invalid property assignment"),
    QStringLiteral("Could not set initial property"),
    QStringLiteral("Setting initial properties failed"),
    QStringLiteral("Component is not ready"),
    QStringLiteral("Cannot anchor"),
    QStringLiteral("anchor loop"),
    QStringLiteral("depends on non-NOTIFYable"),
    QStringLiteral("is not declared. Injection of parameters"),
};

// The toolkit's own warnings that match a fault above but are understood,
// each with the reason it is harmless. None is needed so far: the qml,
// render and screen tests print no such warning.
const QStringList kAllowed {};
} // namespace

bool isQmlFault(const QString& message)
{
    bool fault = false;
    for (const QString& f : kFaults)
        fault = fault || message.contains(f);
    if (!fault)
        return false;
    for (const QString& a : kAllowed)
        if (message.contains(a))
            return false;
    return true;
}

} // namespace flurbeam::test
