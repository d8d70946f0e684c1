import QtQuick
import QtQuick.Controls

// The inline before/after preview under the list.
Item {
    id: root

    required property PreviewController controller
    property int baseUnit: 16

    signal detachClicked()

    function u(k: real): int {
        return Math.round(baseUnit * k)
    }

    BeforeAfterView {
        id: view

        objectName: "inlineView"
        anchors.fill: parent
        visible: root.controller.previewReady
        beforeSource: root.controller.beforeSource
        afterSource: root.controller.afterSource
        beforeLabel: root.controller.beforeLabel
        afterLabel: root.controller.afterLabel
        noticeText: root.controller.noticeText
    }

    PreviewLoading {
        objectName: "inlineLoading"
        anchors.fill: parent
        visible: root.controller.loading && !root.controller.previewReady
        baseUnit: root.baseUnit
        spinnerSize: root.u(3)
    }

    ImageButton {
        id: detachButton

        objectName: "detachButton"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: root.u(0.5)
        z: 1
        width: root.u(1.4)
        height: root.u(1.4)
        baseColor: appPalette.shadow
        imageName: "svg/detach"
        onClicked: root.detachClicked()

        PlainToolTip {
            visible: detachButton.containsMouse
            delay: 500
            text: qsTranslate("main", "Open in separate window (Space)")
        }
    }
}
