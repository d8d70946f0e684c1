import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A toolbar button: a recoloured glyph and, room permitting, its label.
ToolButton {
    id: root

    property string iconName: ""
    property int baseUnit: 16
    property bool showLabel: true

    display: showLabel ? AbstractButton.TextBesideIcon : AbstractButton.IconOnly
    Accessible.name: text
    hoverEnabled: true

    contentItem: RowLayout {
        spacing: Math.round(root.baseUnit * 0.4)
        opacity: root.enabled ? 1.0 : 0.4

        SvgImage {
            Layout.preferredWidth: Math.round(root.baseUnit * 1.8)
            Layout.preferredHeight: Math.round(root.baseUnit * 1.8)
            sourceSize.width: Math.round(root.baseUnit * 1.8)
            sourceSize.height: Math.round(root.baseUnit * 1.8)
            baseColor: appPalette.window
            imageName: root.iconName
        }

        Label {
            visible: root.showLabel
            text: root.text
            textFormat: Text.PlainText
            color: appPalette.windowText
        }
    }
}
