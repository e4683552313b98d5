/*
 * Qt Test cases for the colour and text tables of the dark and light themes, for the attached
 * theme and localisation scopes, and for the painters and device-avatar rules built on them.
 * Data-driven cases compare colours as 8-digit ARGB hex strings made by hex(). The later cases
 * load small QML components. They check that the shared themes and localisations stay C++-owned
 * through garbage collection. They also check that a scope switch survives items its bindings
 * delete and create mid-walk, and a listener that deletes the whole tree. initTestCase registers
 * the QML module before any component imports it.
 */
#include "config/app_colors.h"
#include "config/app_theme.h"
#include "config/theme_color.h"
#include "l10n/localization_scope.h"
#include "widgets/device_avatar_style.h"
#include "widgets/kit_painters.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTest>

#include <algorithm>
#include <utility>

// Called from initTestCase so the components below can import Flurbeam.Ui.
void qml_register_types_Flurbeam_Ui();

using namespace flurbeam;

namespace {
// rgba() is AARRGGBB, padded to eight digits, so a border with alpha 0x14 over black reads
// "14000000" rather than "14000000" losing its leading digits, and fully opaque blue primary reads
// "FF2B50EC".
QString hex(const QColor& c)
{
    return QStringLiteral("%1").arg(c.rgba(), 8, 16, QLatin1Char('0')).toUpper();
}
} // namespace

class TestAppTheme : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { qml_register_types_Flurbeam_Ui(); }
    void themeValues_data();
    void themeValues();
    void textStyles_data();
    void textStyles();
    void scopeDecidesTheColours();
    void modelColoursResolveInTheTheme();
    void glassContainerClamps_data();
    void glassContainerClamps();
    void glassShadowIsOffset();
    void deviceAvatar_data();
    void deviceAvatar();
    void bounceCurve();
    void radarRings();
    void sharedThemesAndTextsOutliveTheCollector();
    void switchSurvivesItemsItsBindingsDeleteAndMake_data();
    void switchSurvivesItemsItsBindingsDeleteAndMake();
    void switchEndsWhenItsScopeGoesWithTheItems_data();
    void switchEndsWhenItsScopeGoesWithTheItems();
};

// A model's colour reaches QML as a colour or a theme colour's name; nothing resolves to black by accident.
void TestAppTheme::modelColoursResolveInTheTheme()
{
    // resolve takes a ThemeColor's variant. A built-in entry gives that theme's field, a named
    // entry gives its value for this theme (primaryText differs between dark and light), and a
    // plain colour comes back unchanged.
    const ThemeData* dark = AppTheme::darkTheme(false);
    const ThemeData* light = AppTheme::lightTheme(true);
    QCOMPARE(dark->resolve(ThemeColor::textSecondary().toVariant()), dark->textSecondary);
    QCOMPARE(light->resolve(ThemeColor::subtleBorder().toVariant()), light->subtleBorder);
    QCOMPARE(dark->resolve(ThemeColor::named("primaryText").toVariant()), QColor(0xFF5B7BFF));
    QCOMPARE(light->resolve(ThemeColor::named("primaryText").toVariant()), QColor(0xFF2B50EC));
    QCOMPARE(dark->resolve(ThemeColor(QColor(0xFFE68A00)).toVariant()), QColor(0xFFE68A00));
    // An unknown name, an empty colour and nothing at all give the primary text colour.
    QCOMPARE(dark->resolve(QStringLiteral("noSuchColour")), dark->textPrimary);
    QCOMPARE(dark->resolve(QVariant::fromValue(QColor())), dark->textPrimary);
    QCOMPARE(dark->resolve(QVariant()), dark->textPrimary);
}

