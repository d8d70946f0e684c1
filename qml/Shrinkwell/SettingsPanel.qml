import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

import "settingslogic.js" as Logic

// The right-hand panel of the main window: compression, resize and output
// settings of the next batch, and the preset combo. It is the content of the
// window's scrolling settings pane, as wide as the pane. Controls read their
// setting through bindings and write it only on a user action, so a value the
// control merely clamps for display is never written back.
ColumnLayout {
    id: root

    property font font: Qt.application.font
    readonly property int baseUnit: Math.max(Math.round(fontProbe.fontInfo.pixelSize), 1)
    readonly property real captionSize: fontProbe.fontInfo.pixelSize * 0.85
    // The loaded presets and the guard that keeps their own changes from
    // switching the combo back to "Custom".
    property var presets: []
    property bool applying: false
    // Where the chosen preset index is kept: the main window's persisted
    // "Preset" settings (any object with an int presetIndex).
    required property QtObject presetStore
    readonly property int presetIndex: presetStore.presetIndex
    // Bumped on every size change, so bindings that read sizeForMode() follow
    // sizes set by presets and other views.
    property int sizeRevision: 0
    // Connections cannot name the resize settings' enabledChanged (it is its
    // own signal), so switching resizing on or off is followed here.
    readonly property bool resizeEnabled: settings.resize.enabled
    readonly property var formatChoices: Logic.formatEntries(backend.isFormatWriteSupported("heic"),
                                                             backend.isFormatWriteSupported("avif"),
                                                             settings.compression.outputFormat)

    // The names of the shipped presets, so the translation tools collect
    // them; the combo shows every name through qsTranslate.
    readonly property var presetNameTexts: [QT_TRANSLATE_NOOP("main", "Web"), QT_TRANSLATE_NOOP("main", "Email"),
        QT_TRANSLATE_NOOP("main", "Social"), QT_TRANSLATE_NOOP("main", "Lossless"),
        QT_TRANSLATE_NOOP("main", "Archive")]

    function u(k: real): int {
        return Math.round(baseUnit * k)
    }

    // Applies preset entry k ("Custom" is 0); anything else out of range does nothing.
    function applyPreset(k: int) {
        const preset = Logic.presetForEntry(presets, k)
        if (!preset)
            return
        applying = true
        settings.compression.outputFormat = preset.format
        settings.compression.compressionMode = preset.mode
        settings.compression.quality = preset.quality
        settings.resize.enabled = preset.resize
        if (preset.resize) {
            settings.resize.mode = preset.resizeMode
            settings.resize.setSizeForMode(preset.resizeMode, preset.resizeValue)
        }
        settings.compression.optimizationLevel = Logic.presetOptimizationLevel(preset)
        applying = false
    }

    function formatName(entry: var): string {
        const name = entry.value === Logic.SameAsSource ? qsTranslate("main", "Same as source") : entry.name
        return entry.available ? name : qsTranslate("main", "%1 (not available)").arg(name)
    }

    function returnToCustom() {
        if (!applying)
            presetCombo.currentIndex = 0
    }

    function chooseOutputFolder() {
        const folder = backend.selectFolder(settings.output.dirPath)
        if (folder !== "")
            settings.output.dirPath = folder
    }

    function refreshTargetSize() {
        targetSpin.value = Logic.unitValue(settings.compression.targetFileSize,
                                           settings.compression.targetSizeUnit)
    }

    onResizeEnabledChanged: returnToCustom()
    spacing: u(0.5)

    Component.onCompleted: {
        presets = backend.loadPresets()
        // Entry 0 is drawn as the translated "Custom" by the combo itself, so
        // a language change never resets the model and the shown preset.
        const entries = ["Custom"]
        for (const p of presets)
            entries.push(p.name)
        const stored = root.presetStore.presetIndex
        applying = true
        presetCombo.model = entries
        presetCombo.currentIndex = Logic.validPresetIndex(stored, entries.length)
        applying = false
        root.presetStore.presetIndex = presetCombo.currentIndex
        refreshTargetSize()
    }

    Text {
        id: fontProbe

        visible: false
        font: root.font
    }

    Connections {
        target: settings.compression

        function onOutputFormatChanged() { root.returnToCustom() }
        function onCompressionModeChanged() { root.returnToCustom() }
        function onQualityChanged() { root.returnToCustom() }
        function onTargetFileSizeChanged() { root.returnToCustom() }
        function onTargetPercentChanged() { root.returnToCustom() }
        function onTargetSizeUnitChanged() { root.returnToCustom() }
        function onOptimizationLevelChanged() { root.returnToCustom() }
    }

    Connections {
        target: settings.resize

        function onSizeChanged() { root.sizeRevision++ }
    }

    GroupBox {
        title: qsTranslate("main", "Compression")
        Layout.fillWidth: true
        Layout.leftMargin: root.u(0.5)
        Layout.rightMargin: root.u(0.5)
        Layout.topMargin: root.u(0.5)

        ColumnLayout {
            anchors.left: parent.left
            anchors.right: parent.right
            spacing: root.u(0.5)

            Caption { text: qsTranslate("main", "Preset:") }

            ComboBox {
                id: presetCombo

                objectName: "presetCombo"
                Layout.fillWidth: true
                displayText: currentIndex === 0 ? qsTranslate("main", "Custom") : qsTranslate("main", currentText)
                delegate: ItemDelegate {
                    required property int index
                    required property string modelData

                    width: presetCombo.width
                    text: index === 0 ? qsTranslate("main", "Custom") : qsTranslate("main", modelData)
                    // "Custom" can be shown but not chosen.
                    enabled: index !== 0
                    opacity: index === 0 ? 0.5 : 1.0
                    highlighted: presetCombo.highlightedIndex === index
                }
                onCurrentIndexChanged: {
                    if (!root.applying)
                        root.presetStore.presetIndex = currentIndex
                }
                onActivated: (index) => root.applyPreset(index)
            }

            Caption { text: qsTranslate("main", "Format:") }

            ComboBox {
                id: formatCombo

                objectName: "formatCombo"
                Layout.fillWidth: true
                model: root.formatChoices
                displayText: currentIndex < 0 ? "" : root.formatName(root.formatChoices[currentIndex])
                currentIndex: Logic.formatIndex(root.formatChoices, settings.compression.outputFormat)
                delegate: ItemDelegate {
                    required property int index
                    required property var modelData

                    width: formatCombo.width
                    text: root.formatName(modelData)
                    enabled: modelData.available
                    highlighted: formatCombo.highlightedIndex === index
                }
                onActivated: (index) => {
                    const entry = root.formatChoices[index]
                    if (entry.available)
                        settings.compression.outputFormat = entry.value
                    else
                        currentIndex = Qt.binding(() => Logic.formatIndex(root.formatChoices,
                                                                          settings.compression.outputFormat))
                }
            }

            Label {
                id: metadataWarning

                readonly property int format: Logic.metadataWarningFormat(settings.compression.keepMetadata,
                                                                           settings.compression.outputFormat)

                objectName: "metadataWarning"
                Layout.fillWidth: true
                visible: format !== Logic.SameAsSource
                text: format === Logic.AVIF
                      ? qsTranslate("main", "AVIF: some metadata fields may not survive conversion")
                      : qsTranslate("main", "WebP: some metadata fields may not survive conversion")
                wrapMode: Text.Wrap
                font.pixelSize: root.captionSize
                color: appPalette.warning
            }

            Caption {
                visible: presetCombo.currentIndex === 0
                text: qsTranslate("main", "Mode:")
            }

            TranslatedComboBox {
                id: modeCombo

                objectName: "modeCombo"
                Layout.fillWidth: true
                visible: presetCombo.currentIndex === 0
                model: [QT_TRANSLATE_NOOP("main", "Auto (Quality)"), QT_TRANSLATE_NOOP("main", "Lossless"),
                    QT_TRANSLATE_NOOP("main", "Target Size"), QT_TRANSLATE_NOOP("main", "Reduce to %"),
                    QT_TRANSLATE_NOOP("main", "Smart (looks identical)")]
                currentIndex: settings.compression.compressionMode
                onActivated: (index) => settings.compression.compressionMode = index
            }

            // Auto: quality.
            ColumnLayout {
                visible: settings.compression.compressionMode === 0
                Layout.fillWidth: true
                spacing: 0

                RowLayout {
                    Layout.fillWidth: true

                    Caption {
                        text: qsTranslate("main", "Quality:")
                        Layout.fillWidth: true
                    }
                    Caption {
                        objectName: "qualityValue"
                        text: Math.round(qualitySlider.value) + "%"
                    }
                }
                Slider {
                    id: qualitySlider

                    objectName: "qualitySlider"
                    Layout.fillWidth: true
                    from: 1
                    to: 100
                    stepSize: 1
                    value: settings.compression.quality
                    onMoved: settings.compression.quality = Math.round(value)
                }
            }

            // Target size: a byte target shown and edited in the chosen unit.
            ColumnLayout {
                visible: settings.compression.compressionMode === 2
                Layout.fillWidth: true
                spacing: root.u(0.3)

                Caption { text: qsTranslate("main", "Target:") }
                RowLayout {
                    Layout.fillWidth: true

                    SpinBox {
                        id: targetSpin

                        objectName: "targetSpin"
                        Layout.fillWidth: true
                        editable: true
                        from: 1
                        to: Logic.unitMaximum(settings.compression.targetSizeUnit)
                        onValueModified: settings.compression.targetFileSize =
                                         Logic.unitBytes(value, settings.compression.targetSizeUnit)
                    }
                    ComboBox {
                        id: unitCombo

                        objectName: "unitCombo"
                        Layout.preferredWidth: root.u(5)
                        model: ["B", "KB", "MB"]
                        currentIndex: settings.compression.targetSizeUnit
                        onActivated: (index) => {
                            settings.compression.targetSizeUnit = index
                            root.refreshTargetSize()
                        }
                    }
                }
            }

            // Reduce to a share of the source size.
            ColumnLayout {
                visible: settings.compression.compressionMode === 3
                Layout.fillWidth: true
                spacing: 0

                RowLayout {
                    Layout.fillWidth: true

                    Caption {
                        text: qsTranslate("main", "Reduce to:")
                        Layout.fillWidth: true
                    }
                    Caption {
                        objectName: "percentValue"
                        text: qsTranslate("main", "%1% of original").arg(Math.round(percentSlider.value))
                    }
                }
                Slider {
                    id: percentSlider

                    objectName: "percentSlider"
                    Layout.fillWidth: true
                    from: 1
                    to: 99
                    stepSize: 1
                    value: settings.compression.targetPercent
                    onMoved: settings.compression.targetPercent = Math.round(value)
                }
            }

            Label {
                objectName: "smartNote"
                visible: settings.compression.compressionMode === 4
                Layout.fillWidth: true
                text: qsTranslate("main", "Automatically finds the smallest size that still looks identical to the original. Nothing to set.")
                wrapMode: Text.Wrap
                font.pixelSize: root.captionSize
                opacity: 0.6
            }

            Caption { text: qsTranslate("main", "Optimization:") }

            Slider {
                id: optimizationSlider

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
                implicitHeight: levelFast.implicitHeight

                LevelLabel {
                    id: levelFast

                    level: 0
                    text: qsTranslate("main", "Fast")
                    anchors.left: parent.left
                }
                LevelLabel {
                    level: 1
                    text: qsTranslate("main", "Normal")
                    x: Math.round(parent.width / 3 - width / 2)
                }
                LevelLabel {
                    level: 2
                    text: qsTranslate("main", "Extra")
                    x: Math.round(parent.width * 2 / 3 - width / 2)
                }
                LevelLabel {
                    level: 3
                    text: qsTranslate("main", "Insane")
                    anchors.right: parent.right
                }
            }
        }
    }

    GroupBox {
        title: qsTranslate("main", "Resize")
        Layout.fillWidth: true
        Layout.leftMargin: root.u(0.5)
        Layout.rightMargin: root.u(0.5)

        ColumnLayout {
            anchors.left: parent.left
            anchors.right: parent.right
            spacing: root.u(0.5)

            AppCheckBox {
                objectName: "resizeCheck"
                text: qsTranslate("main", "Enable resize")
                checked: settings.resize.enabled
                onToggled: settings.resize.enabled = checked
            }

            TranslatedComboBox {
                id: resizeModeCombo

                objectName: "resizeModeCombo"
                Layout.fillWidth: true
                visible: settings.resize.enabled
                model: [QT_TRANSLATE_NOOP("main", "By Width"), QT_TRANSLATE_NOOP("main", "By Height"),
                    QT_TRANSLATE_NOOP("main", "Short Side"), QT_TRANSLATE_NOOP("main", "Long Side"),
                    QT_TRANSLATE_NOOP("main", "Percent")]
                currentIndex: Logic.resizeModeIndex(settings.resize.mode)
                onActivated: (index) => settings.resize.mode = index + 1
            }

            SpinBox {
                id: resizeSpin

                objectName: "resizeSpin"
                Layout.fillWidth: true
                visible: settings.resize.enabled && settings.resize.mode !== Logic.ResizePercent
                editable: true
                from: Logic.PixelMinimum
                to: Logic.PixelMaximum
                value: {
                    root.sizeRevision
                    return settings.resize.sizeForMode(settings.resize.mode)
                }
                textFromValue: (value) => Logic.pixelText(value)
                valueFromText: (text) => Logic.parsePixelText(text, resizeSpin.value)
                // Accepts the box's own text ("1920 px") as well as a bare number.
                validator: RegularExpressionValidator {
                    regularExpression: /\s*\d{1,5}\s*(px)?\s*/
                }
                onValueModified: settings.resize.setSizeForMode(settings.resize.mode, value)
            }

            ComboBox {
                id: percentCombo

                readonly property int percent: {
                    root.sizeRevision
                    return settings.resize.sizeForMode(Logic.ResizePercent)
                }

                function showStoredPercent() {
                    if (currentIndex < 0 && percent > 0)
                        editText = Logic.percentText(percent)
                }

                objectName: "percentCombo"
                Layout.fillWidth: true
                visible: settings.resize.enabled && settings.resize.mode === Logic.ResizePercent
                editable: true
                model: Logic.PercentEntries.map(Logic.percentText)
                currentIndex: Logic.percentIndex(percent)
                // Accepts the entries' own texts ("40%") as well as a bare number.
                validator: RegularExpressionValidator {
                    regularExpression: /\s*\d{1,2}\s*%?\s*/
                }
                onActivated: (index) => settings.resize.setSizeForMode(Logic.ResizePercent,
                                                                       Logic.PercentEntries[index])
                onAccepted: {
                    const n = Logic.parsePercentText(editText)
                    if (n > 0)
                        settings.resize.setSizeForMode(Logic.ResizePercent, n)
                }
                onPercentChanged: showStoredPercent()
                Component.onCompleted: showStoredPercent()
            }

            Label {
                objectName: "resizeDescription"
                visible: settings.resize.enabled
                Layout.fillWidth: true
                text: settings.resize.description
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: root.captionSize
                opacity: 0.6
            }
        }
    }

    GroupBox {
        title: qsTranslate("main", "Output")
        Layout.fillWidth: true
        Layout.leftMargin: root.u(0.5)
        Layout.rightMargin: root.u(0.5)

        ColumnLayout {
            anchors.left: parent.left
            anchors.right: parent.right
            spacing: root.u(0.3)

            AppCheckBox {
                objectName: "sourceFolderCheck"
                text: qsTranslate("main", "Save to source folder")
                checked: settings.output.convertToSourceFolder
                onToggled: settings.output.convertToSourceFolder = checked
            }

            RowLayout {
                objectName: "folderLine"
                visible: !settings.output.convertToSourceFolder
                Layout.fillWidth: true
                spacing: root.u(0.3)

                Rectangle {
                    id: folderBox

                    objectName: "folderBox"
                    Layout.fillWidth: true
                    implicitHeight: folderText.implicitHeight + root.u(0.6)
                    color: "transparent"
                    border.width: 1
                    border.color: appPalette.midlight
                    radius: root.u(0.3)

                    Text {
                        id: folderText

                        objectName: "folderText"
                        anchors.fill: parent
                        anchors.leftMargin: root.u(0.3)
                        anchors.rightMargin: root.u(0.3)
                        verticalAlignment: Text.AlignVCenter
                        horizontalAlignment: Text.AlignLeft
                        text: settings.output.nativeDirPath
                        textFormat: Text.PlainText
                        elide: Text.ElideMiddle
                        font: root.font
                        color: appPalette.text
                        opacity: 0.7
                    }

                    MouseArea {
                        id: folderMouse

                        objectName: "folderMouse"
                        anchors.fill: parent
                        hoverEnabled: true
                        cursorShape: Qt.PointingHandCursor
                        onClicked: root.chooseOutputFolder()
                        onContainsMouseChanged: {
                            if (containsMouse) {
                                hoverTimer.restart()
                            } else {
                                hoverTimer.stop()
                                folderPopup.close()
                            }
                        }
                    }

                    Timer {
                        id: hoverTimer

                        interval: 500
                        onTriggered: folderPopup.open()
                    }

                    // The full path just above the box while the pointer rests on it.
                    // A plain item, not a popup: a popup would take the hover from
                    // the box and close itself at once.
                    Rectangle {
                        id: folderPopup

                        property bool opened: false

                        objectName: "folderPopup"
                        visible: opened
                        z: 10
                        y: -height - root.u(0.3)
                        width: folderPopupText.implicitWidth + 2 * root.u(0.3)
                        height: folderPopupText.implicitHeight + 2 * root.u(0.3)
                        color: appPalette.base
                        border.width: 1
                        border.color: appPalette.mid
                        radius: root.u(0.3)

                        function open() { opened = true }
                        function close() { opened = false }

                        Text {
                            id: folderPopupText

                            objectName: "folderPopupText"
                            anchors.centerIn: parent
                            text: settings.output.dirPath
                            textFormat: Text.PlainText
                            font.pixelSize: root.captionSize
                            color: appPalette.text
                        }
                    }
                }

                Button {
                    objectName: "folderButton"
                    text: "..."
                    Layout.preferredWidth: root.u(2.5)
                    onClicked: root.chooseOutputFolder()
                }
            }

            AppCheckBox {
                objectName: "overwriteCheck"
                visible: !settings.output.convertToSourceFolder
                text: qsTranslate("main", "Overwrite existing")
                checked: settings.output.overwriteExisting
                onToggled: settings.output.overwriteExisting = checked
            }
        }
    }

    Item {
        Layout.fillHeight: true
    }

    component Caption: Label {
        font.pixelSize: root.captionSize
        opacity: 0.6
    }

    component LevelLabel: Label {
        required property int level

        font.pixelSize: fontProbe.fontInfo.pixelSize * 0.8
        opacity: Math.round(optimizationSlider.value) === level ? 1.0 : 0.4
    }
}
