import QtQuick
import QtQuick.Controls

// A check box whose box stays visible on light and dark palettes.
CheckBox {
    id: root

    readonly property real lineHeight: fontMetrics.height
    readonly property int boxSide: Math.max(12, Math.round(lineHeight * 0.95))
    readonly property bool on: checkState !== Qt.Unchecked

    spacing: Math.round(lineHeight * 0.5)

    FontMetrics {
        id: fontMetrics

        font: root.font
    }

    indicator: Rectangle {

        x: root.leftPadding
        y: Math.round((root.height - height) / 2)
        width: root.boxSide
        height: root.boxSide
        radius: Math.max(2, root.boxSide * 0.2)
        color: root.on ? appPalette.accent : "transparent"
        border.width: 1.5
        border.color: root.on || root.hovered ? appPalette.accent : appPalette.text
        opacity: root.enabled ? 1.0 : 0.45

        Canvas {
            id: mark

            // The colour the mark is stroked in: a new palette value repaints it.
            readonly property color markColor: appPalette.highlightedText

            anchors.fill: parent
            visible: root.on
            onWidthChanged: requestPaint()
            onMarkColorChanged: requestPaint()
            onPaint: {
                const ctx = getContext("2d")
                ctx.reset()
                if (!root.on)
                    return
                const s = width
                ctx.strokeStyle = markColor
                ctx.lineWidth = Math.max(1.5, s * 0.13)
                ctx.lineCap = "round"
                ctx.lineJoin = "round"
                ctx.beginPath()
                if (root.checkState === Qt.PartiallyChecked) {
                    ctx.moveTo(0.28 * s, 0.5 * s)
                    ctx.lineTo(0.72 * s, 0.5 * s)
                } else {
                    ctx.moveTo(0.26 * s, 0.53 * s)
                    ctx.lineTo(0.43 * s, 0.70 * s)
                    ctx.lineTo(0.76 * s, 0.30 * s)
                }
                ctx.stroke()
            }

            Connections {
                target: root
                function onCheckStateChanged() { mark.requestPaint() }
            }
        }
    }

    contentItem: Text {
        leftPadding: root.indicator.width + root.spacing
        text: root.text
        textFormat: Text.PlainText
        font: root.font
        color: appPalette.text
        opacity: root.enabled ? 1.0 : 0.45
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
}
