/*
 * Publishes a palette's colours to QML as named entries of a property map. The constructor fills
 * the entries from the default application palette, and setPalette swaps the palette and fills
 * them again. writeEntries copies each role listed by roleTable, then adds derived keys, many of
 * them blends of text with base or window made by mixColors, and last points the tooltip keys at
 * the window colours. darkPalette only builds a palette; the map shows it once it is passed to
 * setPalette.
 */
#include "AppPalette.h"

#include <QGuiApplication>

namespace {

// Reads from whichever colour group the given palette has set as current, not from a group named
// here.
QColor current(const QPalette &palette, QPalette::ColorRole role)
{
    return palette.color(QPalette::Current, role);
}

} // namespace

// Uses the QQmlPropertyMap constructor meant for subclasses, so the map's meta-object carries the
// properties and signals this class declares.
AppPalette::AppPalette(QObject *parent)
    : QQmlPropertyMap(this, parent)
    , m_palette(QPalette())
{
    // Filling the map here means QML bindings find every key from the first read.
    writeEntries();
}

AppPalette::~AppPalette() = default;

QString AppPalette::theme() const
{
    // Built once and shared by every call.
    static const QString system = QStringLiteral("system");
    return system;
}

void AppPalette::setTheme(const QString &themeName)
{
    Q_UNUSED(themeName);
}

void AppPalette::setColorGroup(int colorGroup)
{
    // Emits only on a real change, so QML writing the same value back starts no binding loop.
    if (colorGroup == m_colorGroup)
        return;
    m_colorGroup = colorGroup;
    emit colorGroupChanged(colorGroup);
}

void AppPalette::setPalette(const QPalette &palette)
{
    m_palette = palette;
    writeEntries();
}

const QList<QPair<QString, QPalette::ColorRole>> &AppPalette::roleTable()
{
    // Built on first call and kept for the program's life. Its order is the order in which
    // writeEntries inserts the role keys.
    static const QList<QPair<QString, QPalette::ColorRole>> table = {
        {QStringLiteral("windowText"), QPalette::WindowText},
        {QStringLiteral("button"), QPalette::Button},
        {QStringLiteral("light"), QPalette::Light},
        {QStringLiteral("midlight"), QPalette::Midlight},
        {QStringLiteral("dark"), QPalette::Dark},
        {QStringLiteral("mid"), QPalette::Mid},
        {QStringLiteral("text"), QPalette::Text},
        {QStringLiteral("brightText"), QPalette::BrightText},
        {QStringLiteral("buttonText"), QPalette::ButtonText},
        {QStringLiteral("base"), QPalette::Base},
        {QStringLiteral("window"), QPalette::Window},
        {QStringLiteral("shadow"), QPalette::Shadow},
        {QStringLiteral("highlight"), QPalette::Highlight},
        {QStringLiteral("highlightedText"), QPalette::HighlightedText},
        {QStringLiteral("link"), QPalette::Link},
        {QStringLiteral("linkVisited"), QPalette::LinkVisited},
        {QStringLiteral("alternateBase"), QPalette::AlternateBase},
        {QStringLiteral("toolTipBase"), QPalette::ToolTipBase},
        {QStringLiteral("toolTipText"), QPalette::ToolTipText},
        {QStringLiteral("placeholderText"), QPalette::PlaceholderText},
    };
    return table;
}

QColor AppPalette::mixColors(const QColor &a, const QColor &b, double weight)
{
    const auto channel = [weight](int x, int y) {
        // Truncates rather than rounds: 255 mixed with 18 at weight 0.6 gives 153 + 7.2 = 160.2,
        // stored as 160. The clamp keeps weights outside 0 to 1 from leaving the 0 to 255 range.
        return std::clamp(int(x * weight + y * (1.0 - weight)), 0, 255);
    };
    return QColor(channel(a.red(), b.red()), channel(a.green(), b.green()), channel(a.blue(), b.blue()));
}

QPalette AppPalette::darkPalette()
{
    QPalette palette;
    const QColor window(45, 45, 45);
    const QColor disabled(127, 127, 127);
    // setColor without a group sets every colour group, so each Disabled line must stay after the
    // role it refines or this kind of call would overwrite it.
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, Qt::white);
    palette.setColor(QPalette::Base, QColor(18, 18, 18));
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::ToolTipBase, window);
    palette.setColor(QPalette::ToolTipText, Qt::white);
    palette.setColor(QPalette::Text, Qt::white);
    palette.setColor(QPalette::Disabled, QPalette::Text, disabled);
    palette.setColor(QPalette::Button, window);
    palette.setColor(QPalette::ButtonText, Qt::white);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, disabled);
    palette.setColor(QPalette::BrightText, Qt::red);
    palette.setColor(QPalette::Link, QColor(42, 130, 218));
    palette.setColor(QPalette::Highlight, QColor(42, 130, 218));
    palette.setColor(QPalette::HighlightedText, Qt::black);
    palette.setColor(QPalette::Disabled, QPalette::HighlightedText, disabled);
    return palette;
}

void AppPalette::writeEntries()
{
    const QPalette &p = m_palette;
    // The role keys go in first because later lines read some of them back with value().
    for (const auto &[name, role] : roleTable())
        insert(name, current(p, role));

    const QColor text = current(p, QPalette::Text);
    const QColor base = current(p, QPalette::Base);
    const QColor window = current(p, QPalette::Window);
    const QColor highlight = current(p, QPalette::Highlight);
    // With the dark palette (white text, window 45), muted is 255·0.5 + 45·0.5 = 150 per channel,
    // and hover at 0.15 is 38.25 + 38.25 = 76.
    insert(QStringLiteral("label"), mixColors(text, base, 0.6));
    insert(QStringLiteral("separator"), current(p, QPalette::Mid));
    insert(QStringLiteral("accent"), highlight);
    insert(QStringLiteral("muted"), mixColors(text, window, 0.5));
    insert(QStringLiteral("subtle"), mixColors(text, window, 0.6));
    insert(QStringLiteral("faint"), mixColors(text, window, 0.4));
    insert(QStringLiteral("disabled"), mixColors(text, window, 0.3));
    insert(QStringLiteral("hover"), mixColors(text, window, 0.15));
    // The status colours stay fixed whatever the palette.
    insert(QStringLiteral("error"), QColor(QStringLiteral("#ff6b6b")));
    insert(QStringLiteral("success"), QColor(QStringLiteral("#51cf66")));
    insert(QStringLiteral("warning"), QColor(QStringLiteral("#f5a623")));
    insert(QStringLiteral("listRowEven"), base);
    // Reads the alternateBase entry the loop has just written, so this line must run after the
    // loop.
    insert(QStringLiteral("listRowOdd"), value(QStringLiteral("alternateBase")));
    insert(QStringLiteral("listRowSelected"), mixColors(highlight, base, 0.6));
    insert(QStringLiteral("panelBackground"), current(p, QPalette::Dark));
    insert(QStringLiteral("toolbar"), window);
    insert(QStringLiteral("inputBackground"), base);
    insert(QStringLiteral("inputBorder"), current(p, QPalette::Light));
    insert(QStringLiteral("inputBorderFocus"), highlight);

    // Replaces the tooltip entries the loop took from the palette's tooltip roles, so tooltips use
    // the window colours. Moved above the loop, these lines would be overwritten.
    insert(QStringLiteral("toolTipBase"), value(QStringLiteral("window")));
    insert(QStringLiteral("toolTipText"), value(QStringLiteral("windowText")));
}
