import QtQuick
import QtQuick.Window
import Qt.labs.settings 1.0
import "WindowLogic.js" as Logic

// The detached preview: the same before/after view in its own window.
Window {
    id: root

    required property PreviewController controller
    property int baseUnit: 16

    function u(k: real): int {
        return Math.round(baseUnit * k)
    }

    // Shrinks the window to its screen's free area; moves a window that lies
    // on no present screen onto the primary one.
    function fitToScreen() {
        const screens = []
        const all = Qt.application.screens
        for (let i = 0; i < all.length; ++i) {
            const s = all[i]
            screens.push({ x: s.virtualX, y: s.virtualY, width: s.desktopAvailableWidth, height: s.desktopAvailableHeight })
        }
        const pos = Logic.placeOnScreens({ x: x, y: y, width: width, height: height }, screens)
        x = pos.x
        y = pos.y
        if (screen) {
            if (screen.desktopAvailableWidth > 0 && width > screen.desktopAvailableWidth)
                width = screen.desktopAvailableWidth
            if (screen.desktopAvailableHeight > 0 && height > screen.desktopAvailableHeight)
                height = screen.desktopAvailableHeight
        }
    }

    title: qsTranslate("main", "Preview")
    color: "black"
    width: Math.round(backend.primaryScreenWidth * 0.5)
    height: Math.round(backend.primaryScreenHeight * 0.5)
    minimumWidth: u(20)
    minimumHeight: u(15)
    visible: false

    onVisibleChanged: {
        if (visible) {
            fitToScreen()
            keyTarget.forceActiveFocus()
        }
    }

    Settings {
        category: "PreviewWindow"
        property alias x: root.x
        property alias y: root.y
        property alias width: root.width
        property alias height: root.height
    }

    // Space or Escape closes the window.
    Item {
        id: keyTarget

        anchors.fill: parent
        focus: true
        Keys.onPressed: (event) => {
            if (event.key === Qt.Key_Space || event.key === Qt.Key_Escape) {
                event.accepted = true
                root.close()
            }
        }
    }

    BeforeAfterView {
        objectName: "windowView"
        anchors.fill: parent
        visible: root.controller.previewReady
        beforeSource: root.controller.beforeSource
        afterSource: root.controller.afterSource
        beforeLabel: root.controller.beforeLabel
        afterLabel: root.controller.afterLabel
        noticeText: root.controller.noticeText
    }

    PreviewLoading {
        anchors.fill: parent
        visible: !root.controller.previewReady
        baseUnit: root.baseUnit
        spinnerSize: root.u(4)
    }
}
