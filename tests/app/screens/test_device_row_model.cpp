// The device cards' model: a new list changes the rows in place (no reset),
// every device that stays keeps its row, and while held the rows keep their
// devices and places.
#include "screens/home/device_row_model.h"

#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>
#include <QSignalSpy>
#include <QTest>

using namespace flurbeam;

namespace {

QVariantList devices(const QString& ids, const QString& nameSuffix = {})
{
    QVariantList out;
    for (const QChar c : ids)
        out.append(QVariantMap { { "id", QString(c) }, { "name", QString(c) + nameSuffix } });
    return out;
}

QStringList split(const QString& ids)
{
    QStringList out;
    for (const QChar c : ids)
        out.append(QString(c));
    return out;
}

} // namespace

class TestDeviceRowModel : public QObject {
    Q_OBJECT
private slots:
    void changesRowsInPlace_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::newRow("a newcomer that sorts first") << "cde"
                                                     << "acde";
        QTest::newRow("newcomers between and after") << "ace"
                                                     << "abcdef";
        QTest::newRow("the first one gone") << "acde"
                                            << "cde";
        QTest::newRow("two gone, two new") << "abcde"
                                           << "xbdyz";
        QTest::newRow("re-sorted") << "abcd"
                                   << "dabc";
        QTest::newRow("reversed") << "abcde"
                                  << "edcba";
        QTest::newRow("from none") << ""
                                   << "abc";
        QTest::newRow("to none") << "abc"
                                 << "";
    }
    void changesRowsInPlace()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        DeviceRowModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setDevices(devices(before));
        QCOMPARE(model.ids(), split(before));
        QList<QPersistentModelIndex> rows;
        for (int i = 0; i < model.rowCount(); ++i)
            rows.append(QPersistentModelIndex(model.index(i)));
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);

        model.setDevices(devices(after));
        QCOMPARE(model.ids(), split(after));
        QCOMPARE(resets.size(), 0);
        QCOMPARE(model.count(), int(after.size()));
        // A device that stayed kept its row, wherever that is now.
        for (int i = 0; i < rows.size(); ++i) {
            const QString id = before.mid(i, 1);
            QCOMPARE(rows[i].isValid(), after.contains(id));
            if (rows[i].isValid())
                QCOMPARE(rows[i].data(DeviceRowModel::DeviceIdRole).toString(), id);
        }
    }

    // A record without an id and a second record of an id are left out.
    void leavesOutRecordsWithoutTheirOwnId()
    {
        DeviceRowModel model;
        QVariantList list = devices("ab");
        list.insert(1, QVariantMap { { "name", "nameless" } });
        list.append(QVariantMap { { "id", "a" }, { "name", "again" } });
        model.setDevices(list);
        QCOMPARE(model.ids(), split("ab"));
        QCOMPARE(model.data(model.index(0), DeviceRowModel::DeviceRole).toMap().value("name").toString(), "a");
    }

    // Held, the rows stay as they are and a listed device's card shows its
    // new record; at the release the list is applied.
    void heldRowsKeepTheirDevices()
    {
        DeviceRowModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setDevices(devices("cde"));
        model.setHeld(true);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

        model.setDevices(devices("aec", "'"));
        QCOMPARE(model.ids(), split("cde"));
        QCOMPARE(inserted.size() + removed.size() + moved.size(), 0);
        QCOMPARE(changed.size(), 2); // c and e renamed
        QCOMPARE(model.data(model.index(2), DeviceRowModel::DeviceRole).toMap().value("name").toString(), "e'");
        QCOMPARE(model.data(model.index(1), DeviceRowModel::DeviceRole).toMap().value("name").toString(), "d");

        model.setHeld(false);
        QCOMPARE(model.ids(), split("aec"));
    }
};

QTEST_GUILESS_MAIN(TestDeviceRowModel)
#include "test_device_row_model.moc"
