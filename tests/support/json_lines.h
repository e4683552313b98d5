#pragma once

// The JSON-lines output of the test programs (radio drivers, flurbeam-peer): one object a line.
#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>

namespace flurbeam::test {

inline QList<QJsonObject> jsonLines(const QByteArray& output)
{
    QList<QJsonObject> out;
    for (const QByteArray& line : output.split('\n')) {
        const QJsonDocument d = QJsonDocument::fromJson(line);
        if (d.isObject())
            out.append(d.object());
    }
    return out;
}

// The first line of this kind ("reply", "event", ...) whose name or method matches.
inline QJsonObject findLine(const QList<QJsonObject>& ls, const QString& kind, const QString& name)
{
    for (const auto& l : ls) {
        if (l.value("kind").toString() == kind
            && (l.value("name").toString() == name || l.value("method").toString() == name))
            return l;
    }
    return {};
}

} // namespace flurbeam::test
