#pragma once

// Collects what the code under test writes on standard output (its log
// lines), so that a test can check them. Restores standard output when done.
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>

#include <cstdio>
#include <unistd.h>

namespace flurbeam::test {

class LogCapture {
public:
    LogCapture()
    {
        _file.open();
        std::fflush(stdout);
        _saved = dup(STDOUT_FILENO);
        dup2(_file.handle(), STDOUT_FILENO);
    }
    ~LogCapture()
    {
        std::fflush(stdout);
        dup2(_saved, STDOUT_FILENO);
        close(_saved);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList lines() const
    {
        std::fflush(stdout);
        QFile f(_file.fileName());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList out = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        return out.mid(_skip);
    }
    QStringList matching(const QString& prefix) const
    {
        QStringList out;
        for (const QString& l : lines())
            if (l.startsWith(prefix))
                out.append(l);
        return out;
    }
    void clear() { _skip += int(lines().size()); }

private:
    QTemporaryFile _file;
    int _saved = -1;
    int _skip = 0;
};

} // namespace flurbeam::test