void TestAppTheme::themeValues_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    const auto rows = [](bool dark, std::initializer_list<std::pair<const char*, const char*>> list) {
        // Each row is named like "light background" and holds the theme, the field name and the
        // expected hex.
        for (auto [f, v] : list)
            QTest::addRow("%s %s", dark ? "dark" : "light", f)
                << dark << QString::fromLatin1(f) << QString::fromLatin1(v);
    };
    // Colours both themes must share; they are added once for light and once for dark.
    const std::initializer_list<std::pair<const char*, const char*>> same { { "primary", "FF2B50EC" },
        { "success", "FF159960" }, { "warning", "FFE68A00" }, { "danger", "FFE04F3E" }, { "airCyan", "FF00B8D9" },
        { "portalAmber", "FFFFB800" }, { "primaryLight", "FF3B66FF" }, { "primaryGradientEnd", "FF3E68FF" },
        { "successGradientEnd", "FF1DB574" }, { "seed", "FF2B50EC" }, { "secondary", "FF00B8D9" },
        { "buttonBackground", "FF2B50EC" }, { "buttonForeground", "FFFFFFFF" } };
    rows(false, same);
    rows(true, same);
    rows(false,
        { { "background", "FFFAF6EE" }, { "ink", "FF1A1917" }, { "textPrimary", "FF1A1917" },
            { "textSecondary", "FF5C5852" }, { "themeTextSecondary", "FF5C5852" }, { "surface", "FFFFFDF8" },
            { "schemeSurface", "FFFFFDF8" }, { "cardColor", "FFFFFDF8" }, { "subtleBorder", "14000000" },
            { "subtleFill", "0A000000" }, { "cardOutline", "149E9E9E" } });
    rows(true,
        { { "background", "FF0D0F14" }, { "ink", "FFEAE3D5" }, { "textPrimary", "FFF3F5F8" },
            { "textSecondary", "FFA8B0C2" }, { "themeTextSecondary", "FF9BA3B4" }, { "surface", "FF1E232E" },
            { "schemeSurface", "FF171B24" }, { "cardColor", "FF171B24" }, { "subtleBorder", "24FFFFFF" },
            { "subtleFill", "12FFFFFF" }, { "cardOutline", "14FFFFFF" } });
}

void TestAppTheme::themeValues()
{
    QFETCH(bool, dark);
    QFETCH(QString, field);
    QFETCH(QString, value);
    // Each colour is checked in both directions, so the text direction must not change a colour.
    // The sizes below are checked on the left-to-right theme only.
    for (bool rtl : { false, true }) {
        ThemeData* t = dark ? AppTheme::darkTheme(rtl) : AppTheme::lightTheme(rtl);
        QCOMPARE(t->isDark, dark);
        // The field is read through the Qt property system by its name, so each row's name must
        // match a property of ThemeData.
        QCOMPARE(hex(t->property(field.toLatin1()).value<QColor>()), value);
    }
    ThemeData* t = dark ? AppTheme::darkTheme(false) : AppTheme::lightTheme(false);
    QCOMPARE(t->cardRadius, 24.0);
    QCOMPARE(t->cardElevation, 0.0);
    QCOMPARE(t->buttonRadius, 16.0);
    QCOMPARE(t->buttonPaddingHorizontal, 32.0);
    QCOMPARE(t->buttonPaddingVertical, 16.0);
    QCOMPARE(t->buttonLabel.size, 15.0);
    QCOMPARE(t->buttonLabel.weight, 700);
    QCOMPARE(t->buttonLabel.letterSpacing, 0.0);
}

void TestAppTheme::textStyles_data()
{
    QTest::addColumn<QString>("style");
    QTest::addColumn<bool>("rtl");
    QTest::addColumn<qreal>("size");
    QTest::addColumn<int>("weight");
    QTest::addColumn<qreal>("spacing");
    // Line height is expected as this factor times the size, e.g. headline left-to-right: 30 × 1.2
    // = 36.
    QTest::addColumn<qreal>("height"); // factor; 0 = natural
    QTest::addColumn<bool>("secondary");
    const auto row = [](const char* s, bool rtl, qreal size, int w, qreal sp, qreal h, bool sec) {
        // Rows are named by style and the expected font family: Cairo for right-to-left, Outfit
        // for left-to-right.
        QTest::addRow("%s %s", s, rtl ? "Cairo" : "Outfit")
            << QString::fromLatin1(s) << rtl << size << w << sp << h << sec;
    };
    row("headline", false, 30, 700, -0.5, 1.2, false);
    row("headline", true, 30, 700, 0, 1.3, false);
    row("titleLarge", false, 20, 700, -0.2, 1.25, false);
    row("titleLarge", true, 20, 700, 0, 1.35, false);
    row("titleMedium", false, 16, 600, 0, 1.25, false);
    row("titleMedium", true, 16, 600, 0, 1.35, false);
    row("bodyLarge", false, 15, 400, 0, 1.3, false);
    row("bodyLarge", true, 15, 400, 0, 1.4, false);
    row("bodyMedium", false, 13.5, 400, 0, 1.3, true);
    row("bodyMedium", true, 13.5, 400, 0, 1.4, true);
    row("bodySmall", false, 11.5, 400, 0, 1.2, true);
    row("bodySmall", true, 11.5, 400, 0, 1.35, true);
    row("label", false, 12, 800, 1.0, 0, false);
    row("label", true, 12, 800, 0, 0, false);
}

