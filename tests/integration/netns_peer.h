#pragma once

// A flurbeam-peer process started inside one of the test's network
// namespaces, read as its JSON lines.
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

inline QString netnsScript()
{
    return qEnvironmentVariable("FLURBEAM_SOURCE_DIR") + QStringLiteral("/scripts/netns.sh");
}

// One running flurbeam-peer inside a namespace, with its JSON lines.
class Peer {
public:
    Peer(const QString& ns, const QStringList& args)
    {
        _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        _process.start(netnsScript(),
            QStringList { "exec", ns, qEnvironmentVariable("FLURBEAM_BIN_DIR") + "/flurbeam-peer" } + args);
    }
    ~Peer()
    {
        if (_process.state() != QProcess::NotRunning) {
            _process.kill();
            _process.waitForFinished(3000);
        }
    }

    std::optional<QJsonObject> waitFor(
        const QString& event, int timeoutMs = 20000, const std::function<bool(const QJsonObject&)>& match = {})
    {
        QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            read();
            for (const QJsonObject& line : _lines) {
                if (line.value("event").toString() == event && (!match || match(line)))
                    return line;
            }
            if (deadline.hasExpired() || _process.state() == QProcess::NotRunning)
                return std::nullopt;
            _process.waitForReadyRead(100);
        }
    }
    QList<QJsonObject> all(const QString& event)
    {
        read();
        QList<QJsonObject> out;
        for (const QJsonObject& line : _lines)
            if (line.value("event").toString() == event)
                out.append(line);
        return out;
    }
    int finish(int timeoutMs = 20000)
    {
        _process.waitForFinished(timeoutMs);
        read();
        return _process.exitCode();
    }
    void stop()
    {
        _process.terminate();
        _process.waitForFinished(10000);
        read();
    }

private:
    void read()
    {
        while (_process.canReadLine()) {
            const QByteArray line = _process.readLine().trimmed();
            if (line.startsWith('{'))
                _lines.append(QJsonDocument::fromJson(line).object());
        }
    }
    QProcess _process;
    QList<QJsonObject> _lines;
};
