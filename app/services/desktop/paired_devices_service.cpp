/*
 * Holds the paired devices in memory, filled once from the preference store by load and written
 * back whole after each pairDevice or unpair that changes it. The changing methods call load
 * first, so a pairing made before any read does not overwrite the stored ones. devices and
 * isPaired do not load and see only what is already in memory.
 */
#include "services/desktop/paired_devices_service.h"

#include "config/preferences.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace flurbeam {

void PairedDevicesService::load()
{
    if (_loadStarted)
        return;
    _loadStarted = true;
    const auto prefs = Preferences::open();
    const QVariant stored = prefs->value(kStorageKey);
    // A missing or non-string value leaves the list empty; because _loadStarted is already set,
    // the read is not tried again.
    if (!stored.isValid() || stored.typeId() != QMetaType::QString)
        return;
    const QString text = stored.toString();
    if (text.isEmpty())
        return;
    QJsonParseError error {};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return;
    for (const QJsonValue& element : doc.array()) {
        if (!element.isObject())
            continue;
        const auto device = PairedDevice::fromJson(element.toObject());
        if (!device)
            return; // a key of the wrong type ends the reading; what was read stays
        if (device->id.isEmpty())
            continue;
        // A repeated id in the stored array replaces the earlier record in its original position.
        const qsizetype i = indexOf(device->id);
        if (i >= 0)
            _pairedById[i] = *device;
        else
            _pairedById.append(*device);
    }
}

QList<PairedDevice> PairedDevicesService::devices() const
{
    QList<PairedDevice> sorted = _pairedById;
    // The sort is stable, so devices with equal pairedAtMs keep their insertion order.
    std::stable_sort(sorted.begin(), sorted.end(),
        [](const PairedDevice& a, const PairedDevice& b) { return a.pairedAtMs > b.pairedAtMs; });
    return sorted;
}

bool PairedDevicesService::isPaired(const QString& id) const
{
    return !id.isEmpty() && indexOf(id) >= 0;
}

void PairedDevicesService::pairDevice(const QString& id, const QString& name, const QString& deviceType)
{
    load();
    if (id.isEmpty())
        return;
    // Re-pairing a known id replaces its name, type and time but keeps its place in the list.
    PairedDevice d { id, name, deviceType, clock ? clock() : QDateTime::currentMSecsSinceEpoch() };
    const qsizetype i = indexOf(id);
    if (i >= 0)
        _pairedById[i] = d;
    else
        _pairedById.append(d);
    _save();
}

void PairedDevicesService::unpair(const QString& id)
{
    load();
    const qsizetype i = indexOf(id);
    if (i < 0)
        return;
    _pairedById.removeAt(i);
    _save();
}

void PairedDevicesService::_save()
{
    // The array is built by joining each device's own JSON text with commas.
    QByteArray text = "[";
    for (qsizetype i = 0; i < _pairedById.size(); ++i) {
        if (i)
            text += ',';
        text += _pairedById[i].toJsonText();
    }
    text += ']';
    // A failed save leaves the list changed in memory only.
    Preferences::store(kStorageKey, QString::fromUtf8(text));
}

qsizetype PairedDevicesService::indexOf(const QString& id) const
{
    for (qsizetype i = 0; i < _pairedById.size(); ++i)
        if (_pairedById[i].id == id)
            return i;
    return -1;
}

} // namespace flurbeam