void TestAppTheme::textStyles()
{
    QFETCH(QString, style);
    QFETCH(bool, rtl);
    QFETCH(qreal, size);
    QFETCH(int, weight);
    QFETCH(qreal, spacing);
    QFETCH(qreal, height);
    QFETCH(bool, secondary);
    // A style must look the same in light and dark except for its colour.
    for (bool dark : { false, true }) {
        ThemeData* t = dark ? AppTheme::darkTheme(rtl) : AppTheme::lightTheme(rtl);
        const auto s = t->property(style.toLatin1()).value<TextStyle>();
        QCOMPARE(s.font.families().value(0), rtl ? QStringLiteral("Cairo") : QStringLiteral("Outfit"));
        QCOMPARE(s.size, size);
        QCOMPARE(s.weight, weight);
        QCOMPARE(s.font.weight(), QFont::Weight(weight));
        QCOMPARE(s.letterSpacing, spacing);
        // -0.2 is not a multiple of 1/64 (it lies between -13/64 and -12/64), so the font's stored
        // spacing may differ from the table by less than one step.
        QVERIFY(qAbs(s.font.letterSpacing() - spacing) <= 1.0 / 64); // QFont keeps 1/64 steps
        QCOMPARE(s.lineHeight, height * size);
        // The size is in pixels at 96 dpi: size 15 means 15 × 72 / 96 = 11.25 points.
        QCOMPARE(s.font.pointSizeF() * 96 / 72, size);
        // The label style has a fixed primary colour per theme (the same values primaryText
        // resolves to). Other styles take themeTextSecondary or textPrimary according to the row.
        const QColor expected = style == QLatin1String("label")
            ? (dark ? QColor::fromRgba(0xFF5B7BFF) : QColor::fromRgba(0xFF2B50EC))
            : secondary ? t->themeTextSecondary
                        : t->textPrimary;
        QCOMPARE(s.color, expected);
    }
}

void TestAppTheme::scopeDecidesTheColours()
{
    // A three-level chain; the colour helpers on leaf must find the nearest scope above it.
    QQuickItem root, mid, leaf;
    mid.setParentItem(&root);
    leaf.setParentItem(&mid);
    // No scope: light.
    QVERIFY(!AppColors::isDark(&leaf));
    QCOMPARE(AppLocalizations::of(&leaf), nullptr);
    auto* rootTheme = qobject_cast<AppThemeAttached*>(qmlAttachedPropertiesObject<AppTheme>(&root, true));
    // The leaf's attached object is made before any theme is set, so the test checks that it
    // learns about a theme set later on root.
    auto* leafTheme = qobject_cast<AppThemeAttached*>(qmlAttachedPropertiesObject<AppTheme>(&leaf, true));
    rootTheme->setTheme(AppTheme::darkTheme(false));
    QVERIFY(AppColors::isDark(&leaf));
    QCOMPARE(leafTheme->theme(), AppTheme::darkTheme(false));
    QCOMPARE(hex(AppColors::subtleBorderOf(&leaf)), QStringLiteral("24FFFFFF"));
    QCOMPARE(hex(AppColors::inkOf(&leaf)), QStringLiteral("FFEAE3D5"));
    QCOMPARE(hex(AppColors::textSecondaryOf(&leaf)), QStringLiteral("FFA8B0C2"));
    QCOMPARE(hex(AppColors::surfaceOf(&leaf)), QStringLiteral("FF1E232E"));
    // A theme switch reaches the items below.
    rootTheme->setTheme(AppTheme::lightTheme(true));
    QCOMPARE(leafTheme->theme(), AppTheme::lightTheme(true));
    QCOMPARE(hex(AppColors::subtleBorderOf(&leaf)), QStringLiteral("14000000"));
    QCOMPARE(hex(AppColors::subtleFillOf(&leaf)), QStringLiteral("0A000000"));
    // A nested scope wins for its subtree; moving an item picks up its new scope.
    auto* midTheme = qobject_cast<AppThemeAttached*>(qmlAttachedPropertiesObject<AppTheme>(&mid, true));
    // mid gets its own scope, which must override root's for leaf.
    midTheme->setTheme(AppTheme::darkTheme(true));
    QCOMPARE(leafTheme->theme(), AppTheme::darkTheme(true));
    // Moving leaf from under mid to root must switch it back to root's light right-to-left theme.
    leaf.setParentItem(&root);
    QCOMPARE(leafTheme->theme(), AppTheme::lightTheme(true));
    // Localisation scope.
    auto* loc = qobject_cast<LocalizationAttached*>(qmlAttachedPropertiesObject<Localization>(&root, true));
    // The localisation scope is separate from the theme scope but is looked up the same way,
    // through the parent chain.
    loc->setLocalizations(AppLocalizations::lookupAppLocalizations(QStringLiteral("ar")));
    QCOMPARE(AppLocalizations::of(&leaf)->localeName(), QStringLiteral("ar"));
    leaf.setParentItem(nullptr);
}

