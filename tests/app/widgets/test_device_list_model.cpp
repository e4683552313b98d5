// The model of the device cards and the dock's segments: a new list changes
// the rows in place (no reset), every device that stays keeps its row, and
// a list that would move what must stay waits, the rows keeping their
// devices and places.
#include "widgets/device_list_model.h"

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

class TestDeviceListModel : public QObject {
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
        DeviceListModel model;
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
                QCOMPARE(rows[i].data(DeviceListModel::DeviceIdRole).toString(), id);
        }
    }

    // A record without an id and a second record of an id are left out.
    void leavesOutRecordsWithoutTheirOwnId()
    {
        DeviceListModel model;
        QVariantList list = devices("ab");
        list.insert(1, QVariantMap { { "name", "nameless" } });
        list.append(QVariantMap { { "id", "a" }, { "name", "again" } });
        model.setDevices(list);
        QCOMPARE(model.ids(), split("ab"));
        QCOMPARE(model.data(model.index(0), DeviceListModel::DeviceRole).toMap().value("name").toString(), "a");
    }

    // Held, the rows stay as they are and a listed device's card shows its
    // new record; at the release the list is applied.
    void heldRowsKeepTheirDevices()
    {
        DeviceListModel model;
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
        QCOMPARE(model.data(model.index(2), DeviceListModel::DeviceRole).toMap().value("name").toString(), "e'");
        QCOMPARE(model.data(model.index(1), DeviceListModel::DeviceRole).toMap().value("name").toString(), "d");

        model.setHeld(false);
        QCOMPARE(model.ids(), split("aec"));
    }

    // What must stay decides which lists are shown at once; one that would
    // move it waits, the rows as they were, and is shown once nothing holds.
    void aListThatMovesWhatMustStayWaits_data()
    {
        QTest::addColumn<int>("keptRows");
        QTest::addColumn<int>("roomAfter");
        QTest::addColumn<int>("rowsThatFit");
        QTest::addColumn<QString>("after");
        QTest::addColumn<bool>("shown");
        // Rows "bdf"; the pointer on d, the second.
        QTest::newRow("on d: newcomer after every row") << 2 << -1 << -1 << "bdfg" << true;
        QTest::newRow("on d: newcomer after d") << 2 << -1 << -1 << "bdef" << true;
        QTest::newRow("on d: the last one gone") << 2 << -1 << -1 << "bd" << true;
        QTest::newRow("on d: newcomer first") << 2 << -1 << -1 << "abdf" << false;
        QTest::newRow("on d: the first one gone") << 2 << -1 << -1 << "df" << false;
        QTest::newRow("on d: d itself gone") << 2 << -1 << -1 << "bf" << false;
        QTest::newRow("on d: re-sorted before it") << 2 << -1 << -1 << "dbf" << false;
        // Past the last row, room for one more before the pointer.
        QTest::newRow("past the end: one after") << 3 << 1 << -1 << "bdfg" << true;
        QTest::newRow("past the end: two after") << 3 << 1 << -1 << "bdfgh" << false;
        QTest::newRow("past the end: one first") << 3 << 1 << -1 << "abdf" << false;
        // Far past it: four rows end before the pointer in any order.
        QTest::newRow("far past: one first") << 3 << 1 << 4 << "abdf" << true;
        QTest::newRow("far past: two first") << 3 << 1 << 4 << "abcdf" << false;
        QTest::newRow("far past: two after") << 3 << 2 << 4 << "bdfgh" << true;
        QTest::newRow("nothing pointed at") << 0 << -1 << -1 << "abcdf" << true;
    }
    void aListThatMovesWhatMustStayWaits()
    {
        QFETCH(int, keptRows);
        QFETCH(int, roomAfter);
        QFETCH(int, rowsThatFit);
        QFETCH(QString, after);
        QFETCH(bool, shown);
        DeviceListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setDevices(devices("bdf"));
        model.setKeptRows(keptRows);
        model.setRoomAfter(roomAfter);
        model.setRowsThatFit(rowsThatFit);
        QVERIFY(!model.waiting());
        QSignalSpy waiting(&model, &DeviceListModel::waitingChanged);

        model.setDevices(devices(after));
        QCOMPARE(model.ids(), split(shown ? after : "bdf"));
        QCOMPARE(model.waiting(), !shown);
        QCOMPARE(waiting.size(), shown ? 0 : 1);

        model.setKeptRows(0);
        model.setRoomAfter(-1);
        model.setRowsThatFit(-1);
        QCOMPARE(model.ids(), split(after));
        QVERIFY(!model.waiting());
    }

    // A held list waits also when it would fit.
    void heldOutweighsRoom()
    {
        DeviceListModel model;
        model.setDevices(devices("bd"));
        model.setRowsThatFit(5);
        model.setHeld(true);
        model.setDevices(devices("abd"));
        QCOMPARE(model.ids(), split("bd"));
        model.setHeld(false);
        QCOMPARE(model.ids(), split("abd"));
    }
};

QTEST_GUILESS_MAIN(TestDeviceListModel)
#include "test_device_list_model.moc"
