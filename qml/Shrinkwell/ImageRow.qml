import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import com.norvale.shrinkwell 1.0
import "WindowLogic.js" as Logic

// One row of the image list. Emits what the user does; the list decides.
Rectangle {
    id: root

    required property int index
    required property QtObject imageData

    property bool selected: false
    property int baseUnit: 16
    property real listWidth: width
    // Estimated output bytes; 0 when none.
    property real estimate: 0

    readonly property int status: imageData ? imageData.status : ImageSettings.Ready
    readonly property bool compressing: status === ImageSettings.Compressing
    readonly property bool done: status === ImageSettings.Done
    readonly property int buttonSide: {
        const third = Math.floor(height / 3)
        return third - (third % 4)
    }
    readonly property bool hovered: rowHover.hovered

    signal pressed(int row, int modifiers)
    signal doubleClicked(int row)
    signal previewClicked(int row)
    signal locateClicked(string path)

    function u(k: real): int {
        return Math.round(baseUnit * k)
    }

    function statusColor(): color {
        switch (status) {
        case ImageSettings.Done: return appPalette.success
        case ImageSettings.Error: return appPalette.error
        case ImageSettings.Pending:
        case ImageSettings.Compressing: return appPalette.accent
        default: return appPalette.text
        }
    }

    color: selected ? appPalette.listRowSelected : (index % 2 === 0 ? appPalette.base : appPalette.alternateBase)

    HoverHandler {
        id: rowHover
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onPressed: (mouse) => root.pressed(root.index, mouse.modifiers)
        onDoubleClicked: (mouse) => {
            if (mouse.button === Qt.LeftButton)
                root.doubleClicked(root.index)
        }
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: root.u(0.8)
        anchors.rightMargin: root.u(0.8)
        spacing: root.u(0.7)

        Image {
            Layout.preferredWidth: root.u(3)
            Layout.preferredHeight: root.u(3)
            Layout.alignment: Qt.AlignVCenter
            source: root.imageData ? backend.thumbUrl(root.imageData.source) : ""
            sourceSize.width: root.u(3)
            sourceSize.height: root.u(3)
            fillMode: Image.PreserveAspectFit
            asynchronous: true
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: 0

            Label {
                objectName: "fileNameLabel"
                Layout.fillWidth: true
                text: root.imageData ? root.imageData.fileName : ""
                textFormat: Text.PlainText
                elide: Text.ElideMiddle
                color: root.statusColor()
            }

            Label {
                objectName: "folderLabel"
                Layout.fillWidth: true
                text: root.imageData ? Logic.folderText(root.imageData.source) : ""
                visible: text !== ""
                textFormat: Text.PlainText
                elide: Text.ElideLeft
                font.pointSize: Math.max(1, Qt.application.font.pointSize - 2)
                opacity: 0.4
                color: appPalette.text
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: root.u(0.5)

                Label {
                    objectName: "sizeLabel"
                    text: root.imageData ? backend.formatDataSize(root.imageData.originalSize) : ""
                    textFormat: Text.PlainText
                    font.pointSize: Math.max(1, Qt.application.font.pointSize - 1)
                    opacity: 0.6
                    color: appPalette.text
                }
                Label {
                    objectName: "resultLabel"
                    visible: root.done
                    text: root.done ? " \u2192 " + backend.formatDataSize(root.imageData.compressedSize)
                                      + " (-" + root.imageData.savingsPercent.toFixed(1) + "%)" : ""
                    textFormat: Text.PlainText
                    font.pointSize: Math.max(1, Qt.application.font.pointSize - 1)
                    color: appPalette.success
                }
                Label {
                    Layout.fillWidth: true
                    text: root.imageData ? root.imageData.imageInfoSummary : ""
                    visible: text !== ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pointSize: Math.max(1, Qt.application.font.pointSize - 2)
                    opacity: 0.5
                    color: appPalette.text
                }
                Label {
                    text: root.imageData ? root.imageData.metadataSummary : ""
                    visible: text !== ""
                    textFormat: Text.PlainText
                    font.pointSize: Math.max(1, Qt.application.font.pointSize - 2)
                    opacity: 0.4
                    color: appPalette.text
                }
                Item {
                    Layout.fillWidth: true
                }
            }
        }

        Label {
            objectName: "estimateLabel"
            Layout.alignment: Qt.AlignRight | Qt.AlignBottom
            Layout.bottomMargin: root.u(0.5)
            visible: (root.status === ImageSettings.Ready || root.status === ImageSettings.Pending) && root.estimate > 0
            text: {
                if (!visible)
                    return ""
                const saving = Logic.savingPercent(root.estimate, root.imageData.originalSize)
                let t = "~" + backend.formatDataSize(root.estimate)
                if (saving > 0.5)
                    t += " (-" + saving.toFixed(0) + "%)"
                return t
            }
            textFormat: Text.PlainText
            font.pointSize: Math.max(1, Qt.application.font.pointSize - 1)
            color: appPalette.accent
        }

        Loader {
            objectName: "statusLoader"
            Layout.alignment: Qt.AlignVCenter
            Layout.maximumWidth: Math.round(root.listWidth * 0.3)
            active: root.compressing || root.status === ImageSettings.Error
            sourceComponent: root.compressing ? busyComponent : errorComponent
        }

        // Keeps the row content clear of the overlaid buttons.
        Item {
            Layout.preferredWidth: root.buttonSide * 2 + root.u(0.3)
            visible: rowButtons.visible
        }
    }

    Component {
        id: busyComponent

        BusyIndicator {
            implicitWidth: root.buttonSide
            implicitHeight: root.buttonSide
            running: true
        }
    }

    Component {
        id: errorComponent

        Label {
            id: errorLabel

            objectName: "errorLabel"
            text: "\u2717 " + (root.imageData ? root.imageData.errorMessage : "")
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: appPalette.error
            font.pointSize: Qt.application.font.pointSize * 0.9

            HoverHandler {
                id: errorHover
            }
            PlainToolTip {
                visible: errorHover.hovered && errorLabel.truncated
                delay: 400
                text: root.imageData ? root.imageData.errorMessage : ""
            }
        }
    }

    Row {
        id: rowButtons

        objectName: "rowButtons"
        anchors.right: parent.right
        anchors.rightMargin: root.u(0.8)
        anchors.verticalCenter: parent.verticalCenter
        spacing: root.u(0.3)
        visible: !root.compressing && (root.hovered || root.done)

        ImageButton {
            objectName: "previewButton"
            width: root.buttonSide
            height: root.buttonSide
            visible: root.hovered && !root.compressing
            baseColor: root.color
            imageName: "svg/preview"
            onClicked: root.previewClicked(root.index)
        }
        ImageButton {
            objectName: "locateButton"
            width: root.buttonSide
            height: root.buttonSide
            visible: (root.hovered || root.done) && !root.compressing
            baseColor: root.color
            imageName: "svg/locate"
            onClicked: {
                const item = root.imageData
                if (!item)
                    return
                const path = root.done ? item.outputPath : Logic.localPath(item.source)
                root.locateClicked(path)
            }
        }
    }
}
