// The sheets, dialogs and pill rendered under Xvfb (Mesa draws the glows),
// saved as screenshots, with the checks that can be measured in them.
#include "app/services/rating/recording_launcher.h"
#include "app/temp_preferences.h"
#include "qml/sheets/sheets_fixture.h"
#include "qml/xvfb_main.h"
#include "widgets/sheets/rating_prompt.h"

#include <QApplication>

using namespace flurbeam;
using flurbeam::test::SheetsHost;

namespace {
bool isAmber(QRgb c)
{
    return qRed(c) > 230 && qGreen(c) > 150 && qGreen(c) < 200 && qBlue(c) < 60;
}
int countPixels(const QImage& img, const QRect& area, bool (*pred)(QRgb))
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += pred(img.pixel(x, y)) ? 1 : 0;
    return n;
}
QRect sceneRect(QQuickItem* item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).toAlignedRect();
}
} // namespace

class TestSheetsRender : public QObject {
    Q_OBJECT
private slots:
    void rateUsDialog_data();
    void rateUsDialog();

private:
    flurbeam::test::TempPreferences _prefs;
    flurbeam::test::RecordingLauncher _launcher;
};

void TestSheetsRender::rateUsDialog_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("title");
    QTest::newRow("fr") << "fr" << QStringLiteral("Vous appréciez Flurbeam ?");
    QTest::newRow("ar") << "ar" << QStringLiteral("هل أعجبك Flurbeam؟");
}

void TestSheetsRender::rateUsDialog()
{
    QFETCH(QString, lang);
    QFETCH(QString, title);
    SheetsHost host;
    QVERIFY(host.load(lang, false, QSize(800, 720)));
    QPointer<QObject> result = RatingPrompt::instance()->show(host.root());
    QTRY_VERIFY(flurbeam::test::fullyOpened(result));
    QTRY_COMPARE(host.find("rateUsDialogPanel")->scale(), 1.0);
    QCOMPARE(host.find("rateTitle")->property("text").toString(), title);
    QTest::qWait(300); // the stars' growth
    const QImage shot = host.shoot(QStringLiteral("rate_us_") + lang).convertToFormat(QImage::Format_RGB32);
    // Five amber stars: the row holds plenty of amber.
    QVERIFY(countPixels(shot, sceneRect(host.find("stars")), isAmber) > 2000);
    // The barrier dims the page around the dialog (paper light 0xFAF6EE at 55 %).
    QVERIFY(qGray(shot.pixel(5, 5)) < 160);
    QVERIFY(qGray(shot.pixel(5, 5)) > 90);
}

FLURBEAM_XVFB_TEST_MAIN(TestSheetsRender)
#include "test_sheets_render.moc"
