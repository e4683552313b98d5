// Real mouse drags from the file card onto the dock, through app.so's QML:
// the order of the dock's calls and the window coordinates of the card's
// drag updates.
#include "support/quick_items.h"

#include <QFile>
#include <QGuiApplication>
#include <QLibrary>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>

// Each test gets a fresh scene from init, while initTestCase loads app.so and writes the two
// dragged files once for the whole run.
class TestPortalDrags : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void fileCardDropsOnTheSegmentLastEntered_data();
    void fileCardDropsOnTheSegmentLastEntered();
    void headerDragsTheWholeDeck();
    void dragReleasedAwayFromTheDockDropsNothing();
    void breathingGlowIsNotBlurredAgain();
    void aChangeDuringADragMovesNoSegment_data();
    void aChangeDuringADragMovesNoSegment();
    void segmentNamesAreCleaned_data();
    void segmentNamesAreCleaned();

private:
    // Returns the text of the segmentName visual inside the named segment, or an empty string when
    // the segment or its label is absent, so a comparison fails instead of dereferencing null.
    QString segmentName(const QString& segment) const
    {
        QQuickItem* item = find(segment);
        QQuickItem* label = item ? flurbeam::test::findVisual(item, QStringLiteral("segmentName")) : nullptr;
        return label ? label->property("text").toString() : QString();
    }
    QQuickItem* find(const QString& name) const;
    QPoint centreOf(const QString& name) const;
    // Presses at from, moves in small steps through the points, releases at the last.
    void drag(QPoint from, const QList<QPoint>& through, bool release = true);
    // Moves in small steps through the points, the button as it is.
    void moveThrough(QPoint from, const QList<QPoint>& through);
    // The scene's log string collects the dock's hover and drop calls, each closed by '|'; tests
    // compare it whole or by its ending.
    QString log() const { return _view->rootObject()->property("log").toString(); }
    QLibrary _module;
    QTemporaryDir _dir;
    QStringList _files;
    std::unique_ptr<QQuickView> _view;
    // Every point moveThrough sent since init, in window coordinates; the checks use its last
    // entry as the pointer's final position.
    QList<QPoint> _moves;
};

void TestPortalDrags::initTestCase()
{
    // FLURBEAM_BIN_DIR must be set; the module stays loaded through _module for the whole run.
    _module.setFileName(qEnvironmentVariable("FLURBEAM_BIN_DIR") + QStringLiteral("/data/app.so"));
    QVERIFY2(_module.load(), qPrintable(_module.errorString()));
    // Two 1500-byte files, paths kept in this order, so _files[0] is alpha.txt and _files[1] is
    // beta.pdf, the paths the expected drops name.
    for (const char* name : { "alpha.txt", "beta.pdf" }) {
        QFile f(_dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(1500, 'x'));
        _files << f.fileName();
    }
}

void TestPortalDrags::init()
{
    _view = std::make_unique<QQuickView>();
    // Set before setSource so the scene is created with the files already present.
    _view->setInitialProperties({ { "files", _files } });
    _view->setSource(QUrl::fromLocalFile(
        qEnvironmentVariable("FLURBEAM_SOURCE_DIR") + QStringLiteral("/tests/qml/portal/DragScene.qml")));
    // On failure the QML errors are printed into the message.
    QVERIFY2(_view->status() == QQuickView::Ready, qPrintable(QDebug::toString(_view->errors())));
    _view->show();
    QVERIFY(QTest::qWaitForWindowExposed(_view.get()));
    // Cleared after the window is shown so _moves holds only this test's points.
    _moves.clear();
}

QQuickItem* TestPortalDrags::find(const QString& name) const
{
    return flurbeam::test::findVisual(_view->contentItem(), name);
}

