import QtQuick
import QtQuick.Controls

// A tooltip that never reads its text as markup: tooltips here repeat file
// names and error texts.
ToolTip {
    id: root

    contentItem: Text {
        text: root.text
        textFormat: Text.PlainText
        font: root.font
        wrapMode: Text.Wrap
        color: appPalette.toolTipText
    }
}