void TestAppTheme::glassContainerClamps_data()
{
    // Inputs are radius, width, colour and dark; the last three columns are the expected effective
    // values.
    QTest::addColumn<qreal>("radius");
    QTest::addColumn<qreal>("width");
    QTest::addColumn<QColor>("color");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<qreal>("radiusOut");
    QTest::addColumn<qreal>("widthOut");
    QTest::addColumn<QString>("colorOut");
    // The rows show the rules: radius 32 comes out as 26 and 4 as 12; widths 1.0 and 1.59 become
    // 1.8 while 1.6 and above stay; an invalid colour or white becomes the ink colour (1A1917
    // light, EAE3D5 dark); other colours are kept.
    QTest::newRow("32, 1.0") << 32.0 << 1.0 << QColor() << false << 26.0 << 1.8 << "FF1A1917";
    QTest::newRow("small radius") << 4.0 << 2.5 << QColor(Qt::red) << false << 12.0 << 2.5 << "FFFF0000";
    QTest::newRow("in range") << 20.0 << 1.6 << QColor() << true << 20.0 << 1.6 << "FFEAE3D5";
    QTest::newRow("white is ink, light") << 20.0 << 2.0 << QColor(Qt::white) << false << 20.0 << 2.0 << "FF1A1917";
    QTest::newRow("white is ink, dark") << 20.0 << 2.0 << QColor(Qt::white) << true << 20.0 << 2.0 << "FFEAE3D5";
    QTest::newRow("just below 1.6") << 26.0 << 1.59 << QColor(Qt::blue) << true << 26.0 << 1.8 << "FF0000FF";
}

void TestAppTheme::glassContainerClamps()
{
    QFETCH(qreal, radius);
    QFETCH(qreal, width);
    QFETCH(QColor, color);
    QFETCH(bool, dark);
    QFETCH(qreal, radiusOut);
    QFETCH(qreal, widthOut);
    QFETCH(QString, colorOut);
    ComicSketchCardPainter p;
    p.setBorderRadius(radius);
    p.setBorderWidth(width);
    p.setBorderColor(color);
    p.setDark(dark);
    QCOMPARE(p.effectiveRadius(), radiusOut);
    QCOMPARE(p.effectiveBorderWidth(), widthOut);
    QCOMPARE(hex(p.effectiveBorderColor()), colorOut);
    // Fill and shadow depend on the dark flag alone, not on the other inputs.
    QCOMPARE(hex(p.fillColor()), dark ? QStringLiteral("FF1C2029") : QStringLiteral("FFFFFDF8"));
    QCOMPARE(hex(p.shadowColor()), dark ? QStringLiteral("BF000000") : QStringLiteral("E01A1917"));
}

