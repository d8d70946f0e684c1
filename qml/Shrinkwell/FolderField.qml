import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A framed folder path followed by a "..." button; the caller decides what
// browsing does. The path comes from outside the program: plain text only.
RowLayout {
    id: root

    property string path: ""
    // Shown instead of an empty path.
    property string placeholder: ""
    property int horizontalAlignment: Text.AlignLeft
    // Dims an unset path when true.
    property bool dimWhenEmpty: false
    property int unit: 10

    signal browse()

    spacing: Math.round(unit * 0.3)

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: pathText.implicitHeight + Math.round(root.unit * 0.6)
        color: "transparent"
        border.width: 1
        border.color: appPalette.midlight
        radius: 3

        Text {
            id: pathText

            objectName: "pathText"
            anchors.fill: parent
            anchors.leftMargin: Math.round(root.unit * 0.4)
            anchors.rightMargin: Math.round(root.unit * 0.4)
            verticalAlignment: Text.AlignVCenter
            horizontalAlignment: root.horizontalAlignment
            text: root.path !== "" ? root.path : root.placeholder
            textFormat: Text.PlainText
            elide: Text.ElideMiddle
            color: appPalette.text
            opacity: root.dimWhenEmpty && root.path === "" ? 0.5 : 1.0
        }
    }

    Button {
        objectName: "browseButton"
        text: "..."
        Layout.preferredWidth: Math.round(root.unit * 2.5)
        onClicked: root.browse()
    }
}
