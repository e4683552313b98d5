/*
 * Keeps one row per device id in the order of the list set on it, and reports each change as a
 * remove, insert, move or dataChanged signal, never as a reset. setDevices stores the wanted list
 * and runs _sync. _sync drops records without an id and repeated ids. While held, it only
 * refreshes the records of rows that are still listed. Otherwise it removes gone rows, then walks
 * the wanted order to insert newcomers and move rows into place. _update emits dataChanged only
 * when a record really differs.
 */
#include "screens/home/device_row_model.h"

#include <QHash>
#include <QSet>

namespace flurbeam {

DeviceRowModel::DeviceRowModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

QHash<int, QByteArray> DeviceRowModel::roleNames() const
{
    return { { DeviceRole, "device" }, { DeviceIdRole, "deviceId" } };
}

QVariant DeviceRowModel::data(const QModelIndex& index, int role) const
{
    // Views may ask for any index, so an out-of-range row gives an empty QVariant rather than an
    // out-of-bounds read.
    if (!index.isValid() || index.row() < 0 || index.row() >= _rows.size())
        return {};
    const Row& row = _rows[index.row()];
    switch (role) {
    case DeviceRole:
        return row.device;
    case DeviceIdRole:
        return row.id;
    default:
        return {};
    }
}

QStringList DeviceRowModel::ids() const
{
    QStringList out;
    out.reserve(_rows.size());
    for (const Row& r : _rows)
        out.append(r.id);
    return out;
}

void DeviceRowModel::setDevices(const QVariantList& devices)
{
    // An equal list changes nothing, so no _sync runs and no devicesChanged is emitted.
    if (devices == _wanted)
        return;
    _wanted = devices;
    _sync();
    emit devicesChanged();
}

void DeviceRowModel::setHeld(bool held)
{
    if (held == _held)
        return;
    _held = held;
    // Releasing applies the arrivals, departures and reorders that _sync held back. Holding needs
    // no _sync, because the rows stay as they are.
    if (!_held)
        _sync();
    emit heldChanged();
}

void DeviceRowModel::_update(int row, const QVariantMap& device)
{
    // An unchanged record emits nothing, so a delegate is not rebuilt on every list push.
    if (_rows[row].device == device)
        return;
    _rows[row].device = device;
    emit dataChanged(index(row), index(row));
}

void DeviceRowModel::_sync()
{
    QList<Row> wanted;
    QHash<QString, qsizetype> wantedAt;
    wanted.reserve(_wanted.size());
    for (const QVariant& v : _wanted) {
        QVariantMap device = v.toMap();
        const QString id = device.value(QStringLiteral("id")).toString();
        // The first record of an id wins; a later duplicate is skipped, along with any record that
        // has no id.
        if (id.isEmpty() || wantedAt.contains(id))
            continue;
        wantedAt.insert(id, wanted.size());
        wanted.append({ id, std::move(device) });
    }
    const int countBefore = count();

    if (_held) {
        // The cards stay; a listed device's card shows its current record.
        for (int i = 0; i < _rows.size(); ++i)
            if (const auto at = wantedAt.constFind(_rows[i].id); at != wantedAt.cend())
                _update(i, wanted[*at].device);
        return;
    }

    // Gone devices first, a run of neighbours at a time, from the end.
    for (int i = int(_rows.size()) - 1; i >= 0; --i) {
        if (wantedAt.contains(_rows[i].id))
            continue;
        // Extends back over neighbouring gone rows so one signal removes the whole run. With rows
        // A,x,y,B where x and y are gone, i=2 gives first=1 and rows 1..2 are removed.
        int first = i;
        while (first > 0 && !wantedAt.contains(_rows[first - 1].id))
            --first;
        beginRemoveRows({}, first, i);
        _rows.remove(first, i - first + 1);
        endRemoveRows();
        // The loop's --i then resumes just before the removed run.
        i = first;
    }

    // Now every row is wanted; walk the wanted order, inserting newcomers
    // (a run of them at once) and moving a row up to where it sorts now.
    QSet<QString> present;
    for (const Row& r : _rows)
        present.insert(r.id);
    for (int i = 0; i < wanted.size(); ++i) {
        // The row is already in place; only its record may need refreshing.
        if (i < _rows.size() && _rows[i].id == wanted[i].id) {
            _update(i, wanted[i].device);
            continue;
        }
        if (!present.contains(wanted[i].id)) {
            int last = i;
            // Consecutive newcomers are inserted under one beginInsertRows, so the wanted
            // positions i..last match the new rows.
            while (last + 1 < wanted.size() && !present.contains(wanted[last + 1].id))
                ++last;
            beginInsertRows({}, i, last);
            for (int k = i; k <= last; ++k) {
                _rows.insert(k, wanted[k]);
                present.insert(wanted[k].id);
            }
            endInsertRows();
            i = last;
            continue;
        }
        // Rows 0..i-1 already match the wanted order and ids are unique, so a present row with
        // this id can only lie after i.
        int from = i + 1;
        while (_rows[from].id != wanted[i].id)
            ++from;
        beginMoveRows({}, from, from, {}, i);
        _rows.move(from, i);
        endMoveRows();
        _update(i, wanted[i].device);
    }
    // Moves and in-place updates keep the count, so countChanged fires only after removals or
    // insertions.
    if (count() != countBefore)
        emit countChanged();
}

} // namespace flurbeam
