import QtQuick

// A clickable icon: left button only, pointing hand while hovered.
MouseArea {
    id: root

    property alias baseColor: icon.baseColor
    property alias imageName: icon.imageName

    acceptedButtons: Qt.LeftButton
    hoverEnabled: true
    cursorShape: containsMouse ? Qt.PointingHandCursor : Qt.ArrowCursor
    opacity: pressed ? 1.0 : (containsMouse ? 0.8 : 0.6)

    SvgImage {
        id: icon

        anchors.centerIn: parent
        width: root.width
        height: root.height
        sourceSize.width: root.width
        sourceSize.height: root.height
        smooth: true
    }
}
