#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

namespace flurbeam {

// A JSON object that remembers the order its keys were added in. QJsonObject
// sorts its keys; peers expect the wire forms with their keys in a fixed order.
class OrderedJsonObject {
public:
    OrderedJsonObject& insert(const QString& key, const QJsonValue& value);
    OrderedJsonObject& insert(const QString& key, const OrderedJsonObject& value);

    bool contains(const QString& key) const;
    QJsonValue value(const QString& key) const;
    QStringList keys() const;
    bool isEmpty() const { return _entries.isEmpty(); }

    QJsonObject toObject() const;
    // Compact UTF-8 text, keys in insertion order.
    QByteArray toBytes() const;

private:
    struct Entry {
        QString key;
        QJsonValue value;
        QByteArray nestedText; // set for a nested ordered object
    };
    QList<Entry> _entries;
};

} // namespace flurbeam
