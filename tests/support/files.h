#pragma once

#include <QDir>
#include <QStringList>

namespace flurbeam::test {

// The entries of a folder, hidden ones included, without "." and "..".
inline QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace flurbeam::test
