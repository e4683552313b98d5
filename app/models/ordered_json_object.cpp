/*
 * Holds a JSON object as a list of key/value entries so that its text keeps insertion order. A
 * repeated insert replaces the value in place without moving the key. A nested OrderedJsonObject
 * is also kept as its own ordered text, so toBytes reproduces the inner order as well. toObject
 * gives a plain QJsonObject for readers that do not care about order.
 */
#include "models/ordered_json_object.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace flurbeam {

namespace {
// Example: a string value abc becomes ["abc"], and mid strips the brackets to leave "abc" with its
// quotes and any escapes.
QByteArray compactValue(const QJsonValue& value)
{
    // QJsonDocument writes only arrays and objects; wrap the value and cut the brackets.
    const QByteArray text = QJsonDocument(QJsonArray { value }).toJson(QJsonDocument::Compact);
    return text.mid(1, text.size() - 2);
}
} // namespace

// A key already present keeps its position and takes the new value. Its nested text is dropped, so
// the plain value is what gets written.
OrderedJsonObject& OrderedJsonObject::insert(const QString& key, const QJsonValue& value)
{
    for (Entry& e : _entries) {
        if (e.key == key) {
            e.value = value;
            e.nestedText.clear();
            return *this;
        }
    }
    _entries.append(Entry { key, value, {} });
    return *this;
}

// The plain insert stores an unordered copy for value() and toObject(). The loop then attaches the
// ordered text that toBytes writes in its place.
OrderedJsonObject& OrderedJsonObject::insert(const QString& key, const OrderedJsonObject& value)
{
    insert(key, QJsonValue(value.toObject()));
    for (Entry& e : _entries) {
        if (e.key == key)
            e.nestedText = value.toBytes();
    }
    return *this;
}

bool OrderedJsonObject::contains(const QString& key) const
{
    for (const Entry& e : _entries) {
        if (e.key == key)
            return true;
    }
    return false;
}

// Linear search; a missing key gives Undefined rather than Null.
QJsonValue OrderedJsonObject::value(const QString& key) const
{
    for (const Entry& e : _entries) {
        if (e.key == key)
            return e.value;
    }
    return QJsonValue(QJsonValue::Undefined);
}

QStringList OrderedJsonObject::keys() const
{
    QStringList out;
    for (const Entry& e : _entries)
        out.append(e.key);
    return out;
}

// QJsonObject sorts its keys, so order is lost here, and nested ordered text is ignored.
QJsonObject OrderedJsonObject::toObject() const
{
    QJsonObject out;
    for (const Entry& e : _entries)
        out.insert(e.key, e.value);
    return out;
}

// Keys go through compactValue too, so they are quoted and escaped like values. An entry without
// nested text writes its plain value.
QByteArray OrderedJsonObject::toBytes() const
{
    QByteArray out("{");
    bool first = true;
    for (const Entry& e : _entries) {
        if (!first)
            out.append(',');
        first = false;
        out.append(compactValue(QJsonValue(e.key)));
        out.append(':');
        out.append(e.nestedText.isEmpty() ? compactValue(e.value) : e.nestedText);
    }
    out.append('}');
    return out;
}

} // namespace flurbeam
