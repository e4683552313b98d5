/*
 * Presents device maps to QML, keyed by each map's "id", and can hold back changes in order while
 * rows are shown. Every setter calls _sync. _sync drops duplicate ids and asks _mayShow whether
 * the new order may replace the shown rows. It then either applies the order through remove,
 * insert and move signals, or only refreshes rows already shown. waiting tells QML that a newer
 * order is being held back.
 */
#include "widgets/device_list_model.h"

#include <QHash>
#include <QSet>

namespace flurbeam {

DeviceListModel::DeviceListModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

QHash<int, QByteArray> DeviceListModel::roleNames() const
{
    return { { DeviceRole, "device" }, { DeviceIdRole, "deviceId" } };
}

QVariant DeviceListModel::data(const QModelIndex& index, int role) const
{
    // Any out-of-range or invalid index gives an empty QVariant.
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

QStringList DeviceListModel::ids() const
{
    QStringList out;
    out.reserve(_rows.size());
    for (const Row& r : _rows)
        out.append(r.id);
    return out;
}

void DeviceListModel::setDevices(const QVariantList& devices)
{
    if (devices == _wanted)
        return;
    _wanted = devices;
    _sync();
    emit devicesChanged();
}

void DeviceListModel::setHeld(bool held)
{
    if (held == _held)
        return;
    _held = held;
    _sync();
    emit holdChanged();
}

// Shared by the three integer hold setters: a no-op on an unchanged value, otherwise resync and
// one holdChanged.
void DeviceListModel::_setHold(int& field, int value)
{
    if (field == value)
        return;
    field = value;
    _sync();
    emit holdChanged();
}

void DeviceListModel::setKeptRows(int rows)
{
    // Negative counts become 0, meaning no rows are pinned.
    _setHold(_keptRows, qMax(0, rows));
}

void DeviceListModel::setRoomAfter(int rows)
{
    // -1 means there is no limit on rows added after the kept ones.
    _setHold(_roomAfter, qMax(-1, rows));
}

void DeviceListModel::setRowsThatFit(int rows)
{
    // -1 turns off the shortcut in _mayShow.
    _setHold(_rowsThatFit, qMax(-1, rows));
}

void DeviceListModel::_update(int row, const QVariantMap& device)
{
    if (_rows[row].device == device)
        return;
    _rows[row].device = device;
    emit dataChanged(index(row), index(row));
}

// Decides whether the wanted order may replace the shown rows; returns false while held.
bool DeviceListModel::_mayShow(const QList<Row>& wanted) const
{
    if (_held)
        return false;
    // Example: with rowsThatFit 5, four wanted rows are shown whatever the kept rows do.
    if (_rowsThatFit >= 0 && wanted.size() <= _rowsThatFit)
        return true;
    // The first kept rows must keep their ids and positions; shown [a,b,c] with kept 2 accepts
    // [a,b,…] but not [b,a,…].
    const int kept = qMin(_keptRows, int(_rows.size()));
    for (int i = 0; i < kept; ++i)
        if (i >= wanted.size() || wanted[i].id != _rows[i].id)
            return false;
    // Example: kept 2, wanted [a,b,d,e], roomAfter 1 gives 4 − 2 = 2 > 1, so the list waits.
    return _roomAfter < 0 || wanted.size() - kept <= _roomAfter;
}

void DeviceListModel::_sync()
{
    QList<Row> wanted;
    QHash<QString, qsizetype> wantedAt;
    wanted.reserve(_wanted.size());
    for (const QVariant& v : _wanted) {
        QVariantMap device = v.toMap();
        const QString id = device.value(QStringLiteral("id")).toString();
        // Maps without an id are skipped, and for a repeated id the first occurrence wins.
        if (id.isEmpty() || wantedAt.contains(id))
            continue;
        wantedAt.insert(id, wanted.size());
        wanted.append({ id, std::move(device) });
    }

    const bool show = _mayShow(wanted);
    if (show) {
        _apply(wanted);
    } else {
        // The rows stay; a listed device's row shows its current record.
        for (int i = 0; i < _rows.size(); ++i)
            if (const auto at = wantedAt.constFind(_rows[i].id); at != wantedAt.cend())
                _update(i, wanted[*at].device);
    }
    // Only flips and emits when the state changes; waiting is true exactly while a sync could not
    // show the wanted order.
    if (_waiting == show) {
        _waiting = !show;
        emit waitingChanged();
    }
}

void DeviceListModel::_apply(const QList<Row>& wanted)
{
    QSet<QString> wantedIds;
    for (const Row& r : wanted)
        wantedIds.insert(r.id);
    const int countBefore = count();

    // Gone devices first, a run of neighbours at a time, from the end.
    for (int i = int(_rows.size()) - 1; i >= 0; --i) {
        if (wantedIds.contains(_rows[i].id))
            continue;
        int first = i;
        while (first > 0 && !wantedIds.contains(_rows[first - 1].id))
            --first;
        beginRemoveRows({}, first, i);
        _rows.remove(first, i - first + 1);
        endRemoveRows();
        i = first;
    }

    // Now every row is wanted; walk the wanted order, inserting newcomers
    // (a run of them at once) and moving a row up to where it sorts now.
    QSet<QString> present;
    for (const Row& r : _rows)
        present.insert(r.id);
    for (int i = 0; i < wanted.size(); ++i) {
        // A row already in place only gets its data refreshed.
        if (i < _rows.size() && _rows[i].id == wanted[i].id) {
            _update(i, wanted[i].device);
            continue;
        }
        if (!present.contains(wanted[i].id)) {
            // Consecutive newcomers go in with one insert signal; present is updated so later
            // steps see them as shown.
            int last = i;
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
        // Rows before i already match wanted[0..i-1] and every row is wanted, so this id is
        // present further down and the search ends.
        int from = i + 1;
        while (_rows[from].id != wanted[i].id)
            ++from;
        beginMoveRows({}, from, from, {}, i);
        _rows.move(from, i);
        endMoveRows();
        _update(i, wanted[i].device);
    }
    // Emitted only on a net change in size; removals and inserts that balance out emit nothing.
    if (count() != countBefore)
        emit countChanged();
}

} // namespace flurbeam
