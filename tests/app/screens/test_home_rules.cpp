// The home screen's decisions: selection operations, desktop drops, the
// device subtitle, the incoming portal frames and the ghost card's inputs.
#include "screens/home/home_controller.h"
#include "screens/home/home_rules.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace flurbeam;
using namespace flurbeam::home_rules;

class TestHomeRules : public QObject {
    Q_OBJECT
    QTemporaryDir _home;

private slots:
    // The recent files read the receive folder: keep it out of the real home.
    void initTestCase()
    {
        QVERIFY(_home.isValid());
        qputenv("HOME", _home.path().toUtf8());
        qputenv("XDG_DOWNLOAD_DIR", _home.filePath("Downloads").toUtf8());
    }

    void selectionOperations_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QStringList>("selection");
        QTest::addColumn<QStringList>("arg");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("replace drops the old pick")
            << "replace" << QStringList { "/a", "/b" } << QStringList { "/c", "", "/c", "/d" }
            << QStringList { "/c", "/d" };
        QTest::newRow("append keeps order, skips known")
            << "append" << QStringList { "/a", "/b" } << QStringList { "/b", "/c", "/a", "/d" }
            << QStringList { "/a", "/b", "/c", "/d" };
        QTest::newRow("paths compare exactly")
            << "append" << QStringList { "/a/x.txt" } << QStringList { "/a//x.txt", "/A/x.txt" }
            << QStringList { "/a/x.txt", "/a//x.txt", "/A/x.txt" };
        QTest::newRow("remove every copy")
            << "remove" << QStringList { "/a", "/b", "/a" } << QStringList { "/a" } << QStringList { "/b" };
        QTest::newRow("remove unknown") << "remove" << QStringList { "/a" } << QStringList { "/z" }
                                        << QStringList { "/a" };
        QTest::newRow("a dropped card sends only itself")
            << "sent" << QStringList { "/a", "/b", "/c" } << QStringList { "/b" } << QStringList { "/a", "/c" };
        QTest::newRow("failed send comes back first") << "restore" << QStringList { "/c", "/a" }
                                                      << QStringList { "/a", "/b" } << QStringList { "/a", "/b", "/c" };
    }
    void selectionOperations()
    {
        QFETCH(QString, op);
        QFETCH(QStringList, selection);
        QFETCH(QStringList, arg);
        QFETCH(QStringList, expected);
        QStringList got;
        if (op == "replace")
            got = replaced(arg);
        else if (op == "append")
            got = appended(selection, arg);
        else if (op == "remove")
            got = removed(selection, arg.first());
        else if (op == "sent")
            got = withoutSent(selection, arg);
        else
            got = restored(selection, arg);
        QCOMPARE(got, expected);
    }

    // A recent file's send stands in for the selection until it ended.
    void recentSendGivesTheSelectionBack_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("tapped"); // recent files tapped in turn
        QTest::addColumn<QStringList>("sent");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QStringList>("after");
        QTest::newRow("sent: the old selection returns") << QStringList { "/a", "/b" } << QStringList { "/r" }
                                                         << QStringList { "/r" } << true << QStringList { "/a", "/b" };
        QTest::newRow("failed: the recent file stays in front")
            << QStringList { "/a" } << QStringList { "/r" } << QStringList { "/r" } << false
            << QStringList { "/r", "/a" };
        QTest::newRow("the old selection comes back whole")
            << QStringList { "/r", "/a" } << QStringList { "/r" } << QStringList { "/r" } << true
            << QStringList { "/r", "/a" };
        QTest::newRow("second recent tapped before sending keeps the first saving")
            << QStringList { "/a" } << QStringList { "/r", "/s" } << QStringList { "/s" } << true
            << QStringList { "/a" };
        QTest::newRow("another send leaves the saving alone")
            << QStringList { "/a" } << QStringList { "/r" } << QStringList { "/x" } << true << QStringList { "/r" };
    }
    void recentSendGivesTheSelectionBack()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, tapped);
        QFETCH(QStringList, sent);
        QFETCH(bool, ok);
        QFETCH(QStringList, after);
        SavedSelection saved;
        QStringList selection = before;
        for (const QString& path : tapped) {
            saved = savedForRecent(selection, saved, path);
            selection = { path };
        }
        selection = withoutSent(selection, sent);
        QCOMPARE(afterSend(selection, sent, ok, saved), after);
    }

    void desktopDropKeepsFilesLeavesFoldersOut()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString a = dir.filePath("a.txt");
        const QString b = dir.filePath("b.bin");
        for (const QString& p : { a, b }) {
            QFile f(p);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("x");
        }
        QVERIFY(QDir(dir.path()).mkdir("folder"));
        const auto result = filesFromDrop({ QUrl::fromLocalFile(b), QUrl::fromLocalFile(dir.filePath("folder")),
            QUrl::fromLocalFile(a), QUrl("https://example.invalid/x"), QUrl::fromLocalFile(b) });
        QCOMPARE(result.files, (QStringList { b, a }));
        QCOMPARE(result.foldersLeftOut, 2);
    }

    void friendlySubtitles()
    {
        const QList<std::pair<QString, QString>> cases { { "Windows", "Windows PC" }, { "IOS_ipad", "iPhone" },
            { "iPhone", "iPhone" }, { "iPad", "iPad" }, { "android", "Android" }, { "LINUX", "Linux PC" },
            { "desktop", "Nearby" }, { "", "Nearby" } };
        for (const auto& [type, text] : cases)
            QCOMPARE(friendlySubtitle(type), text);
    }

    void portalFrames()
    {
        PortalGhost g;
        QCOMPARE(applyPortalFrame(
                     g, { { "type", "DRAG_MOVE" }, { "fileName", "a.jpg" }, { "penetration", 1.4 }, { "y", 0.2 } }),
            PortalAction::changed);
        QCOMPARE(g.fileName, QString("a.jpg"));
        QCOMPARE(g.penetration, 1.4); // stored unclamped
        QCOMPARE(g.y, 0.2);
        // Missing values: no title, mid-height.
        applyPortalFrame(g, { { "type", "DRAG_MOVE" } });
        QCOMPARE(g.fileName, QString());
        QCOMPARE(g.penetration, 0.0);
        QCOMPARE(g.y, 0.5);
        applyPortalFrame(g, { { "type", "DRAG_MOVE" }, { "fileName", "b" }, { "penetration", 0.3 }, { "y", 0.9 } });
        QCOMPARE(applyPortalFrame(g, { { "type", "DRAG_CANCEL" } }), PortalAction::changed);
        QCOMPARE(g.fileName, QString());
        QCOMPARE(g.y, 0.9); // kept
        QCOMPARE(applyPortalFrame(g, { { "type", "DRAG_DROP" }, { "fileName", "ignored" } }), PortalAction::dropped);
        QCOMPARE(g.penetration, 1.0);
        QCOMPARE(g.fileName, QString());
        QCOMPARE(applyPortalFrame(g, { { "type", "HELLO" } }), PortalAction::none);
    }

    void ghostCardInputs()
    {
        PortalGhost drag { "photo.jpg", 0.4, 0.3 };
        PortalGhost none;
        auto in = ghostInputs(drag, "offer.pdf", true);
        QCOMPARE(in.title, QString("photo.jpg")); // a drag wins over an offer
        QCOMPARE(in.penetration, 0.4);
        QVERIFY(in.visible);
        in = ghostInputs(none, "offer.pdf", true);
        QCOMPARE(in.title, QString("offer.pdf"));
        QCOMPARE(in.penetration, 0.65);
        QVERIFY(!ghostInputs(drag, "", false).visible); // never in send mode
        QVERIFY(!ghostInputs(none, "", true).visible);
    }

    void bottomBar()
    {
        QCOMPARE(bottomBarText("a.txt", 0, 1), QString("a.txt"));
        QCOMPARE(bottomBarText("b.txt", 1, 3), QString("b.txt (1/3)"));
    }

    void controllerSelectionAndDropClear()
    {
        HomeController c;
        QSignalSpy selection(&c, &HomeController::selectionChanged);
        c.start({ "/x/a", "/x/b", "/x/a" });
        QCOMPARE(c.selectedFiles(), (QStringList { "/x/a", "/x/b" }));
        c.pickedFiles({ QUrl::fromLocalFile("/x/c"), QUrl::fromLocalFile("/x/a") }, true);
        QCOMPARE(c.selectedFiles(), (QStringList { "/x/a", "/x/b", "/x/c" }));
        c.pickedFiles({}, false); // a cancelled dialog changes nothing
        QCOMPARE(c.selectedFiles().size(), 3);
        c.removeFile("/x/b");
        QCOMPARE(c.selectedFiles(), (QStringList { "/x/a", "/x/c" }));
        c.clearSelection();
        QVERIFY(c.selectedFiles().isEmpty());
        QVERIFY(!c.sendRecent("/no/such/file"));
        QVERIFY(c.selectedFiles().isEmpty());

        // Removing the recent file before it was sent gives the selection back;
        // a new pick in between forgets it.
        QTemporaryDir dir;
        const QString recent = dir.filePath("recent.txt");
        QFile file(recent);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        c.pickedFiles({ QUrl::fromLocalFile("/x/a") }, false);
        QVERIFY(c.sendRecent(recent));
        QCOMPARE(c.selectedFiles(), QStringList { recent });
        c.removeFile(recent);
        QCOMPARE(c.selectedFiles(), QStringList { "/x/a" });
        QVERIFY(c.sendRecent(recent));
        c.pickedFiles({ QUrl::fromLocalFile("/x/c") }, false);
        c.removeFile("/x/c");
        QVERIFY(c.selectedFiles().isEmpty());

        // A drop shows the card at full depth, then clears it after a second.
        c.handlePortalEvent({ { "type", "DRAG_MOVE" }, { "fileName", "a.jpg" }, { "penetration", 0.5 } });
        c.handlePortalEvent({ { "type", "DRAG_DROP" } });
        QVERIFY(!c.ghostVisible()); // no receive mode without a provider
        QSignalSpy ghost(&c, &HomeController::ghostChanged);
        QVERIFY(ghost.wait(5000));
    }
};

QTEST_GUILESS_MAIN(TestHomeRules)
#include "test_home_rules.moc"
