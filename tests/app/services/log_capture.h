#pragma once

// Collects the log lines a test provokes, so it can check them.
#include <QString>
#include <QStringList>
#include <QtGlobal>

class LogCapture {
public:
    LogCapture()
    {
        _lines().clear();
        _previous = qInstallMessageHandler(&LogCapture::_handler);
    }
    ~LogCapture() { qInstallMessageHandler(_previous); }

    QStringList lines() const { return _lines(); }
    QStringList matching(const QString& prefix) const
    {
        QStringList out;
        for (const QString& l : _lines())
            if (l.startsWith(prefix))
                out.append(l);
        return out;
    }
    void clear() { _lines().clear(); }

private:
    static QStringList& _lines()
    {
        static QStringList lines;
        return lines;
    }
    static void _handler(QtMsgType, const QMessageLogContext&, const QString& msg) { _lines().append(msg); }
    QtMessageHandler _previous = nullptr;
};
