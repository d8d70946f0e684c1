/*
 * Checks AppPalette, which turns a QPalette into 39 named colour keys: 20 of them match roles of
 * the system palette, and the rest are derived, some by blending two colours with mixColors. Each
 * entries row loads either a fixed light palette or AppPalette::darkPalette() through setPalette,
 * then reads the key back with value(key). A new AppPalette fills itself from the application
 * palette, so initTestCase must install the light palette before any case builds one. Other cases
 * cover the dark palette's colour groups, the blend's truncation, and the colorGroup and theme
 * properties.
 */
#include "AppPalette.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <QtTest>

namespace {

// A light system palette with a distinct value for every role the entries read.
QPalette lightPalette()
{
    // Every role is set for all colour groups at once, so any group reads the same colour;
    // colorGroupAndTheme relies on this when it switches group and expects no change. The values
    // are kept distinct (BrightText 255,255,254, ButtonText 1,1,1), so a key that reads the wrong
    // role shows up as a mismatch.
    QPalette p;
    const QList<QPair<QPalette::ColorRole, QColor>> roles = {
        {QPalette::WindowText, QColor(0, 0, 0)},       {QPalette::Button, QColor(240, 240, 240)},
        {QPalette::Light, QColor(255, 255, 255)},      {QPalette::Midlight, QColor(227, 227, 227)},
        {QPalette::Dark, QColor(160, 160, 160)},       {QPalette::Mid, QColor(184, 184, 184)},
        {QPalette::Text, QColor(0, 0, 0)},             {QPalette::BrightText, QColor(255, 255, 254)},
        {QPalette::ButtonText, QColor(1, 1, 1)},       {QPalette::Base, QColor(255, 255, 255)},
        {QPalette::Window, QColor(239, 239, 239)},     {QPalette::Shadow, QColor(105, 105, 105)},
        {QPalette::Highlight, QColor(48, 140, 198)},   {QPalette::HighlightedText, QColor(250, 250, 250)},
        {QPalette::Link, QColor(0, 0, 255)},           {QPalette::LinkVisited, QColor(255, 0, 255)},
        {QPalette::AlternateBase, QColor(247, 247, 247)}, {QPalette::ToolTipBase, QColor(255, 255, 220)},
        {QPalette::ToolTipText, QColor(2, 2, 2)},      {QPalette::PlaceholderText, QColor(128, 128, 128)},
    };
    for (const auto &[role, colour] : roles)
        p.setColor(QPalette::All, role, colour);
    return p;
}

// Shorthand for an opaque grey with all three channels at v; for example, grey(45) is QColor(45,
// 45, 45).
QColor grey(int v) { return QColor(v, v, v); }

} // namespace