void TestAppTheme::glassShadowIsOffset()
{
    // A 100 x 60 card painted on white: the shadow shows 3.5 right and 4 below it.
    QImage img(120, 80, QImage::Format_ARGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    // The 5-pixel shift places the card's rectangle at x 5 to 105 and y 5 to 65 inside the 120 ×
    // 80 image.
    p.translate(5, 5);
    ComicSketchCardPainter::paintCard(&p, 100, 60, 20, Qt::white, Qt::red, 2, Qt::black);
    p.end();
    // qGray weighs red as 11/32, so the pure red outline has a grey level of 87 and does not count
    // as dark; only the black shadow does.
    const auto dark = [&](int x, int y) { return qGray(img.pixel(x, y)) < 60; };
    // Middle row: the card ends at 105 (outline up to 106), the shadow at 108.5.
    QVERIFY(qRed(img.pixel(105, 35)) > 200 && dark(106, 35) && dark(107, 35));
    QVERIFY(!dark(109, 35));
    // Middle column: the card ends at 65 (outline up to 66), the shadow at 69.
    QVERIFY(qRed(img.pixel(55, 65)) > 200 && dark(55, 66) && dark(55, 68));
    QVERIFY(!dark(55, 69));
    // Nothing above or to the left.
    QVERIFY(!dark(55, 3) && !dark(3, 35));
}

void TestAppTheme::deviceAvatar_data()
{
    // The accent follows the name alone; the icon, the badge and the badge colour follow the type
    // string.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("accent");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<QString>("badge");
    QTest::addColumn<QString>("badgeColor");
    // "Windows" and "darwin" map like "windows", so the type is matched without regard to case and
    // by substring. Empty "" and "box" share an accent. "iPhone" gets the generic badge while
    // "ios" gets the apple one.
    QTest::newRow("A, windows") << "A"
                                << "windows"
                                << "FFAF52DE"
                                << "laptop_windows"
                                << "window"
                                << "FF0078D4";
    QTest::newRow("empty name") << ""
                                << "Windows"
                                << "FF007AFF"
                                << "laptop_windows"
                                << "window"
                                << "FF0078D4";
    QTest::newRow("darwin contains win") << "B"
                                         << "darwin"
                                         << "FFFF9500"
                                         << "laptop_windows"
                                         << "window"
                                         << "FF0078D4";
    QTest::newRow("macos") << "AB"
                           << "macOS"
                           << "FF00C7BE"
                           << "laptop_mac"
                           << "apple"
                           << "FF1F1F24";
    QTest::newRow("linux") << "box"
                           << "linux"
                           << "FF007AFF"
                           << "desktop"
                           << "terminal"
                           << "FFE95420";
    QTest::newRow("ios") << "P"
                         << "ios"
                         << "FFFF9500"
                         << "phone_iphone"
                         << "apple"
                         << "FF1F1F24";
    QTest::newRow("iphone") << "P"
                            << "iPhone"
                            << "FFFF9500"
                            << "phone_iphone"
                            << "devices"
                            << "FF6B7280";
    QTest::newRow("ipad") << "Q"
                          << "ipad"
                          << "FFFF2D55"
                          << "tablet"
                          << "devices"
                          << "FF6B7280";
    QTest::newRow("android") << "Droid"
                             << "android"
                             << "FF34C759"
                             << "smartphone"
                             << "android"
                             << "FF3DDC84";
    QTest::newRow("apple watch") << "W"
                                 << "apple"
                                 << "FFFF9500"
                                 << "smartphone"
                                 << "apple"
                                 << "FF1F1F24";
    QTest::newRow("unknown") << "é"
                             << "unknown"
                             << "FFAF52DE"
                             << "smartphone"
                             << "devices"
                             << "FF6B7280";
}

void TestAppTheme::deviceAvatar()
{
    QFETCH(QString, name);
    QFETCH(QString, type);
    QFETCH(QString, accent);
    QFETCH(QString, icon);
    QFETCH(QString, badge);
    QFETCH(QString, badgeColor);
    // The colours are compared as hex so a mismatch prints readable ARGB values.
    QCOMPARE(hex(DeviceAvatarStyle::accentColor(name)), accent);
    QCOMPARE(DeviceAvatarStyle::deviceIcon(type), icon);
    QCOMPARE(DeviceAvatarStyle::badgeIcon(type), badge);
    QCOMPARE(hex(DeviceAvatarStyle::badgeColor(type)), badgeColor);
}

void TestAppTheme::bounceCurve()
{
    QCOMPARE(BounceCurve::kForwardMs, 95);
    QCOMPARE(BounceCurve::kReverseMs, 140);
    // The second argument picks the direction: true is the press (forward), false is the spring
    // back.
    QCOMPARE(BounceCurve::value(0, true), 0.0);
    QCOMPARE(BounceCurve::value(1, false), 1.0);
    // Ease-out quadratic: 1 - (1 - 0.5)² = 0.75.
    QCOMPARE(BounceCurve::value(0.5, true), 0.75); // ease-out quadratic
    // Springing back overshoots a little past the pressed state, then settles.
    qreal peak = 0;
    // 99 interior points of the spring-back curve are sampled for their highest value.
    for (int i = 1; i < 100; ++i)
        peak = qMax(peak, BounceCurve::value(i / 100.0, false));
    QVERIFY(peak > 1.02 && peak < 1.15);
    QVERIFY(BounceCurve::value(0.1, false) < 0.5);
    // Progress 1 means fully pressed, so the scale is the given pressed factor; progress 0 leaves
    // the scale at 1.
    QCOMPARE(BounceCurve::scaleFor(1, 0.97), 0.97);
    QCOMPARE(BounceCurve::scaleFor(0, 0.98), 1.0);
    QCOMPARE(BounceCurve::kShiftX * 1, 2.5);
    QCOMPARE(BounceCurve::kShiftY * 1, 3.0);
}

void TestAppTheme::radarRings()
{
    // t = 0: ring 1 at phase 0 (radius 36, opaque), ring 2 at 0.33, ring 3 at 0.66.
    auto r1 = SketchRadarPainter::ring(1, 0, 100);
    QCOMPARE(r1.radius, 36.0);
    QCOMPARE(r1.opacity, 1.0);
    auto r2 = SketchRadarPainter::ring(2, 0, 100);
    QVERIFY(qAbs(r2.radius - ((1 - std::pow(0.67, 3)) * 60 + 36)) < 1e-9);
    QVERIFY(qAbs(r2.opacity - 0.67) < 1e-9);
    // At t 0.5 the third ring's phase 0.66 + 0.5 = 1.16 wraps to 0.16, so opacity 1 - 0.16 = 0.84.
    auto r3 = SketchRadarPainter::ring(3, 0.5, 100); // phase 0.16
    QVERIFY(qAbs(r3.opacity - 0.84) < 1e-9);
    // The sketched circle has 37 points and wobbles within 2.7 of its radius.
    const QPainterPath path = SketchRadarPainter::sketchedCircle(QPointF(100, 100), 50, 2);
    QCOMPARE(path.elementCount(), 37); // the 37th point closes the ring
    for (int i = 0; i < 37; ++i) {
        const auto e = path.elementAt(i);
        // Each point may lie at most 2.7 from radius 50; 1e-9 absorbs rounding.
        QVERIFY(qAbs(QLineF(QPointF(100, 100), QPointF(e.x, e.y)).length() - 50) <= 2.7 + 1e-9);
    }
}

// QML reads the shared themes and text tables through invokables; dropping
// what they returned must not let the collector delete a static.
void TestAppTheme::sharedThemesAndTextsOutliveTheCollector()
{
    QQmlEngine engine;
    QQmlComponent component(&engine);
    // Eight reads: each of the four themes and four localisations is returned to QML once.
    component.setData(
        "import QtQuick\nimport Flurbeam.Ui\nItem {\n"
        "  property var seen: [AppTheme.darkTheme(true).background, AppTheme.darkTheme(false).background,\n"
        "    AppTheme.lightTheme(true).background, AppTheme.lightTheme(false).background,\n"
        "    Localization.lookup('ar').localeName, Localization.lookup('fr').localeName,\n"
        "    Localization.lookup('es').localeName, Localization.lookup('en').localeName]\n}\n",
        QUrl(QStringLiteral("qrc:/collector.qml")));
    std::unique_ptr<QObject> item(component.create());
    QVERIFY2(item, qPrintable(component.errorString()));
    QCOMPARE(item->property("seen").toList().size(), 8);
    // The item goes first, so nothing in QML still refers to the returned objects when the
    // collector runs.
    item.reset();
    engine.collectGarbage();
    // Deletions the collector scheduled run only as posted DeferredDelete events, so they are
    // forced here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (bool rtl : { false, true }) {
        QCOMPARE(QQmlEngine::objectOwnership(AppTheme::darkTheme(rtl)), QQmlEngine::CppOwnership);
        QCOMPARE(QQmlEngine::objectOwnership(AppTheme::lightTheme(rtl)), QQmlEngine::CppOwnership);
    }
    // Dereferences a theme after collection, which would reach freed memory if QML had deleted it.
    QCOMPARE(AppTheme::darkTheme(true)->isRTL, true);
    for (const char* code : { "ar", "en", "es", "fr" })
        QCOMPARE(QQmlEngine::objectOwnership(AppLocalizations::lookupAppLocalizations(QLatin1String(code))),
            QQmlEngine::CppOwnership);
}

