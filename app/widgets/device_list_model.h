#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace flurbeam {

// Nearby devices shown side by side (the device cards of send mode, the
// dock's segments), one row per device id, in the order of the list it is
// given. A new list changes the rows in place: a row keeps its delegate while
// its device stays, a newcomer is inserted where it sorts, a device gone is
// removed, a re-sorted one moved; a view keeps its scroll position and the
// items it shows.
//
// What the user points at stays put. A new list is shown at once unless it
// would move what is under the pointer, a press or a drag; then the rows
// keep their devices and places (a listed device's new record is still
// shown, on its own row) until the list may be shown:
// - `held`: no list is shown (the dock during a whole file drag);
// - `keptRows`: the first rows, up to the one under the pointer, keep their
//   devices and places; what comes after them may change;
// - `roomAfter`: with the pointer past the last row, how many rows may come
//   after the kept ones before one could reach it (-1: any number);
// - `rowsThatFit`: a list of at most this many rows ends before the pointer
//   whatever its order, and is shown (-1: none is known to).
class DeviceListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList devices READ devices WRITE setDevices NOTIFY devicesChanged)
    Q_PROPERTY(bool held READ held WRITE setHeld NOTIFY holdChanged)
    Q_PROPERTY(int keptRows READ keptRows WRITE setKeptRows NOTIFY holdChanged)
    Q_PROPERTY(int roomAfter READ roomAfter WRITE setRoomAfter NOTIFY holdChanged)
    Q_PROPERTY(int rowsThatFit READ rowsThatFit WRITE setRowsThatFit NOTIFY holdChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // A list waits to be shown.
    Q_PROPERTY(bool waiting READ waiting NOTIFY waitingChanged)
public:
    enum Role {
        DeviceRole = Qt::UserRole + 1, // the device's record (id, name, displayName, deviceType, ...)
        DeviceIdRole,
    };
    explicit DeviceListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(_rows.size()); }
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QVariantList devices() const { return _wanted; }
    // Records without an id, and a second record of an id, are left out.
    void setDevices(const QVariantList& devices);
    bool held() const { return _held; }
    void setHeld(bool held);
    int keptRows() const { return _keptRows; }
    void setKeptRows(int rows);
    int roomAfter() const { return _roomAfter; }
    void setRoomAfter(int rows);
    int rowsThatFit() const { return _rowsThatFit; }
    void setRowsThatFit(int rows);
    int count() const { return int(_rows.size()); }
    bool waiting() const { return _waiting; }
    // The ids of the rows, in order.
    QStringList ids() const;

signals:
    void devicesChanged();
    void holdChanged();
    void countChanged();
    void waitingChanged();

private:
    struct Row {
        QString id;
        QVariantMap device;
    };
    void _sync();
    // The wanted list moves nothing that must stay.
    bool _mayShow(const QList<Row>& wanted) const;
    void _apply(const QList<Row>& wanted);
    void _update(int row, const QVariantMap& device);
    void _setHold(int& field, int value);

    QVariantList _wanted;
    QList<Row> _rows;
    bool _held = false;
    int _keptRows = 0;
    int _roomAfter = -1;
    int _rowsThatFit = -1;
    bool _waiting = false;
};

} // namespace flurbeam
