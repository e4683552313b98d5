#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QStringList>

namespace flurbeam::test {

// The entries of a folder, hidden ones included, without "." and "..".
inline QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// The SHA-256 of a file's bytes in hexadecimal; empty when it cannot be read.
inline QByteArray sha256Of(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&f);
    return hash.result().toHex();
}

// A file of `size` bytes that takes no room on disk (sparse); empty when it
// cannot be made.
inline QString makeSparseFile(const QDir& dir, const QString& name, qint64 size)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.resize(size) ? path : QString();
}

// A small file that holds its own name; empty when it cannot be made.
inline QString makeSmallFile(const QDir& dir, const QString& name)
{
    QFile f(dir.filePath(name));
    return f.open(QIODevice::WriteOnly) && f.write(name.toUtf8()) > 0 ? f.fileName() : QString();
}

} // namespace flurbeam::test
