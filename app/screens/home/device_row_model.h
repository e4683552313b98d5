#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace flurbeam {

// The device cards of send mode, one row per device id, in the order of the
// list it is given. A new list changes the rows in place: a card keeps its
// delegate while its device stays, a newcomer is inserted where it sorts, a
// device gone is removed, a re-sorted one moved; the view keeps its scroll
// position and the cards it shows. While held (the pointer over the row, a
// press on a card, a file drag over one) the rows keep their devices and
// places: only a listed device's new record is shown, on its own card; what
// arrived, left or moved meanwhile is applied at the release.
class DeviceRowModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList devices READ devices WRITE setDevices NOTIFY devicesChanged)
    Q_PROPERTY(bool held READ held WRITE setHeld NOTIFY heldChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role {
        DeviceRole = Qt::UserRole + 1, // the device's record (id, name, displayName, deviceType, ...)
        DeviceIdRole,
    };
    explicit DeviceRowModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(_rows.size()); }
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QVariantList devices() const { return _wanted; }
    // Records without an id, and a second record of an id, are left out.
    void setDevices(const QVariantList& devices);
    bool held() const { return _held; }
    void setHeld(bool held);
    int count() const { return int(_rows.size()); }
    // The ids of the rows, in order.
    QStringList ids() const;

signals:
    void devicesChanged();
    void heldChanged();
    void countChanged();

private:
    struct Row {
        QString id;
        QVariantMap device;
    };
    void _sync();
    void _update(int row, const QVariantMap& device);

    QVariantList _wanted;
    QList<Row> _rows;
    bool _held = false;
};

} // namespace flurbeam
