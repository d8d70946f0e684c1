import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window

import "settingslogic.js" as Logic

// The preferences window: two pages chosen by icon tabs. Every control reads
// its setting through a binding and writes it on a user action; there is no
// OK or Cancel, changes apply at once and the settings store themselves.
Window {
    id: root

    readonly property int baseUnit: Math.max(Math.round(fontProbe.fontInfo.pixelSize), 1)
    readonly property real smallSize: fontProbe.fontInfo.pixelSize * 0.85
    readonly property color activeColor: appPalette.link
    // Mirrors the main window's inline-preview switch; a click asks the main
    // window to change it.
    property bool showInlinePreview: true
    // Bumped when the interface language changes, so the display names of
    // the languages are asked for again.
    property int languageRevision: 0
    readonly property Item shownPage: tabBar.currentIndex === 0 ? generalPage : advancedPage

    signal showInlinePreviewToggled(bool on)

    function u(k: real): int {
        return Math.round(baseUnit * k)
    }

    function open() {
        if (transientParent) {
            x = transientParent.x + (transientParent.width - width) / 2
            y = transientParent.y + (transientParent.height - height) / 2
        }
        show()
        raise()
        requestActivate()
    }

    // The name shown for a language code ("" is the automatic choice); asked
    // again after every language change.
    function languageName(code: string): string {
        languageRevision
        return backend.languageDisplayName(code)
    }

    title: qsTr("Settings")
    flags: Qt.Dialog | Qt.WindowTitleHint | Qt.WindowCloseButtonHint
    modality: Qt.ApplicationModal
    color: appPalette.window
    width: 630
    minimumWidth: 570
    minimumHeight: 400
    height: Math.round(topBar.height) + Math.round(shownPage.naturalHeight) + 1

    Text {
        id: fontProbe

        visible: false
    }

    // The window colour also inside the scene, so pictures of the content
    // look as the window does.
    Rectangle {
        anchors.fill: parent
        color: appPalette.window
    }

    Shortcut {
        sequences: [StandardKey.Cancel]
        onActivated: root.close()
    }

    Connections {
        target: backend

        function onLanguageChanged() { root.languageRevision++ }
    }

    Rectangle {
        id: topBar

        objectName: "topBar"
        anchors.left: parent.left
        anchors.right: parent.right
        height: tabBar.implicitHeight + root.u(1.2)
        color: Qt.darker(appPalette.window, 1.15)

        Row {
            id: tabBar

            property int currentIndex: 0

            objectName: "tabBar"
            anchors.centerIn: parent
            spacing: root.u(3)

            SettingsTab {
                objectName: "generalTab"
                page: 0
                imageName: "svg/settings_general"
                caption: qsTr("General")
            }
            SettingsTab {
                objectName: "advancedTab"
                page: 1
                imageName: "svg/settings_advanced"
                caption: qsTr("Advanced")
            }
        }

        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 1
            color: appPalette.mid
        }
    }

    SettingsPage {
        id: generalPage

        objectName: "generalPage"
        visible: tabBar.currentIndex === 0

        GroupBox {
            title: qsTr("Language")
            Layout.fillWidth: true
            Layout.leftMargin: root.baseUnit
            Layout.rightMargin: root.baseUnit

            ComboBox {
                id: languageCombo

                objectName: "languageCombo"
                anchors.left: parent.left
                anchors.right: parent.right
                // The codes, not their names: the model never resets on a
                // language change, so the shown entry stays.
                model: [""].concat(backend.languageList)
                displayText: root.languageName(currentIndex <= 0 ? "" : backend.languageList[currentIndex - 1])
                currentIndex: Logic.languageIndex(backend.language, backend.languageList)
                delegate: ItemDelegate {
                    required property int index
                    required property string modelData

                    width: languageCombo.width
                    text: root.languageName(modelData)
                    highlighted: languageCombo.highlightedIndex === index
                }
                onActivated: (index) => backend.language = Logic.languageCode(index, backend.languageList)
            }
        }

        GroupBox {
            title: qsTr("Output Folder")
            Layout.fillWidth: true
            Layout.leftMargin: root.baseUnit
            Layout.rightMargin: root.baseUnit

            ColumnLayout {
                anchors.left: parent.left
                anchors.right: parent.right

                AppCheckBox {
                    objectName: "sourceFolderCheck"
                    text: qsTr("Save to source folder")
                    checked: settings.output.convertToSourceFolder
                    onToggled: settings.output.convertToSourceFolder = checked
                }
                FolderField {
                    objectName: "outputFolderField"
                    visible: !settings.output.convertToSourceFolder
                    Layout.fillWidth: true
                    unit: root.baseUnit
                    path: settings.output.dirPath
                    onBrowse: {
                        const folder = backend.selectFolder(settings.output.dirPath)
                        if (folder !== "")
                            settings.output.dirPath = folder
                    }
                }
                AppCheckBox {
                    objectName: "overwriteCheck"
                    visible: !settings.output.convertToSourceFolder
                    text: qsTr("Overwrite existing files")
                    checked: settings.output.overwriteExisting
                    onToggled: settings.output.overwriteExisting = checked
                }
            }
        }

        AppCheckBox {
            objectName: "previewCheck"
            Layout.leftMargin: root.baseUnit
            Layout.rightMargin: root.baseUnit
            text: qsTr("Show live preview")
            checked: root.showInlinePreview
            onToggled: root.showInlinePreviewToggled(checked)
        }

        GroupBox {
            title: qsTr("Metadata")
            Layout.fillWidth: true
            Layout.leftMargin: root.baseUnit
            Layout.rightMargin: root.baseUnit

            ColumnLayout {
                anchors.left: parent.left
                anchors.right: parent.right

                AppCheckBox {
                    objectName: "keepMetadataCheck"
                    text: qsTr("Keep metadata")
                    checked: settings.compression.keepMetadata
                    onToggled: settings.compression.keepMetadata = checked
                }
                ColumnLayout {
                    objectName: "metadataGroups"
                    visible: settings.compression.keepMetadata
                    Layout.leftMargin: root.u(2)

                    AppCheckBox {
                        objectName: "keepDateTimeCheck"
                        text: qsTr("Date / Time")
                        checked: settings.compression.keepDateTime
                        onToggled: settings.compression.keepDateTime = checked
                    }
                    AppCheckBox {
                        objectName: "keepCameraCheck"
                        text: qsTr("Camera / Lens")
                        checked: settings.compression.keepCamera
                        onToggled: settings.compression.keepCamera = checked
                    }
                    AppCheckBox {
                        objectName: "keepGpsCheck"
                        text: qsTr("GPS location")
                        checked: settings.compression.keepGPS
                        onToggled: settings.compression.keepGPS = checked
                    }
                    AppCheckBox {
                        objectName: "keepCopyrightCheck"
                        text: qsTr("Copyright")
                        checked: settings.compression.keepCopyright
                        onToggled: settings.compression.keepCopyright = checked
                    }
                }
            }
        }
    }

    SettingsPage {
        id: advancedPage

        objectName: "advancedPage"
        visible: tabBar.currentIndex === 1

        GroupBox {
            title: qsTr("Optimisation level")
            Layout.fillWidth: true
            Layout.leftMargin: root.baseUnit
            Layout.rightMargin: root.baseUnit

            ColumnLayout {
                anchors.left: parent.left
                anchors.right: parent.right

                Note {
                    text: qsTr("Controls PNG post-optimization (Zopfli iterations). Higher levels produce smaller files but take longer.")
                }
                Slider {
                    id: levelSlider

                    objectName: "optimizationSlider"
                    Layout.fillWidth: true
                    from: 0
                    to: 3
                    stepSize: 1
                    snapMode: Slider.SnapAlways
                    value: settings.compression.optimizationLevel
                    onMoved: settings.compression.optimizationLevel = Math.round(value)
                }
                Item {
                    Layout.fillWidth: true
                    implicitHeight: fastLabel.implicitHeight

                    Note {
                        id: fastLabel

                        wrapMode: Text.NoWrap
                        text: qsTr("Fast")
                        anchors.left: parent.left
                    }
                    Note {
                        wrapMode: Text.NoWrap
                        text: qsTr("Normal")
                        x: Math.round(parent.width / 3 - width / 2)
                    }
                    Note {
                        wrapMode: Text.NoWrap
                        text: qsTr("Extra")
                        x: Math.round(parent.width * 2 / 3 - width / 2)
                    }
                    Note {
                        wrapMode: Text.NoWrap
                        text: qsTr("Insane")
                        anchors.right: parent.right
                    }
                }
            }
        }

        GroupBox {
            title: qsTr("Color profiles")
            Layout.fillWidth: true
            Layout.leftMargin: root.baseUnit
            Layout.rightMargin: root.baseUnit

            ColumnLayout {
                anchors.left: parent.left
                anchors.right: parent.right

                AppCheckBox {
                    objectName: "stripProfilesCheck"
                    text: qsTr("Strip color profiles (ICC)")
                    checked: settings.compression.stripColorProfiles
                    onToggled: settings.compression.stripColorProfiles = checked
                }
                Note {
                    text: qsTr("Removes embedded ICC color profiles from all output files. Reduces file size. Recommended for web use.")
                }
            }
        }

        GroupBox {
            title: qsTr("Output")
            Layout.fillWidth: true
            Layout.leftMargin: root.baseUnit
            Layout.rightMargin: root.baseUnit

            ColumnLayout {
                anchors.left: parent.left
                anchors.right: parent.right

                AppCheckBox {
                    objectName: "keepStructureCheck"
                    text: qsTr("Keep folder structure")
                    checked: settings.output.keepFolderStructure
                    onToggled: settings.output.keepFolderStructure = checked
                }
                RowLayout {
                    objectName: "rootFolderLine"
                    visible: settings.output.keepFolderStructure
                    Layout.fillWidth: true
                    Layout.leftMargin: root.u(2)

                    Label {
                        text: qsTr("Root folder:")
                        opacity: 0.7
                    }
                    FolderField {
                        objectName: "rootFolderField"
                        Layout.fillWidth: true
                        unit: root.baseUnit
                        path: settings.output.rootFolder
                        horizontalAlignment: Text.AlignHCenter
                        dimWhenEmpty: true
                        onBrowse: {
                            const folder = backend.selectFolder(settings.output.rootFolder)
                            if (folder !== "")
                                settings.output.rootFolder = folder
                        }
                    }
                    Button {
                        objectName: "clearRootButton"
                        visible: settings.output.rootFolder !== ""
                        text: "✕"
                        Layout.preferredWidth: root.u(2.5)
                        onClicked: settings.output.rootFolder = ""
                    }
                }
            }
        }

        GroupBox {
            title: qsTr("Watch Folder")
            Layout.fillWidth: true
            Layout.leftMargin: root.baseUnit
            Layout.rightMargin: root.baseUnit

            ColumnLayout {
                anchors.left: parent.left
                anchors.right: parent.right

                AppCheckBox {
                    objectName: "watchCheck"
                    text: qsTr("Auto-compress new files")
                    checked: folderWatcher.enabled
                    onToggled: folderWatcher.enabled = checked
                }
                FolderField {
                    objectName: "watchFolderField"
                    visible: folderWatcher.enabled
                    Layout.fillWidth: true
                    unit: root.baseUnit
                    path: folderWatcher.watchPath
                    placeholder: qsTr("Not set")
                    horizontalAlignment: Text.AlignHCenter
                    dimWhenEmpty: true
                    onBrowse: {
                        const folder = backend.selectFolder(folderWatcher.watchPath)
                        if (folder !== "")
                            folderWatcher.watchPath = folder
                    }
                }
                Note {
                    objectName: "processedNote"
                    visible: folderWatcher.processedCount > 0
                    text: qsTr("Auto-compressed: %1 files").arg(folderWatcher.processedCount)
                }
            }
        }
    }

    // A page: a scrollable column under the top bar; its natural height is
    // what the window grows or shrinks to.
    component SettingsPage: ScrollView {
        id: page

        default property alias content: pageColumn.data
        readonly property real naturalHeight: pageColumn.implicitHeight + 2 * root.u(0.5)

        anchors.top: topBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        contentWidth: availableWidth
        contentHeight: naturalHeight
        clip: true

        ColumnLayout {
            id: pageColumn

            y: root.u(0.5)
            width: page.availableWidth
            spacing: root.baseUnit
        }
    }

    component SettingsTab: Item {
        id: tab

        required property int page
        required property string imageName
        required property string caption
        readonly property bool selected: tabBar.currentIndex === page

        implicitWidth: Math.max(root.u(4.5), tabColumn.implicitWidth)
        implicitHeight: tabColumn.implicitHeight

        Column {
            id: tabColumn

            anchors.horizontalCenter: parent.horizontalCenter

            Item {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 36
                height: 36

                Rectangle {
                    anchors.centerIn: parent
                    width: 34
                    height: 34
                    radius: 7
                    visible: tab.selected
                    color: Qt.rgba(root.activeColor.r, root.activeColor.g, root.activeColor.b, 0.15)
                }
                SvgImage {
                    anchors.centerIn: parent
                    width: 22
                    height: 22
                    sourceSize: Qt.size(22, 22)
                    imageName: tab.imageName
                    // The provider draws the glyph in the inverse of the base colour.
                    baseColor: tab.selected
                               ? Qt.rgba(1 - root.activeColor.r, 1 - root.activeColor.g, 1 - root.activeColor.b, 1)
                               : appPalette.window
                }
            }
            Label {
                anchors.horizontalCenter: parent.horizontalCenter
                text: tab.caption
                font.pixelSize: fontProbe.fontInfo.pixelSize * 0.8
                color: tab.selected ? root.activeColor : appPalette.muted
            }
        }

        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: tabBar.currentIndex = tab.page
        }
    }

    component Note: Label {
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        font.pixelSize: root.smallSize
        opacity: 0.6
    }
}
