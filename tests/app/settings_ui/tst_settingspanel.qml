import QtQuick
import QtQuick.Controls
import QtTest
import Qt.labs.settings 1.0

import "qrc:/qml/Shrinkwell"

TestCase {
    id: testCase

    name: "SettingsPanel"
    when: windowShown
    width: 360
    height: 1100
    visible: true

    Component {
        id: spyComponent

        SignalSpy {}
    }

    Component {
        id: panelComponent

        SettingsPanel {
            width: 340
            presetStore: Settings {
                property int presetIndex: 0

                category: "Preset"
            }
        }
    }

    function init() {
        backend.reset()
        testHelper.resetSettings()
    }

    function createPanel() {
        const panel = createTemporaryObject(panelComponent, testCase)
        verify(panel)
        return panel
    }

    function child(panel, name) {
        const item = findChild(panel, name)
        verify(item, name)
        return item
    }

    // Opens the combo's list and clicks entry k, as a user would.
    function choose(combo, k) {
        combo.popup.open()
        tryCompare(combo.popup, "opened", true, 60000)
        const list = combo.popup.contentItem
        list.positionViewAtIndex(k, ListView.Contain)
        const item = list.itemAtIndex(k)
        verify(item, "entry " + k)
        mouseClick(item)
        if (combo.popup.opened) {
            combo.popup.close()
            tryCompare(combo.popup, "opened", false, 60000)
        }
    }

    function entryTexts(combo) {
        const texts = []
        for (let i = 0; i < combo.count; ++i)
            texts.push(combo.textAt(i))
        return texts
    }

    // Replaces the whole text, or with `keep` set only the number in front,
    // leaving the box's own unit or sign in place, then confirms.
    function typeInto(field, text, keep) {
        field.forceActiveFocus()
        if (keep) {
            const digits = field.text.match(/^\d*/)[0].length
            field.select(0, digits)
        } else {
            field.selectAll()
        }
        keyClick(Qt.Key_Delete)
        for (const ch of text)
            keyClick(ch)
        keyClick(Qt.Key_Return)
    }

    function test_presetsFillTheSettings() {
        const panel = createPanel()
        const combo = child(panel, "presetCombo")
        const c = settings.compression
        const r = settings.resize
        compare(entryTexts(combo), ["Custom", "Web", "Email", "Social", "Lossless", "Archive"])
        compare(combo.displayText, "Custom")
        verify(child(panel, "modeCombo").visible)

        choose(combo, 1)
        compare(combo.currentIndex, 1)
        compare(c.outputFormat, 1)
        compare(c.compressionMode, 0)
        compare(c.quality, 80)
        compare(r.enabled, true)
        compare(r.mode, 4)
        compare(r.sizeForMode(4), 1920)
        compare(c.optimizationLevel, 1)
        verify(!child(panel, "modeCombo").visible, "the mode combo hides while a preset is shown")
        tryCompare(panel, "presetIndex", 1, 60000)

        r.setSizeForMode(1, 777)
        choose(combo, 5)
        compare(combo.displayText, "Archive")
        compare(c.outputFormat, 0)
        compare(c.compressionMode, 1)
        compare(c.quality, 100)
        compare(r.enabled, false)
        compare(c.optimizationLevel, 3)

        choose(combo, 4)
        compare(combo.displayText, "Lossless")
        compare(c.optimizationLevel, 1, "the level does not carry over from the previous preset")
        // Both presets turn resizing off: mode and sizes stay as they were.
        r.enabled = true
        compare(r.mode, 4)
        compare(r.sizeForMode(4), 1920)
        compare(r.sizeForMode(1), 777)
        compare(combo.currentIndex, 0, "switching resizing on is a change of the user")
        tryCompare(panel, "presetIndex", 0, 60000)
        tryVerify(() => testHelper.storedValue("Preset/presetIndex") == 0, 60000)
    }

    function test_customCannotBeChosen() {
        const panel = createPanel()
        const combo = child(panel, "presetCombo")
        choose(combo, 3)
        compare(combo.displayText, "Social")
        choose(combo, 0)
        compare(combo.currentIndex, 3, "the Custom entry is disabled in the list")
        compare(settings.compression.quality, 85)
    }

    function test_userChangesReturnToCustom_data() {
        return [
            { tag: "quality", custom: true, change: () => settings.compression.quality = 42 },
            { tag: "format", custom: true, change: () => settings.compression.outputFormat = 3 },
            { tag: "mode", custom: true, change: () => settings.compression.compressionMode = 4 },
            { tag: "target size", custom: true, change: () => settings.compression.targetFileSize = 1000 },
            { tag: "target percent", custom: true, change: () => settings.compression.targetPercent = 20 },
            { tag: "target unit", custom: true, change: () => settings.compression.targetSizeUnit = 2 },
            { tag: "optimization", custom: true, change: () => settings.compression.optimizationLevel = 2 },
            { tag: "resize on/off", custom: true, change: () => settings.resize.enabled = false },
            { tag: "resize mode", custom: false, change: () => settings.resize.mode = 1 },
            { tag: "resize size", custom: false, change: () => settings.resize.setSizeForMode(4, 1000) },
            { tag: "metadata", custom: false, change: () => settings.compression.keepMetadata = false },
            { tag: "GPS", custom: false, change: () => settings.compression.keepGPS = true },
            { tag: "colour profiles", custom: false, change: () => settings.compression.stripColorProfiles = true },
            { tag: "output folder", custom: false, change: () => settings.output.dirPath = "/tmp/elsewhere" },
            { tag: "overwrite", custom: false, change: () => settings.output.overwriteExisting = true }
        ]
    }

    function test_userChangesReturnToCustom(data) {
        const panel = createPanel()
        const combo = child(panel, "presetCombo")
        choose(combo, 3)
        tryCompare(panel, "presetIndex", 3, 60000)
        data.change()
        compare(combo.currentIndex, data.custom ? 0 : 3)
        tryCompare(panel, "presetIndex", data.custom ? 0 : 3, 60000)
    }

    function test_sliderMoveReturnsToCustomAndIsStored() {
        const panel = createPanel()
        const combo = child(panel, "presetCombo")
        choose(combo, 3)
        const slider = child(panel, "qualitySlider")
        slider.forceActiveFocus()
        keyClick(Qt.Key_Right)
        compare(settings.compression.quality, 86)
        compare(combo.displayText, "Custom")
        tryVerify(() => testHelper.storedValue("Preset/presetIndex") == 0, 60000)

        // Editing the resize size leaves a preset shown.
        choose(combo, 3)
        tryVerify(() => testHelper.storedValue("Preset/presetIndex") == 3, 60000)
        const spin = child(panel, "resizeSpin")
        spin.forceActiveFocus()
        keyClick(Qt.Key_Up)
        compare(settings.resize.sizeForMode(4), 1201)
        compare(combo.currentIndex, 3)
    }

    function test_storedIndexAtStart_data() {
        return [
            { tag: "a preset", stored: 2, shown: 2, kept: 2 },
            { tag: "beyond the five presets", stored: 9, shown: 0, kept: 0 },
            { tag: "negative", stored: -1, shown: 0, kept: 0 },
            { tag: "custom", stored: 0, shown: 0, kept: 0 }
        ]
    }

    function test_storedIndexAtStart(data) {
        testHelper.storeValue("Preset/presetIndex", data.stored)
        settings.compression.quality = 63
        const panel = createPanel()
        const combo = child(panel, "presetCombo")
        compare(combo.currentIndex, data.shown)
        compare(panel.presetIndex, data.kept)
        tryVerify(() => testHelper.storedValue("Preset/presetIndex") == data.kept, 60000)
        compare(settings.compression.quality, 63, "the stored preset is shown, not applied again")
    }

    function test_targetSizeUnits_data() {
        return [
            { tag: "512000 B in MB", bytes: 512000, unit: 2, shown: 1, upBytes: 2 * 1048576 },
            { tag: "200 KB", bytes: 204800, unit: 1, shown: 200, upBytes: 201 * 1024 },
            { tag: "bytes", bytes: 4096, unit: 0, shown: 4096, upBytes: 4097 },
            { tag: "above the KB box", bytes: 50 * 1048576, unit: 1, shown: 10000, upBytes: -1 }
        ]
    }

    function test_targetSizeUnits(data) {
        settings.compression.compressionMode = 2
        settings.compression.targetSizeUnit = data.unit
        settings.compression.targetFileSize = data.bytes
        const panel = createPanel()
        const spin = child(panel, "targetSpin")
        verify(spin.visible)
        compare(child(panel, "unitCombo").currentIndex, data.unit)
        compare(spin.value, data.shown)
        compare(settings.compression.targetFileSize, data.bytes, "a clamped display never writes back")

        spin.forceActiveFocus()
        keyClick(Qt.Key_Up)
        compare(settings.compression.targetFileSize, data.upBytes < 0 ? data.bytes : data.upBytes)
    }

    function test_targetUnitChangeKeepsTheBytes() {
        settings.compression.compressionMode = 2
        settings.compression.targetSizeUnit = 2
        settings.compression.targetFileSize = 512000
        const panel = createPanel()
        const spin = child(panel, "targetSpin")
        const unit = child(panel, "unitCombo")
        choose(unit, 1)
        compare(settings.compression.targetSizeUnit, 1)
        compare(spin.value, 500)
        choose(unit, 0)
        compare(spin.value, 512000)
        choose(unit, 2)
        compare(spin.value, 1)
        compare(settings.compression.targetFileSize, 512000)
    }

    function test_formatCombo_data() {
        return [
            { tag: "all encoders", hevc: true, av1: true, stored: 4,
                entries: ["Same as source", "JPEG", "PNG", "WebP", "HEIC", "AVIF"], shown: "HEIC" },
            { tag: "no HEVC encoder", hevc: false, av1: true, stored: 3,
                entries: ["Same as source", "JPEG", "PNG", "WebP", "AVIF"], shown: "WebP" },
            { tag: "no AV1 encoder", hevc: true, av1: false, stored: 0,
                entries: ["Same as source", "JPEG", "PNG", "WebP", "HEIC"], shown: "Same as source" },
            { tag: "stored HEIC without its encoder", hevc: false, av1: false, stored: 4,
                entries: ["Same as source", "JPEG", "PNG", "WebP", "HEIC (not available)"],
                shown: "HEIC (not available)" },
            { tag: "stored AVIF without its encoder", hevc: true, av1: false, stored: 5,
                entries: ["Same as source", "JPEG", "PNG", "WebP", "HEIC", "AVIF (not available)"],
                shown: "AVIF (not available)" }
        ]
    }

    function test_formatCombo(data) {
        backend.hevcEncoder = data.hevc
        backend.av1Encoder = data.av1
        settings.compression.outputFormat = data.stored
        const panel = createPanel()
        const combo = child(panel, "formatCombo")
        compare(combo.count, data.entries.length)
        const texts = []
        for (let i = 0; i < combo.count; ++i)
            texts.push(panel.formatName(panel.formatChoices[i]))
        compare(texts, data.entries)
        compare(combo.displayText, data.shown)
        compare(settings.compression.outputFormat, data.stored, "showing never rewrites the setting")

        // An unavailable entry cannot be chosen; a real one can, and then the
        // unavailable entry leaves the list.
        const last = panel.formatChoices[combo.count - 1]
        choose(combo, combo.count - 1)
        compare(settings.compression.outputFormat, last.available ? last.value : data.stored)
        compare(combo.displayText, panel.formatName(last))
        choose(combo, 3)
        compare(settings.compression.outputFormat, 3)
        compare(combo.displayText, "WebP")
        verify(panel.formatChoices.every(e => e.available))
    }

    function test_metadataWarning_data() {
        return [
            { tag: "WebP", keep: true, format: 3, text: "WebP: some metadata fields may not survive conversion" },
            { tag: "AVIF", keep: true, format: 5, text: "AVIF: some metadata fields may not survive conversion" },
            { tag: "WebP, metadata stripped", keep: false, format: 3, text: "" },
            { tag: "JPEG", keep: true, format: 1, text: "" },
            { tag: "HEIC", keep: true, format: 4, text: "" }
        ]
    }

    function test_metadataWarning(data) {
        settings.compression.keepMetadata = data.keep
        settings.compression.outputFormat = data.format
        const panel = createPanel()
        const warning = child(panel, "metadataWarning")
        compare(warning.visible, data.text !== "")
        if (data.text !== "")
            compare(warning.text, data.text)
        // Follows the settings live.
        settings.compression.keepMetadata = !data.keep
        compare(warning.visible, data.text === "" && (data.format === 3 || data.format === 5))
    }

    function test_modeControls_data() {
        return [
            { tag: "auto", mode: 0, shown: "qualitySlider" },
            { tag: "target size", mode: 2, shown: "targetSpin" },
            { tag: "reduce to percent", mode: 3, shown: "percentSlider" },
            { tag: "smart", mode: 4, shown: "smartNote" },
            { tag: "lossless", mode: 1, shown: "" }
        ]
    }

    function test_modeControls(data) {
        settings.compression.compressionMode = data.mode
        const panel = createPanel()
        for (const name of ["qualitySlider", "targetSpin", "percentSlider", "smartNote"]) {
            const item = child(panel, name)
            compare(item.visible, name === data.shown, name)
        }
        compare(child(panel, "modeCombo").currentIndex, data.mode)
    }

    function test_modeComboAndSliders() {
        const panel = createPanel()
        choose(child(panel, "modeCombo"), 3)
        compare(settings.compression.compressionMode, 3)
        const percent = child(panel, "percentSlider")
        compare(child(panel, "percentValue").text, "50% of original")
        percent.forceActiveFocus()
        keyClick(Qt.Key_Left)
        compare(settings.compression.targetPercent, 49)
        compare(child(panel, "percentValue").text, "49% of original")

        const level = child(panel, "optimizationSlider")
        level.forceActiveFocus()
        keyClick(Qt.Key_Right)
        keyClick(Qt.Key_Right)
        compare(settings.compression.optimizationLevel, 3)
        keyClick(Qt.Key_Right)
        compare(settings.compression.optimizationLevel, 3)
    }

    function test_resizeBoxFollowsPresetSizes() {
        settings.resize.mode = 4
        compare(settings.resize.enabled, true)
        const panel = createPanel()
        const spin = child(panel, "resizeSpin")
        compare(spin.value, 600)
        compare(spin.displayText, "600 px")
        choose(child(panel, "presetCombo"), 2)
        compare(spin.value, 800, "the Email preset's long side shows at once")
        settings.resize.setSizeForMode(4, 1500)
        compare(spin.value, 1500)
        choose(child(panel, "resizeModeCombo"), 1)
        compare(settings.resize.mode, 2)
        compare(spin.value, 300)
        compare(child(panel, "resizeDescription").text, settings.resize.description)
    }

    function test_pixelBoxAcceptsItsOwnText_data() {
        return [
            { tag: "number with unit", text: "1920 px", size: 1920 },
            { tag: "bare number", text: "1280", size: 1280 },
            { tag: "below the range", text: "5", size: 16 },
            { tag: "unit glued on", text: "720px", size: 720 },
            { tag: "number edited in the shown text", text: "1280", keep: true, size: 1280 }
        ]
    }

    function test_pixelBoxAcceptsItsOwnText(data) {
        settings.resize.mode = 1
        const panel = createPanel()
        const spin = child(panel, "resizeSpin")
        verify(spin.contentItem.acceptableInput, "the box accepts its own text")
        typeInto(spin.contentItem, data.text, data.keep)
        compare(settings.resize.sizeForMode(1), data.size)
        compare(spin.displayText, data.size + " px")
    }

    function test_clampedResizeSizeIsNotWrittenBack() {
        settings.resize.setSizeForMode(1, 5)
        settings.resize.mode = 1
        const panel = createPanel()
        compare(child(panel, "resizeSpin").value, 16)
        compare(settings.resize.sizeForMode(1), 5)
    }

    function test_percentCombo_data() {
        return [
            { tag: "typed with its sign", text: "40%", size: 40 },
            { tag: "typed bare", text: "40", size: 40 },
            { tag: "an entry's text", text: "67%", size: 67 },
            { tag: "zero changes nothing", text: "0", size: 50 },
            { tag: "three digits are refused", text: "100", size: 10 },
            { tag: "number edited before the shown sign", text: "40", keep: true, size: 40 }
        ]
    }

    function test_percentCombo(data) {
        settings.resize.mode = 5
        const panel = createPanel()
        const combo = child(panel, "percentCombo")
        verify(combo.visible)
        verify(!child(panel, "resizeSpin").visible)
        compare(combo.currentIndex, 2)
        compare(combo.editText, "50%")
        verify(combo.acceptableInput, "the combo accepts its entries' texts")
        typeInto(combo.contentItem, data.text, data.keep)
        compare(settings.resize.sizeForMode(5), data.size)
    }

    function test_percentComboEntriesAndStoredValue() {
        settings.resize.setSizeForMode(5, 40)
        settings.resize.mode = 5
        const panel = createPanel()
        const combo = child(panel, "percentCombo")
        compare(combo.currentIndex, -1)
        compare(combo.editText, "40%")
        choose(combo, 1)
        compare(settings.resize.sizeForMode(5), 33)
        compare(combo.editText, "33%")
        compare(child(panel, "resizeDescription").text, settings.resize.description)
    }

    function test_folderLine() {
        settings.output.dirPath = "/tmp/photos/out"
        const panel = createPanel()
        const text = child(panel, "folderText")
        compare(text.text, settings.output.nativeDirPath)
        compare(text.textFormat, Text.PlainText)

        // The full path shows above the box once the pointer rests on it.
        // (Under the test platform Qt Quick's own per-frame hover check does
        // not see the test's pointer, so the tip may close again at once:
        // what counts is that it opened.)
        const box = child(panel, "folderBox")
        const popup = child(panel, "folderPopup")
        const hover = child(panel, "folderMouse")
        const opening = createTemporaryObject(spyComponent, testCase, { target: popup, signalName: "openedChanged" })
        mouseMove(box, box.width / 2, box.height / 2)
        tryCompare(hover, "containsMouse", true, 60000)
        opening.wait(60000)
        compare(child(panel, "folderPopupText").text, settings.output.dirPath)
        compare(child(panel, "folderPopupText").textFormat, Text.PlainText)
        verify(popup.mapToItem(box, 0, popup.height).y < 0, "above the box")
        mouseMove(panel, 5, 5)
        tryCompare(popup, "opened", false, 60000)

        backend.folderAnswer = ""
        mouseClick(box)
        compare(backend.folderRequests, ["/tmp/photos/out"])
        compare(settings.output.dirPath, "/tmp/photos/out", "a cancelled chooser changes nothing")

        backend.folderAnswer = "/tmp/other <b>folder</b>"
        mouseClick(child(panel, "folderButton"))
        compare(backend.folderRequests, ["/tmp/photos/out", "/tmp/photos/out"])
        compare(settings.output.dirPath, "/tmp/other <b>folder</b>")
        compare(text.text, "/tmp/other <b>folder</b>")

        mouseClick(child(panel, "sourceFolderCheck"))
        compare(settings.output.convertToSourceFolder, true)
        verify(!child(panel, "folderLine").visible)
        verify(!child(panel, "overwriteCheck").visible)
    }

    function test_checkBoxesWriteOnClick() {
        const panel = createPanel()
        mouseClick(child(panel, "resizeCheck"))
        compare(settings.resize.enabled, true)
        verify(child(panel, "resizeModeCombo").visible)
        mouseClick(child(panel, "overwriteCheck"))
        compare(settings.output.overwriteExisting, true)
        settings.output.overwriteExisting = false
        compare(child(panel, "overwriteCheck").checked, false, "the box follows the setting after a click")
    }
}
