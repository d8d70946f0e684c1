import QtQuick
import QtQuick.Controls

// A combo box whose entries are fixed English source texts, shown through
// their translation in `context`. The model never changes with the language,
// so a language switch keeps the shown entry (a new model would reset it).
ComboBox {
    id: root

    property string context: "main"

    displayText: currentIndex < 0 ? "" : qsTranslate(context, currentText)

    delegate: ItemDelegate {
        required property int index
        required property string modelData

        width: root.width
        text: qsTranslate(root.context, modelData)
        font.weight: root.currentIndex === index ? Font.DemiBold : Font.Normal
        highlighted: root.highlightedIndex === index
        hoverEnabled: root.hoverEnabled
    }
}
