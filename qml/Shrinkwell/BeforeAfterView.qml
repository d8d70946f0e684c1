import QtQuick

// Two images of the same geometry, the "after" one shown right of a seam the
// user drags, so both line up pixel for pixel.
Item {
    id: root

    property string beforeSource: ""
    property string afterSource: ""
    property string beforeLabel: qsTr("Original")
    property string afterLabel: qsTr("Compressed")
    property string noticeText: ""
    property real splitPos: 0.5

    readonly property int baseUnit: Math.max(Math.round(fontProbe.fontInfo.pixelSize), 1)
    readonly property int paintedX: Math.round((width - beforeImage.paintedWidth) / 2)
    readonly property int paintedY: Math.round((height - beforeImage.paintedHeight) / 2)
    readonly property int paintedW: Math.round(beforeImage.paintedWidth)
    readonly property int paintedH: Math.round(beforeImage.paintedHeight)
    readonly property int seamX: Math.round(paintedX + beforeImage.paintedWidth * splitPos)

    function u(k: real): int {
        return Math.round(baseUnit * k)
    }

    visible: beforeSource !== "" && afterSource !== ""
    clip: true

    Text {
        id: fontProbe

        visible: false
        text: "M"
    }

    Image {
        id: beforeImage

        anchors.fill: parent
        source: root.visible ? root.beforeSource : ""
        fillMode: Image.PreserveAspectFit
        asynchronous: true
        autoTransform: true
        // Kept as a texture while the seam moves.
        layer.enabled: handleArea.pressed
        smooth: true
    }

    Item {
        id: afterClip

        x: root.seamX
        y: 0
        width: Math.max(0, root.width - root.seamX)
        height: root.height
        clip: true

        Image {
            id: afterImage

            x: -afterClip.x
            width: root.width
            height: root.height
            source: root.visible ? root.afterSource : ""
            fillMode: Image.PreserveAspectFit
            asynchronous: true
            autoTransform: false
            layer.enabled: handleArea.pressed
            smooth: true
        }
    }

    Rectangle {
        id: divider

        x: root.seamX - 1
        y: root.paintedY
        width: 2
        height: root.paintedH
        color: "white"
    }

    Rectangle {
        id: handle

        readonly property int side: root.u(2.5)

        x: root.seamX - Math.round(side / 2)
        y: Math.round(root.paintedY + root.paintedH / 2) - Math.round(side / 2)
        width: side
        height: side
        radius: side / 2
        color: "white"
        border.width: 1
        border.color: Qt.rgba(0, 0, 0, 0.3)

        Text {
            anchors.centerIn: parent
            text: "\u25C0\u25B6"
            color: "#333"
            font.pixelSize: Math.max(1, Math.round(fontProbe.fontInfo.pixelSize * 0.6))
        }

        MouseArea {
            id: handleArea

            property real pressX: 0
            property real pressSplit: 0

            anchors.fill: parent
            anchors.margins: -root.baseUnit
            cursorShape: Qt.SizeHorCursor
            preventStealing: true
            onPressed: (mouse) => {
                pressX = mapToItem(root, mouse.x, mouse.y).x
                pressSplit = root.splitPos
            }
            onPositionChanged: (mouse) => {
                if (!pressed || beforeImage.paintedWidth <= 0)
                    return
                const dx = mapToItem(root, mouse.x, mouse.y).x - pressX
                root.splitPos = Math.max(0, Math.min(1, pressSplit + dx / beforeImage.paintedWidth))
            }
        }
    }

    component Caption: Text {
        color: "white"
        textFormat: Text.PlainText
        font.pixelSize: Math.max(1, Math.round(fontProbe.fontInfo.pixelSize * 0.85))
        padding: root.u(0.3)
        maximumLineCount: 2

        Rectangle {
            anchors.fill: parent
            z: -1
            color: Qt.rgba(0, 0, 0, 0.5)
            radius: root.u(0.3)
        }
    }

    Caption {
        id: beforeCaption

        x: root.u(0.5)
        y: root.u(0.5)
        text: root.beforeLabel
    }

    Caption {
        id: afterCaption

        x: root.width - width - root.u(0.5)
        y: root.u(0.5)
        horizontalAlignment: Text.AlignRight
        text: root.afterLabel
    }

    Text {
        id: notice

        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: root.u(0.6)
        visible: root.noticeText !== ""
        text: root.noticeText
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        color: "white"
        font.pixelSize: Math.max(1, Math.round(fontProbe.fontInfo.pixelSize * 0.8))
        padding: root.u(0.4)

        Rectangle {
            anchors.fill: parent
            z: -1
            color: Qt.rgba(0, 0, 0, 0.62)
            radius: root.u(0.3)
        }
    }
}