namespace {

// Cells whose look follows their own scope (the theme or the language): one
// turns its layer off, one swaps its layer's effect (the old effect item, a
// sibling of the cell, is deleted at once, a new one made), and a row of
// items is made anew. All of it happens while the switch walks the items.
constexpr char kChurn[] = R"(
import QtQuick
import Flurbeam.Ui
Item {
    id: root
    property string kind
    property bool flipped: false
    AppTheme.theme: flipped ? AppTheme.darkTheme(false) : AppTheme.lightTheme(false)
    Localization.localizations: Localization.lookup(flipped ? "ar" : "en")
    Component { id: small; Item {} }
    Component { id: large; Rectangle { color: "red"; border.width: 2 } }
    Repeater {
        model: 16
        Item {
            id: cell
            readonly property bool on: root.kind === "theme" ? cell.AppTheme.theme.isDark
                : cell.Localization.localizations.localeName === "ar"
            width: 10; height: 10
            layer.enabled: index % 2 ? !on : true
            layer.effect: index % 2 ? small : (on ? small : large)
            Item { objectName: "leaf"; readonly property var look: parent.AppTheme.theme }
        }
    }
    Column {
        id: rows
        readonly property bool on: root.kind === "theme" ? rows.AppTheme.theme.isDark
            : rows.Localization.localizations.localeName === "ar"
        Repeater {
            model: rows.on ? 7 : 3
            Item { objectName: "row"; width: 4; height: 4; readonly property var look: AppTheme.theme }
        }
    }
}
)";

