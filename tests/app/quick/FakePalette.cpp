/*
 * Fills a property map with a fixed colour for each palette role name, so QML reads every role as
 * a property of the map.
 */
#include "FakePalette.h"

#include <QColor>

FakePalette::FakePalette(QObject *parent)
    : QQmlPropertyMap(this, parent)
{
    const QList<std::pair<const char *, const char *>> colours = {
        {"windowText", "#101010"}, {"button", "#e0e0e0"}, {"light", "#ffffff"}, {"midlight", "#e8e8e8"},
        {"dark", "#a0a0a0"}, {"mid", "#b8b8b8"}, {"text", "#000000"}, {"brightText", "#ffffff"},
        {"buttonText", "#101010"}, {"base", "#ffffff"}, {"window", "#efefef"}, {"shadow", "#202020"},
        {"highlight", "#2060c0"}, {"highlightedText", "#ffffff"}, {"link", "#1040a0"}, {"linkVisited", "#602080"},
        {"alternateBase", "#f4f4f4"}, {"toolTipBase", "#efefef"}, {"toolTipText", "#101010"},
        {"placeholderText", "#808080"}, {"label", "#666666"}, {"separator", "#b8b8b8"}, {"accent", "#2060c0"},
        {"muted", "#777777"}, {"subtle", "#999999"}, {"faint", "#bbbbbb"}, {"disabled", "#cccccc"},
        {"hover", "#dddddd"}, {"error", "#ff6b6b"}, {"success", "#51cf66"}, {"warning", "#f5a623"},
        {"listRowEven", "#ffffff"}, {"listRowOdd", "#f4f4f4"}, {"listRowSelected", "#90b0e0"},
        {"panelBackground", "#a0a0a0"}, {"toolbar", "#efefef"}, {"inputBackground", "#ffffff"},
        {"inputBorder", "#ffffff"}, {"inputBorderFocus", "#2060c0"}};
    // Each value is stored as a QColor, so QML receives a color rather than a string. The map is
    // complete before any QML reads it, because insert emits no valueChanged.
    for (const auto &[key, colour] : colours)
        insert(QString::fromLatin1(key), QColor(QString::fromLatin1(colour)));
}
