.pragma library

// Pure rules of the settings panel and the settings dialog: unit conversion,
// parsing of the typed resize sizes, the format and preset entries. No QML
// objects and no translations here, so the rules are testable as tables.

// Output formats as CompressionSettings numbers them.
const SameAsSource = 0
const JPEG = 1
const PNG = 2
const WebP = 3
const HEIC = 4
const AVIF = 5

const ResizePercent = 5
const PixelMinimum = 16
const PixelMaximum = 10000
const PercentEntries = [25, 33, 50, 67, 75]

// Bytes per unit: 0 bytes, 1 kilobytes, 2 megabytes (powers of 1024).
function unitFactor(unit) {
    if (unit === 2)
        return 1048576
    if (unit === 1)
        return 1024
    return 1
}

// Largest value the target-size box accepts in a unit.
function unitMaximum(unit) {
    if (unit === 2)
        return 100
    if (unit === 1)
        return 10000
    return 1000000
}

// The byte target as the box shows it: rounded to the unit, clamped to the
// box's range. Display only: the stored byte target is never rewritten from it.
function unitValue(bytes, unit) {
    const value = Math.round(bytes / unitFactor(unit))
    return Math.max(1, Math.min(unitMaximum(unit), value))
}

function unitBytes(value, unit) {
    return value * unitFactor(unit)
}

function digitsOf(text) {
    return String(text).replace(/[^0-9]/g, "")
}

// A typed pixel size ("1920", "1920 px", "1 920px"): its digits, clamped to
// the allowed range; text without digits keeps the current size.
function parsePixelText(text, current) {
    const digits = digitsOf(text)
    if (digits === "")
        return current
    const n = parseInt(digits, 10)
    return Math.max(PixelMinimum, Math.min(PixelMaximum, n))
}

function pixelText(value) {
    return value + " px"
}

// A typed percentage ("40", "40%", "40 %"): its number when it is 1..99,
// else -1 (nothing to apply).
function parsePercentText(text) {
    const digits = digitsOf(text)
    if (digits === "" || digits.length > 2)
        return -1
    const n = parseInt(digits, 10)
    return n >= 1 && n <= 99 ? n : -1
}

function percentText(value) {
    return value + "%"
}

// Index of the percent entry with this value, -1 when none has it.
function percentIndex(value) {
    return PercentEntries.indexOf(value)
}

// Which format's metadata warning shows: WebP or AVIF while metadata is kept,
// else SameAsSource (no warning).
function metadataWarningFormat(keepMetadata, outputFormat) {
    if (!keepMetadata)
        return SameAsSource
    if (outputFormat === WebP || outputFormat === AVIF)
        return outputFormat
    return SameAsSource
}

// The format combo's entries: { value, name, available }. An encoder that is
// missing leaves its format out, except when it is the stored format: then it
// stays, marked unavailable, so the combo shows what a batch will really try.
function formatEntries(heicSupported, avifSupported, currentFormat) {
    const entries = [
        { value: SameAsSource, name: "", available: true },
        { value: JPEG, name: "JPEG", available: true },
        { value: PNG, name: "PNG", available: true },
        { value: WebP, name: "WebP", available: true }
    ]
    if (heicSupported || currentFormat === HEIC)
        entries.push({ value: HEIC, name: "HEIC", available: heicSupported })
    if (avifSupported || currentFormat === AVIF)
        entries.push({ value: AVIF, name: "AVIF", available: avifSupported })
    return entries
}

// Index of the entry carrying this format, the first entry when none does.
function formatIndex(entries, format) {
    for (let i = 0; i < entries.length; ++i) {
        if (entries[i].value === format)
            return i
    }
    return 0
}

// The preset of combo entry k (entry 0 is "Custom"), or null.
function presetForEntry(presets, k) {
    if (!presets || k <= 0 || k > presets.length)
        return null
    return presets[k - 1]
}

// A stored preset entry that still exists, else 0 ("Custom").
function validPresetIndex(stored, entryCount) {
    return stored > 0 && stored < entryCount ? stored : 0
}

// The optimisation level a preset sets: its own, else Normal (1).
function presetOptimizationLevel(preset) {
    return preset.optimizationLevel === undefined ? 1 : preset.optimizationLevel
}

// Resize mode combo: entry i is mode i + 1.
function resizeModeIndex(mode) {
    return Math.max(0, mode - 1)
}

// Language combo: entry 0 is the automatic choice, entry i the (i-1)-th code.
function languageIndex(language, codes) {
    if (!language)
        return 0
    const i = codes.indexOf(language)
    return i < 0 ? 0 : i + 1
}

function languageCode(index, codes) {
    return index <= 0 || index > codes.length ? "" : codes[index - 1]
}