// Every item below item, by child items (a repeater's rows have no QObject parent).
void itemsBelow(QQuickItem* item, QList<QQuickItem*>& out)
{
    // Depth first, each parent before its children.
    for (QQuickItem* child : item->childItems()) {
        out.append(child);
        itemsBelow(child, out);
    }
}

int named(QQuickItem* root, const QString& name)
{
    QList<QQuickItem*> all;
    itemsBelow(root, all);
    // Counts items by objectName anywhere below root, root itself excluded.
    return int(std::count_if(all.cbegin(), all.cend(), [&name](QQuickItem* i) { return i->objectName() == name; }));
}

// False when a scope below root missed the switch.
bool allFollow(QQuickItem* root, ThemeData* theme, const QString& language)
{
    QList<QQuickItem*> all;
    itemsBelow(root, all);
    for (QQuickItem* o : all) {
        // create is false, so only items that already have a scope are checked and none is made by
        // the check itself.
        if (auto* t = qobject_cast<AppThemeAttached*>(qmlAttachedPropertiesObject<AppTheme>(o, false));
            t && t->theme() != theme)
            return false;
        if (auto* l = qobject_cast<LocalizationAttached*>(qmlAttachedPropertiesObject<Localization>(o, false));
            l && (!l->localizations() || l->localizations()->localeName() != language))
            return false;
    }
    return true;
}

} // namespace

void TestAppTheme::switchSurvivesItemsItsBindingsDeleteAndMake_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("theme") << QStringLiteral("theme");
    QTest::newRow("language") << QStringLiteral("language");
}

