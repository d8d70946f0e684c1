import QtQuick
import QtQuick.Controls

// The look of a preview being computed: the two captions and a spinner.
Item {
    id: root

    property int baseUnit: 16
    property int spinnerSize: 48

    function u(k: real): int {
        return Math.round(baseUnit * k)
    }

    component Caption: Text {
        color: "white"
        textFormat: Text.PlainText
        font.pointSize: Qt.application.font.pointSize * 0.85
        padding: root.u(0.3)

        Rectangle {
            anchors.fill: parent
            z: -1
            color: Qt.rgba(0, 0, 0, 0.5)
            radius: root.u(0.3)
        }
    }

    Caption {
        x: root.u(0.5)
        y: root.u(0.5)
        text: qsTranslate("main", "Original")
    }

    Caption {
        x: root.width - width - root.u(0.5)
        y: root.u(0.5)
        text: qsTranslate("main", "Preview")
    }

    BusyIndicator {
        anchors.centerIn: parent
        width: root.spinnerSize
        height: root.spinnerSize
        running: root.visible
    }
}
