import QtQuick
import QtTest

import "qrc:/qml/Shrinkwell/settingslogic.js" as Logic

TestCase {
    name: "SettingsLogic"

    function test_unitValue_data() {
        return [
            { tag: "512000 B in MB rounds to 0, shown as the minimum 1", bytes: 512000, unit: 2, shown: 1 },
            { tag: "200 KB", bytes: 204800, unit: 1, shown: 200 },
            { tag: "1.5 KB rounds up", bytes: 1536, unit: 1, shown: 2 },
            { tag: "bytes as they are", bytes: 777, unit: 0, shown: 777 },
            { tag: "bytes above the box's maximum", bytes: 5000000, unit: 0, shown: 1000000 },
            { tag: "KB above the box's maximum", bytes: 20 * 1048576, unit: 1, shown: 10000 },
            { tag: "MB above the box's maximum", bytes: 300 * 1048576, unit: 2, shown: 100 }
        ]
    }

    function test_unitValue(data) {
        compare(Logic.unitValue(data.bytes, data.unit), data.shown)
    }

    function test_unitBytes_data() {
        return [
            { tag: "bytes", value: 300, unit: 0, bytes: 300 },
            { tag: "kilobytes", value: 300, unit: 1, bytes: 307200 },
            { tag: "megabytes", value: 3, unit: 2, bytes: 3145728 }
        ]
    }

    function test_unitBytes(data) {
        compare(Logic.unitBytes(data.value, data.unit), data.bytes)
        compare(Logic.unitMaximum(0), 1000000)
        compare(Logic.unitMaximum(1), 10000)
        compare(Logic.unitMaximum(2), 100)
    }

    function test_parsePixelText_data() {
        return [
            { tag: "the box's own text", text: "1920 px", current: 600, result: 1920 },
            { tag: "a bare number", text: "1280", current: 600, result: 1280 },
            { tag: "no space before px", text: "800px", current: 600, result: 800 },
            { tag: "no digits keeps the current size", text: " px", current: 600, result: 600 },
            { tag: "empty keeps the current size", text: "", current: 640, result: 640 },
            { tag: "below the minimum", text: "5", current: 600, result: 16 },
            { tag: "above the maximum", text: "99999 px", current: 600, result: 10000 }
        ]
    }

    function test_parsePixelText(data) {
        compare(Logic.parsePixelText(data.text, data.current), data.result)
        compare(Logic.pixelText(data.result), data.result + " px")
    }

    function test_parsePercentText_data() {
        return [
            { tag: "an entry's own text", text: "40%", result: 40 },
            { tag: "a bare number", text: "40", result: 40 },
            { tag: "with a blank before the sign", text: "67 %", result: 67 },
            { tag: "zero", text: "0", result: -1 },
            { tag: "one hundred", text: "100", result: -1 },
            { tag: "no digits", text: "%", result: -1 },
            { tag: "lowest", text: "1%", result: 1 },
            { tag: "highest", text: "99", result: 99 }
        ]
    }

    function test_parsePercentText(data) {
        compare(Logic.parsePercentText(data.text), data.result)
    }

    function test_metadataWarning_data() {
        return [
            { tag: "WebP with metadata", keep: true, format: 3, warning: 3 },
            { tag: "AVIF with metadata", keep: true, format: 5, warning: 5 },
            { tag: "WebP without metadata", keep: false, format: 3, warning: 0 },
            { tag: "AVIF without metadata", keep: false, format: 5, warning: 0 },
            { tag: "JPEG", keep: true, format: 1, warning: 0 },
            { tag: "PNG", keep: true, format: 2, warning: 0 },
            { tag: "HEIC", keep: true, format: 4, warning: 0 },
            { tag: "same as source", keep: true, format: 0, warning: 0 }
        ]
    }

    function test_metadataWarning(data) {
        compare(Logic.metadataWarningFormat(data.keep, data.format), data.warning)
    }

    function test_formatEntries_data() {
        return [
            { tag: "both encoders", heic: true, avif: true, current: 0, values: [0, 1, 2, 3, 4, 5], unavailable: [] },
            { tag: "no HEVC encoder", heic: false, avif: true, current: 0, values: [0, 1, 2, 3, 5], unavailable: [] },
            { tag: "no AV1 encoder", heic: true, avif: false, current: 3, values: [0, 1, 2, 3, 4], unavailable: [] },
            { tag: "stored HEIC without its encoder", heic: false, avif: false, current: 4,
                values: [0, 1, 2, 3, 4], unavailable: [4] },
            { tag: "stored AVIF without its encoder", heic: true, avif: false, current: 5,
                values: [0, 1, 2, 3, 4, 5], unavailable: [5] }
        ]
    }

    function test_formatEntries(data) {
        const entries = Logic.formatEntries(data.heic, data.avif, data.current)
        compare(entries.map(e => e.value), data.values)
        compare(entries.filter(e => !e.available).map(e => e.value), data.unavailable)
        compare(entries[Logic.formatIndex(entries, data.current)].value, data.current)
        compare(Logic.formatIndex(entries, 9), 0)
    }

    function test_presetIndex_data() {
        return [
            { tag: "custom", stored: 0, count: 6, shown: 0 },
            { tag: "a preset", stored: 3, count: 6, shown: 3 },
            { tag: "the last preset", stored: 5, count: 6, shown: 5 },
            { tag: "beyond the list", stored: 9, count: 6, shown: 0 },
            { tag: "one beyond the list", stored: 6, count: 6, shown: 0 },
            { tag: "negative", stored: -2, count: 6, shown: 0 }
        ]
    }

    function test_presetIndex(data) {
        compare(Logic.validPresetIndex(data.stored, data.count), data.shown)
    }

    // The shipped presets, field by field; Archive alone names its level.
    function test_shippedPresets() {
        const presets = backend.loadPresets()
        compare(presets.length, 5)
        const expected = [
            { name: "Web", format: 1, mode: 0, quality: 80, resize: true, resizeMode: 4, resizeValue: 1920 },
            { name: "Email", format: 1, mode: 0, quality: 70, resize: true, resizeMode: 4, resizeValue: 800 },
            { name: "Social", format: 1, mode: 0, quality: 85, resize: true, resizeMode: 4, resizeValue: 1200 },
            { name: "Lossless", format: 0, mode: 1, quality: 100, resize: false, resizeMode: 4, resizeValue: 1920 },
            { name: "Archive", format: 0, mode: 1, quality: 100, resize: false, resizeMode: 4, resizeValue: 1920,
                optimizationLevel: 3 }
        ]
        for (let i = 0; i < 5; ++i) {
            compare(Object.keys(presets[i]).sort(), Object.keys(expected[i]).sort(), expected[i].name)
            for (const key in expected[i])
                compare(presets[i][key], expected[i][key], expected[i].name + " " + key)
        }
    }

    function test_presetForEntry() {
        const presets = [{ name: "A" }, { name: "B", optimizationLevel: 3 }]
        compare(Logic.presetForEntry(presets, 0), null)
        compare(Logic.presetForEntry(presets, 1).name, "A")
        compare(Logic.presetForEntry(presets, 2).name, "B")
        compare(Logic.presetForEntry(presets, 3), null)
        compare(Logic.presetOptimizationLevel(presets[0]), 1)
        compare(Logic.presetOptimizationLevel(presets[1]), 3)
    }

    function test_language_data() {
        const codes = ["en", "de", "fr"]
        return [
            { tag: "automatic", language: "", codes: codes, index: 0 },
            { tag: "German", language: "de", codes: codes, index: 2 },
            { tag: "a code not in the list", language: "xx", codes: codes, index: 0 }
        ]
    }

    function test_language(data) {
        compare(Logic.languageIndex(data.language, data.codes), data.index)
        compare(Logic.languageCode(data.index, data.codes), data.index === 0 ? "" : data.language)
    }
}