void TestAppTheme::switchSurvivesItemsItsBindingsDeleteAndMake()
{
    QFETCH(QString, kind);
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(kChurn, QUrl(QStringLiteral("qrc:/churn.qml")));
    // kind decides whether the cells and rows react to the theme or to the language; both scopes
    // flip at once either way.
    std::unique_ptr<QQuickItem> root(
        qobject_cast<QQuickItem*>(component.createWithInitialProperties({ { QStringLiteral("kind"), kind } })));
    QVERIFY2(root, qPrintable(component.errorString()));
    // Before any switch: light theme and "en", so the rows repeater holds 3 items.
    QCOMPARE(named(root.get(), QStringLiteral("row")), 3);
    for (int i = 0; i < 6; ++i) {
        // Six switches alternate, starting with flipped true, so each direction runs three times.
        const bool flipped = i % 2 == 0;
        root->setProperty("flipped", flipped);
        QVERIFY(allFollow(root.get(), flipped ? AppTheme::darkTheme(false) : AppTheme::lightTheme(false),
            flipped ? QStringLiteral("ar") : QStringLiteral("en")));
        // Dark or "ar" gives 7 rows, light or "en" 3; the 16 leaves must survive their cells'
        // layers being turned off or swapped.
        QCOMPARE(named(root.get(), QStringLiteral("row")), flipped ? 7 : 3);
        QCOMPARE(named(root.get(), QStringLiteral("leaf")), 16);
        // What the bindings let go of goes now, not in the middle of the next switch.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

void TestAppTheme::switchEndsWhenItsScopeGoesWithTheItems_data()
{
    QTest::addColumn<QString>("kind");
    // ownListener puts the deleting listener on the root scope, which is walking the switch;
    // otherwise each cell's scope carries it.
    QTest::addColumn<bool>("ownListener");
    for (const QString& kind : { QStringLiteral("theme"), QStringLiteral("language") }) {
        QTest::addRow("%s, a cell's listener", qPrintable(kind)) << kind << false;
        QTest::addRow("%s, the scope's own listener", qPrintable(kind)) << kind << true;
    }
}

// A listener deletes the whole tree, the scope that walks it included: the
// switch stops there.
void TestAppTheme::switchEndsWhenItsScopeGoesWithTheItems()
{
    QFETCH(QString, kind);
    QFETCH(bool, ownListener);
    // A QPointer, so the test can see root deleted without keeping a dangling pointer.
    QPointer<QQuickItem> root = new QQuickItem;
    QList<QQuickItem*> cells;
    // Eight cells with one child each, all under root, so deleting root deletes every item and its
    // scope.
    for (int i = 0; i < 8; ++i) {
        cells.append(new QQuickItem(root));
        new QQuickItem(cells.last());
    }
    // The connection context; it outlives the tree, so the listeners stay connected until their
    // senders go.
    QObject guard;
    // Once: the cells hear their scope change again while the tree goes.
    bool deleted = false;
    const auto deleteAll = [&deleted, &root] {
        // std::exchange returns the old value, so only the first signal deletes and later ones do
        // nothing.
        if (!std::exchange(deleted, true))
            delete root.data();
    };
    const QList<QQuickItem*> listening = ownListener ? QList<QQuickItem*> { root } : cells;
    if (kind == QStringLiteral("theme")) {
        // Each cell gets a scope even when only root listens, so the switch has scopes to walk.
        for (QQuickItem* cell : cells)
            qmlAttachedPropertiesObject<AppTheme>(cell, true);
        for (QQuickItem* item : listening)
            connect(qobject_cast<AppThemeAttached*>(qmlAttachedPropertiesObject<AppTheme>(item, true)),
                &AppThemeAttached::themeChanged, &guard, deleteAll);
        // Setting root's scope starts the walk. In the ownListener rows, root's own signal deletes
        // the scope that is emitting it.
        qobject_cast<AppThemeAttached*>(qmlAttachedPropertiesObject<AppTheme>(root, true))
            ->setTheme(AppTheme::darkTheme(false));
    } else {
        for (QQuickItem* cell : cells)
            qmlAttachedPropertiesObject<Localization>(cell, true);
        for (QQuickItem* item : listening)
            connect(qobject_cast<LocalizationAttached*>(qmlAttachedPropertiesObject<Localization>(item, true)),
                &LocalizationAttached::localizationsChanged, &guard, deleteAll);
        qobject_cast<LocalizationAttached*>(qmlAttachedPropertiesObject<Localization>(root, true))
            ->setLocalizations(AppLocalizations::lookupAppLocalizations(QStringLiteral("ar")));
    }
    // The listener ran, and the tree with its scopes is gone; reaching here without a crash means
    // the walk stopped.
    QVERIFY(deleted);
    QVERIFY(root.isNull());
}

QTEST_MAIN(TestAppTheme)
#include "test_app_theme.moc"
