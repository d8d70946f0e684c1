import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window

// The About window: logo, name, version, the maker's link and social links.
Window {
    id: root

    // The maker's site; built from constants only, so the link line may be rich text.
    readonly property string siteUrl: "https://" + backend.organizationDomain
    readonly property string linkLine: "<a href=\"" + escapeHtml(siteUrl) + "\">"
                                       + escapeHtml(backend.organizationName) + "</a> \u00A9 "
                                       + escapeHtml(backend.aboutYears)

    function escapeHtml(text: string): string {
        return String(text).replace(/&/g, "&amp;").replace(/</g, "&lt;")
                           .replace(/>/g, "&gt;").replace(/"/g, "&quot;")
    }

    function open() {
        if (transientParent) {
            x = transientParent.x + Math.round((transientParent.width - width) / 2)
            y = transientParent.y + Math.round((transientParent.height - height) / 2)
        }
        show()
        raise()
        requestActivate()
        content.forceActiveFocus()
    }

    title: qsTr("About %1").arg(backend.applicationName)
    flags: Qt.Dialog | Qt.CustomizeWindowHint | Qt.WindowTitleHint | Qt.WindowCloseButtonHint
    modality: Qt.ApplicationModal
    color: appPalette.window
    width: 320
    minimumWidth: 320
    minimumHeight: 200
    height: content.implicitHeight + 60

    ColumnLayout {
        id: content

        objectName: "aboutContent"
        anchors.fill: parent
        anchors.margins: 16
        spacing: 8

        focus: true
        Keys.onPressed: (event) => {
            if (event.matches(StandardKey.Cancel)) {
                event.accepted = true
                root.close()
            }
        }

        Image {
            objectName: "logo"
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 128
            Layout.preferredHeight: 128
            source: "qrc:/icons/about_logo.png"
            sourceSize.width: 128
            sourceSize.height: 128
            fillMode: Image.PreserveAspectFit
        }

        Label {
            id: nameLabel

            objectName: "nameLabel"
            Layout.alignment: Qt.AlignHCenter
            text: backend.applicationName
            textFormat: Text.PlainText
            font.pointSize: Application.font.pointSize + 4
            font.bold: true
            color: appPalette.windowText
        }

        Label {
            id: versionLabel

            objectName: "versionLabel"
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Version %1").arg(backend.applicationVersion)
            textFormat: Text.PlainText
            font.pointSize: Application.font.pointSize + 1
            font.italic: true
            color: appPalette.windowText
        }

        Label {
            id: linkLabel

            objectName: "linkLabel"
            Layout.alignment: Qt.AlignHCenter
            text: root.linkLine
            textFormat: Text.RichText
            color: appPalette.windowText
            linkColor: appPalette.link
            onLinkActivated: (link) => backend.openUrl(link)

            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.NoButton
                cursorShape: linkLabel.hoveredLink !== "" ? Qt.PointingHandCursor : Qt.ArrowCursor
            }
        }

        Row {
            Layout.alignment: Qt.AlignHCenter
            spacing: 12

            ImageButton {
                objectName: "redditButton"
                width: 20
                height: 20
                baseColor: appPalette.window
                imageName: "svg/reddit"
                onClicked: backend.openUrl(backend.redditUrl)
            }
            ImageButton {
                objectName: "facebookButton"
                width: 20
                height: 20
                baseColor: appPalette.window
                imageName: "svg/facebook"
                onClicked: backend.openUrl(backend.facebookUrl)
            }
            ImageButton {
                objectName: "xButton"
                width: 20
                height: 20
                baseColor: appPalette.window
                imageName: "svg/x"
                onClicked: backend.openUrl(backend.twitterUrl)
            }
        }
    }
}