QPoint TestPortalDrags::centreOf(const QString& name) const
{
    QQuickItem* item = find(name);
    // A missing item aborts the run at once, since callers use the point without checking.
    if (!item)
        qFatal("no item %s", qPrintable(name));
    // Scene coordinates of a QQuickView are the window coordinates the mouse events take; toPoint
    // rounds to whole pixels.
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

void TestPortalDrags::drag(QPoint from, const QList<QPoint>& through, bool release)
{
    QTest::mousePress(_view.get(), Qt::LeftButton, {}, from);
    moveThrough(from, through);
    if (release)
        QTest::mouseRelease(_view.get(), Qt::LeftButton, {}, through.isEmpty() ? from : through.last());
}

void TestPortalDrags::moveThrough(QPoint from, const QList<QPoint>& through)
{
    QPoint at = from;
    for (const QPoint& to : through) {
        // One step per 12 pixels, at least 4: a 120-pixel leg gives 10 moves, a 20-pixel leg still
        // 4.
        const int steps = std::max(4, int(QLineF(at, to).length() / 12));
        for (int i = 1; i <= steps; ++i) {
            // Multiplying before dividing makes the last step land exactly on to, so the last
            // recorded point equals the target.
            const QPoint p = at + (to - at) * i / steps;
            QTest::mouseMove(_view.get(), p);
            _moves << p;
        }
        // The next leg starts from the exact target.
        at = to;
    }
}

void TestPortalDrags::fileCardDropsOnTheSegmentLastEntered_data()
{
    // The same drag runs with the scene's rtl property off and on.
    QTest::addColumn<bool>("rtl");
    QTest::newRow("left to right") << false;
    QTest::newRow("right to left") << true;
}

void TestPortalDrags::fileCardDropsOnTheSegmentLastEntered()
{
    QFETCH(bool, rtl);
    _view->rootObject()->setProperty("rtl", rtl);
    // Waits for the layout to flip: the first segment's centre lies beyond x 900 in left-to-right
    // and before x 100 in right-to-left.
    QTRY_VERIFY(rtl ? centreOf("segment0").x() < 100 : centreOf("segment0").x() > 900);
    const QPoint card = centreOf("fileCard:alpha.txt");
    const QPoint a = centreOf("segment0"), b = centreOf("segment1");
    // The button stays held so the dragged path and the image can be checked mid-drag.
    drag(card, { a, b }, false);
    QQuickItem* token = find("token");
    QCOMPARE(token->property("draggedPath").toString(), _files[0]);
    // The drag image hangs from the pointer by its top-left corner; over the
    // dock at the right edge by its top-right one, off the segments' names.
    auto* image = token->property("dragImage").value<QQuickItem*>();
    // Over the dock on the right (left-to-right) the image's top-right corner sits exactly on the
    // last pointer point; in right-to-left its top-left does.
    QCOMPARE(image->mapToScene(QPointF(rtl ? 0 : image->width(), 0)).toPoint(), _moves.last());
    const QRectF drawn = image->mapRectToScene(QRectF(0, 0, image->width(), image->height()));
    // (Turned by -0.05 rad, its lower corner reaches a few pixels further.)
    QVERIFY(rtl ? drawn.left() >= _moves.last().x() - 5 : drawn.right() <= _moves.last().x() + 5);
    // Released over b, the segment entered last.
    QTest::mouseRelease(_view.get(), Qt::LeftButton, {}, b);
    // Entering a logs a hover with a's key, leaving it an empty hover, the same for b, then the
    // drop on b with the full path; the leave of b comes before the drop.
    QCOMPARE(log(),
        QStringLiteral("hover(a,1,0.5,alpha.txt)|hover(,0,0,)|hover(b,1,0.5,alpha.txt)|hover(,0,0,)|"
                       "drop(b,%1,alpha.txt)|")
            .arg(_files[0]));
    // After the drop the token clears its path and hides the image.
    QCOMPARE(token->property("draggedPath").toString(), QString());
    QVERIFY(!image->isVisible());

    // Every movement past the threshold was reported, in window coordinates.
    const QStringList updates = _view->rootObject()->property("updates").toString().split('|', Qt::SkipEmptyParts);
    // At most two moves may go unreported.
    QVERIFY(updates.size() >= _moves.size() - 2);
    const QString last = QStringLiteral("%1,%2,alpha.txt").arg(_moves.last().x()).arg(_moves.last().y());
    QCOMPARE(updates.last(), last);
    // Each reported update must be one of the points actually sent, so none came in item-local
    // coordinates.
    for (const QString& u : updates)
        QVERIFY(_moves.contains(QPoint(u.section(',', 0, 0).toInt(), u.section(',', 1, 1).toInt())));
}

void TestPortalDrags::headerDragsTheWholeDeck()
{
    // The header pill drags every file at once.
    const QPoint pill = centreOf("dragAllPill");
    const QPoint c = centreOf("segment2");
    drag(pill, { c }, false);
    QQuickItem* token = find("token");
    QVERIFY(token->property("headerDragged").toBool());
    // The pill dims to 0.4 while the deck is dragged.
    QCOMPARE(find("dragAllPill")->opacity(), 0.4);
    QTest::mouseRelease(_view.get(), Qt::LeftButton, {}, c);
    // The deck is labelled "2 files" and its drop carries both paths joined by '+', in _files
    // order.
    QCOMPARE(
        log(), QStringLiteral("hover(c,1,0.5,2 files)|hover(,0,0,)|drop(c,%1+%2,2 files)|").arg(_files[0], _files[1]));
    QVERIFY(!token->property("headerDragged").toBool());
    // The last update reports the release point with the deck's label.
    QVERIFY(_view->rootObject()->property("updates").toString().endsWith(
        QStringLiteral("%1,%2,2 files|").arg(c.x()).arg(c.y())));
}

void TestPortalDrags::dragReleasedAwayFromTheDockDropsNothing()
{
    const QPoint card = centreOf("fileCard:beta.pdf");
    const QPoint a = centreOf("segment0");
    // The drag crosses segment0, then ends far from the dock at (500, 600) with the button held.
    drag(card, { a, QPoint(500, 600) }, false);
    // Away from the dock the image hangs by its top-left corner again.
    auto* image = find("token")->property("dragImage").value<QQuickItem*>();
    QCOMPARE(image->mapToScene(QPointF(0, 0)).toPoint(), QPoint(500, 600));
    QTest::mouseRelease(_view.get(), Qt::LeftButton, {}, QPoint(500, 600));
    // Only the hover over a and its leave are logged; no drop follows.
    QCOMPARE(log(), QStringLiteral("hover(a,1,0.5,beta.pdf)|hover(,0,0,)|"));
    QQuickItem* token = find("token");
    QCOMPARE(token->property("draggedPath").toString(), QString());
    QVERIFY(!token->property("headerDragged").toBool());
}

void TestPortalDrags::breathingGlowIsNotBlurredAgain()
{
    QQuickItem* dock = find("dock");
    QQuickItem* segment = find("segment0");
    QQuickItem* aura = nullptr;
    // Only the segment's direct children are searched for the aura.
    for (QQuickItem* c : segment->childItems())
        if (c->objectName() == "aura")
            aura = c;
    QVERIFY(aura);
    // Waits for the first render so before counts the settled glow.
    QTRY_VERIFY(aura->property("renderCount").toInt() >= 1);
    const int before = aura->property("renderCount").toInt();
    const qreal width = segment->width();
    dock->setProperty("pulseRunning", true);
    // The segment breathes (its width and glow strength change every frame)...
    QTRY_VERIFY(qAbs(segment->width() - width) > 2);
    const qreal later = segment->width();
    QTRY_VERIFY(qAbs(segment->width() - later) > 2);
    // ...but its blurred glow is made once and only stretched and faded.
    QCOMPARE(aura->property("renderCount").toInt(), before);
    dock->setProperty("pulseRunning", false);
}

// While the card is held still over Beta's segment, or just beside it, a
// device that sorts first arrives or the first one leaves: no segment
// changes its device, its place or its size until the drop, which reaches
// Beta, the one aimed at; then the dock shows the devices as they are.
void TestPortalDrags::aChangeDuringADragMovesNoSegment_data()
{
    QTest::addColumn<bool>("over");
    QTest::addColumn<bool>("arrival");
    QTest::newRow("over it, an arrival") << true << true;
    QTest::newRow("beside it, an arrival") << false << true;
    QTest::newRow("beside it, a departure") << false << false;
}

void TestPortalDrags::aChangeDuringADragMovesNoSegment()
{
    QFETCH(bool, over);
    QFETCH(bool, arrival);
    QObject* root = _view->rootObject();
    const QPoint card = centreOf("fileCard:alpha.txt");
    const QPoint b = centreOf("segment1");
    // Segment1's box before the change, to prove later it kept its place.
    const QRectF bBox
        = find("segment1")->mapRectToScene(QRectF(0, 0, find("segment1")->width(), find("segment1")->height()));
    // 60 pixels before segment1's left edge at its height: next to it but outside, so nothing is
    // logged.
    const QPoint beside(int(bBox.left()) - 60, b.y());
    // The card goes first to x 600 at b's height, then onto b or beside it, and stays held.
    drag(card, { QPoint(600, b.y()), over ? b : beside }, false);
    if (over)
        QVERIFY2(log().endsWith(QStringLiteral("hover(b,1,0.5,alpha.txt)|")), qPrintable(log()));
    else
        QCOMPARE(log(), QString());
    // Mid-drag the scene's device list is edited: a device that sorts first is prepended, or the
    // first is removed.
    QVariantList devices = root->property("dockDevices").toList();
    if (arrival)
        devices.prepend(QVariantMap { { "id", "z" }, { "name", "Aaron" }, { "deviceType", "android" } });
    else
        devices.removeFirst();
    root->setProperty("dockDevices", devices);
    // One event round so any relayout would show before the checks.
    QCoreApplication::processEvents();
    // The names stay those from before the change, upper-cased and isolated, and no fourth segment
    // appears.
    QCOMPARE(segmentName("segment0"), QStringLiteral("\u2066ALPHA\u2069"));
    QCOMPARE(segmentName("segment1"), QStringLiteral("\u2066BETA\u2069"));
    QCOMPARE(segmentName("segment2"), QStringLiteral("\u2066GAMMA\u2069"));
    QVERIFY(!find("segment3"));
    // Segment1's top has not moved.
    QCOMPARE(
        find("segment1")->mapRectToScene(QRectF(0, 0, find("segment1")->width(), find("segment1")->height())).top(),
        bBox.top());
    if (!over)
        moveThrough(beside, { b });
    // The arrow shows segment1 is hovered.
    QVERIFY(flurbeam::test::findVisual(find("segment1"), "segmentArrow")->isVisible());
    QTest::mouseRelease(_view.get(), Qt::LeftButton, {}, b);
    QVERIFY2(log().endsWith(QStringLiteral("hover(,0,0,)|drop(b,%1,alpha.txt)|").arg(_files[0])), qPrintable(log()));
    // After the drop the dock catches up: with an arrival the new device is first and Alpha
    // second; with the departure Beta is first and Gamma second.
    QTRY_COMPARE(
        segmentName("segment0"), arrival ? QStringLiteral("\u2066AARON\u2069") : QStringLiteral("\u2066BETA\u2069"));
    QCOMPARE(
        segmentName("segment1"), arrival ? QStringLiteral("\u2066ALPHA\u2069") : QStringLiteral("\u2066GAMMA\u2069"));
}

// A peer's name as the device card shows it: no control characters, no
// direction override reordering it, in its own isolate.
void TestPortalDrags::segmentNamesAreCleaned_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");
    // The override character is removed and the rest kept in its order, upper-cased.
    QTest::newRow("direction override") << QStringLiteral("PHONE\u202Eenohp")
                                        << QStringLiteral("\u2066PHONEENOHP\u2069");
    // Bell, newline and tab are dropped.
    QTest::newRow("control characters") << QStringLiteral("Ph\x07one\nX\t") << QStringLiteral("\u2066PHONEX\u2069");
    // The incoming isolate, its closing character and the right-to-left mark are removed before
    // the name gets its own isolate.
    QTest::newRow("isolates and marks") << QStringLiteral("\u2067Desk\u200F\u2069")
                                        << QStringLiteral("\u2066DESK\u2069");
}

void TestPortalDrags::segmentNamesAreCleaned()
{
    QFETCH(QString, name);
    QFETCH(QString, shown);
    // The list becomes one device, so it lands in segment0.
    _view->rootObject()->setProperty(
        "dockDevices", QVariantList { QVariantMap { { "id", "h" }, { "name", name }, { "deviceType", "android" } } });
    QTRY_COMPARE(segmentName("segment0"), shown);
}

QTEST_MAIN(TestPortalDrags)
#include "test_portal_drags.moc"
