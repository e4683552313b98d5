#pragma once

// What the runner hands a stand-in application module: its own arguments,
// and their "--name=value" options.
#include "engine/app_entry.h"

#include <QStringList>

namespace moduletest {

inline QStringList arguments(const FlurbeamAppContext* context)
{
    QStringList out;
    for (int i = 0; i < context->argc; ++i)
        out.append(QString::fromUtf8(context->argv[i]));
    return out;
}

// The value of "NAME=value", empty when it is not there.
inline QString option(const QStringList& arguments, const QString& name)
{
    for (const QString& a : arguments)
        if (a.startsWith(name + QLatin1Char('=')))
            return a.mid(name.size() + 1);
    return {};
}

} // namespace moduletest