class TestAppPalette : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The dark palette starts from the application palette.
        QGuiApplication::setPalette(lightPalette());
    }

    void entries_data()
    {
        // The dark column chooses which palette the row loads, so one test body serves both
        // themes.
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QColor>("expected");

        const QColor blue(42, 130, 218);
        // Each tuple holds a key, its light value and its dark value. Some derived values agree
        // with the mixColors rows below: dark listRowSelected (32, 85, 137) is what
        // mixColors(blue, grey(18), 0.6) returns, and dark label 160 and hover 76 match the 160.2
        // and 76.5 truncation rows.
        const QList<std::tuple<const char *, QColor, QColor>> rows = {
            // key, light, dark
            {"windowText", grey(0), Qt::white},
            {"button", grey(240), grey(45)},
            {"light", grey(255), grey(255)},
            {"midlight", grey(227), grey(227)},
            {"dark", grey(160), grey(160)},
            {"mid", grey(184), grey(184)},
            {"text", grey(0), Qt::white},
            {"brightText", QColor(255, 255, 254), QColor(255, 0, 0)},
            {"buttonText", grey(1), Qt::white},
            {"base", grey(255), grey(18)},
            {"window", grey(239), grey(45)},
            {"shadow", grey(105), grey(105)},
            {"highlight", QColor(48, 140, 198), blue},
            {"highlightedText", grey(250), Qt::black},
            {"link", QColor(0, 0, 255), blue},
            {"linkVisited", QColor(255, 0, 255), QColor(255, 0, 255)},
            {"alternateBase", grey(247), grey(45)},
            {"toolTipBase", grey(239), grey(45)}, // the window colour
            {"toolTipText", grey(0), Qt::white},  // the window text colour
            {"placeholderText", grey(128), grey(128)},
            {"label", grey(102), grey(160)},
            {"separator", grey(184), grey(184)},
            {"accent", QColor(48, 140, 198), blue},
            {"muted", grey(119), grey(150)},
            {"subtle", grey(95), grey(171)},
            {"faint", grey(143), grey(129)},
            {"disabled", grey(167), grey(108)},
            {"hover", grey(203), grey(76)},
            {"error", QColor(0xff, 0x6b, 0x6b), QColor(0xff, 0x6b, 0x6b)},
            {"success", QColor(0x51, 0xcf, 0x66), QColor(0x51, 0xcf, 0x66)},
            {"warning", QColor(0xf5, 0xa6, 0x23), QColor(0xf5, 0xa6, 0x23)},
            {"listRowEven", grey(255), grey(18)},
            {"listRowOdd", grey(247), grey(45)},
            {"listRowSelected", QColor(130, 186, 220), QColor(32, 85, 137)},
            {"panelBackground", grey(160), grey(160)},
            {"toolbar", grey(239), grey(45)},
            {"inputBackground", grey(255), grey(18)},
            {"inputBorder", grey(255), grey(255)},
            {"inputBorderFocus", QColor(48, 140, 198), blue},
        };
        // Guards the table against losing or gaining a key without notice; the count must agree
        // with keys().size() in keySet.
        QCOMPARE(rows.size(), 39);
        // Each key yields two rows, named "light <key>" and "dark <key>", which makes 78 rows in
        // total.
        for (const auto &[key, light, dark] : rows) {
            QTest::addRow("light %s", key) << false << QString::fromLatin1(key) << light;
            QTest::addRow("dark %s", key) << true << QString::fromLatin1(key) << dark;
        }
    }

    void entries()
    {
        QFETCH(bool, dark);
        QFETCH(QString, key);
        QFETCH(QColor, expected);
        AppPalette palette;
        // The dark case uses darkPalette(), which is built from the application palette set in
        // initTestCase; the light case passes that same light palette directly.
        palette.setPalette(dark ? AppPalette::darkPalette() : lightPalette());
        const QVariant value = palette.value(key);
        // The type is checked first, so a key that returns a non-colour variant fails here instead
        // of being compared as an invalid QColor.
        QCOMPARE(value.userType(), QMetaType::QColor);
        QCOMPARE(value.value<QColor>(), expected);
    }

    void keySet()
    {
        AppPalette palette;
        QCOMPARE(palette.keys().size(), 39);
        // Keys match exactly: "windowtext" differs from the real "windowText" only in case and is
        // rejected, and so is a name that is not in the list.
        QVERIFY(!palette.contains(QStringLiteral("windowtext")));
        QVERIFY(!palette.contains(QStringLiteral("accentColour")));
        // There is one roleTable entry for each role that lightPalette sets, 20 in all.
        QCOMPARE(AppPalette::roleTable().size(), 20);
        // Filled from the application palette at construction.
        QCOMPARE(palette.value(QStringLiteral("window")).value<QColor>(), grey(239));
    }

    void darkPaletteDisabledGroup()
    {
        const QPalette dark = AppPalette::darkPalette();
        // In the disabled group the text-like roles are dimmed to grey 127. The active and
        // inactive groups keep the ordinary dark values: white text and a window of 45.
        QCOMPARE(dark.color(QPalette::Disabled, QPalette::Text), grey(127));
        QCOMPARE(dark.color(QPalette::Disabled, QPalette::ButtonText), grey(127));
        QCOMPARE(dark.color(QPalette::Disabled, QPalette::HighlightedText), grey(127));
        QCOMPARE(dark.color(QPalette::Active, QPalette::Text), QColor(Qt::white));
        QCOMPARE(dark.color(QPalette::Inactive, QPalette::Window), grey(45));
    }

    void mixColors_data()
    {
        QTest::addColumn<QColor>("a");
        QTest::addColumn<QColor>("b");
        QTest::addColumn<double>("weight");
        QTest::addColumn<QColor>("expected");
        // Each channel is a*weight + b*(1-weight), truncated toward zero: 255*0.6 + 18*0.4 = 160.2
        // gives 160, and 255*0.15 + 45*0.85 = 76.5 gives 76.
        QTest::addRow("truncates 160.2") << QColor(255, 255, 255) << grey(18) << 0.6 << grey(160);
        QTest::addRow("truncates 76.5") << QColor(255, 255, 255) << grey(45) << 0.15 << grey(76);
        // The blue channel, 218*0.6 + 18*0.4, is exactly 138 in real arithmetic but comes out just
        // below it in floating point, so truncation yields 137 where rounding would give 138.
        QTest::addRow("just under 138 stays 137") << QColor(42, 130, 218) << grey(18) << 0.6 << QColor(32, 85, 137);
        QTest::addRow("weight 1 is a") << QColor(10, 20, 30) << QColor(200, 100, 0) << 1.0 << QColor(10, 20, 30);
        QTest::addRow("weight 0 is b") << QColor(10, 20, 30) << QColor(200, 100, 0) << 0.0 << QColor(200, 100, 0);
        // Alpha plays no part: 255*0.5 = 127.5 truncates to 127 in red and blue, and the result is
        // opaque although both inputs are nearly or fully transparent.
        QTest::addRow("alpha ignored, result opaque") << QColor(255, 0, 0, 10) << QColor(0, 0, 255, 0) << 0.5
                                                      << QColor(127, 0, 127, 255);
    }

    void mixColors()
    {
        QFETCH(QColor, a);
        QFETCH(QColor, b);
        QFETCH(double, weight);
        QFETCH(QColor, expected);
        QCOMPARE(AppPalette::mixColors(a, b, weight), expected);
    }

    void colorGroupAndTheme()
    {
        AppPalette palette;
        QSignalSpy spy(&palette, &AppPalette::colorGroupChanged);
        QSignalSpy themeSpy(&palette, &AppPalette::themeChanged);
        const QVariant before = palette.value(QStringLiteral("window"));

        // Setting the group that is already current (0) emits nothing. The change to 1 goes
        // through the property system, so setProperty returning true shows that colorGroup is a
        // writable property.
        palette.setColorGroup(0);
        QCOMPARE(spy.count(), 0);
        QVERIFY(palette.setProperty("colorGroup", 1));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toInt(), 1);
        // Writing the same value again emits no further signal.
        palette.setColorGroup(1);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(palette.colorGroup(), 1);
        // The window colour is unchanged because the light palette gives every group the same
        // colours.
        QCOMPARE(palette.value(QStringLiteral("window")), before);

        // Neither the setter nor a property write changes the theme: it stays "system" and
        // themeChanged never fires.
        palette.setTheme(QStringLiteral("dark"));
        palette.setProperty("theme", QStringLiteral("light"));
        QCOMPARE(palette.theme(), QStringLiteral("system"));
        QCOMPARE(palette.property("theme").toString(), QStringLiteral("system"));
        QCOMPARE(themeSpy.count(), 0);
    }
};

QTEST_MAIN(TestAppPalette)
#include "tst_apppalette.moc"
