.pragma library
.import com.norvale.shrinkwell 1.0 as Shrinkwell

// Pure helpers of the main window: no QML objects, so they are tested as tables.

// Compression modes and output formats, as CompressionSettings numbers them
// (CompressionSettings is not a type of the QML module, so its numbers are
// written here; item statuses come from the module's ImageSettings).
var ModeAuto = 0
var ModeLossless = 1
var ModeTargetSize = 2
var ModeTargetPercent = 3
var ModeSmartLossy = 4

var FormatSameAsSource = 0

// Sentinels of the estimate ratio.
var RatioUnknown = -1
var RatioTargetSize = -2

// The base unit of every size: the font's pixel size, a whole pixel, at least 1.
function baseUnitFor(pixelSize) {
    return Math.max(Math.round(pixelSize), 1)
}

// k base units in whole pixels.
function units(baseUnit, k) {
    return Math.round(baseUnit * k)
}

// "~1 h 30 min" style remaining time; empty for a negative (unknown) time.
function formatEta(sec) {
    if (sec < 0)
        return ""
    if (sec < 60)
        return qsTranslate("main", "~%1 s").arg(Math.max(Math.floor(sec), 1))
    var m = Math.floor(sec / 60 + 0.5)
    if (m < 60)
        return qsTranslate("main", "~%1 min").arg(m)
    if (m % 60 === 0)
        return qsTranslate("main", "~%1 h").arg(m / 60)
    return qsTranslate("main", "~%1 h %2 min").arg(Math.floor(m / 60)).arg(m % 60)
}

// Displayed sides of an image: EXIF orientations 5 to 8 swap them.
function orientedSize(width, height, orientation) {
    var w = width > 0 ? width : 0
    var h = height > 0 ? height : 0
    if (orientation >= 5 && orientation <= 8)
        return { width: h, height: w }
    return { width: w, height: h }
}

// Share of the pixels left after resizing (1 when nothing shrinks; never enlarges).
// p: { resizeEnabled, resizeMode, resizeTarget }
function resizeScale(width, height, p) {
    if (!p.resizeEnabled || width <= 0 || height <= 0)
        return 1
    var target = p.resizeTarget
    if (!(target > 0))
        return 1
    var nw = width
    var nh = height
    var shortSide = Math.min(width, height)
    var longSide = Math.max(width, height)
    switch (p.resizeMode) {
    case 1:
        if (target < width) { nw = target; nh = height * target / width }
        break
    case 2:
        if (target < height) { nh = target; nw = width * target / height }
        break
    case 3:
        if (target < shortSide) { nw = width * target / shortSide; nh = height * target / shortSide }
        break
    case 4:
        if (target < longSide) { nw = width * target / longSide; nh = height * target / longSide }
        break
    case 5:
        if (target < 100) { nw = width * target / 100; nh = height * target / 100 }
        break
    default:
        break
    }
    return nw * nh / (width * height)
}

// Estimated output bytes of one item; 0 when no estimate exists.
// width and height are as displayed (already swapped for the orientation).
// p: { ratio, targetFileSize, compressionMode, resizeEnabled, resizeMode, resizeTarget }
function estimateSize(originalSize, width, height, p) {
    if (!(originalSize > 0))
        return 0
    if (p.ratio === RatioTargetSize)
        return Math.min(p.targetFileSize, originalSize)
    if (p.ratio < 0)
        return 0
    var s = p.compressionMode === ModeTargetPercent ? 1 : resizeScale(width, height, p)
    return Math.min(Math.round(originalSize * p.ratio * s), originalSize)
}

// Status-bar sums over the items in model order.
// items: [{ status, originalSize, width, height, orientation }]
function pendingSums(items, p) {
    var r = { readyCount: 0, pendingCount: 0, pendingOriginal: 0, pendingEstimated: 0 }
    for (var i = 0; i < items.length; ++i) {
        var it = items[i]
        if (it.status === Shrinkwell.ImageSettings.Pending) {
            ++r.pendingCount
            continue
        }
        if (it.status !== Shrinkwell.ImageSettings.Ready)
            continue
        ++r.readyCount
        r.pendingOriginal += it.originalSize
        if (p.ratio === RatioTargetSize) {
            r.pendingEstimated += Math.min(p.targetFileSize, it.originalSize)
        } else if (p.ratio >= 0) {
            var d = orientedSize(it.width, it.height, it.orientation)
            r.pendingEstimated += estimateSize(it.originalSize, d.width, d.height, p)
        }
    }
    return r
}

function savingPercent(estimate, original) {
    return original > 0 ? 100 * (1 - estimate / original) : 0
}

// "saved 1.2 MiB (-34.5%)"
function savedSummary(savedText, percent, decimals) {
    return qsTranslate("main", "saved %1 (-%2%)").arg(savedText).arg(percent.toFixed(decimals))
}

// s: { ready, pendingEstimated, pendingPercent, ratioKnown }; fmt formats bytes.
function readyText(s, fmt) {
    var text = qsTranslate("main", "Ready: %1").arg(s.ready)
    if (s.ratioKnown && s.pendingEstimated > 0) {
        text += "  ~" + fmt(s.pendingEstimated)
        if (s.pendingPercent > 0.5)
            text += qsTranslate("main", " (-%1%)").arg(s.pendingPercent.toFixed(0))
    }
    return text
}

// s: { succeeded, savedDelta, savedPercent, bestPercent }
function doneText(s, fmt) {
    var text = qsTranslate("main", "Done: %1").arg(s.succeeded)
    if (s.savedDelta > 0)
        text += "  " + savedSummary(fmt(s.savedDelta), s.savedPercent, 1)
    if (s.bestPercent > s.savedPercent + 0.5)
        text += "  " + qsTranslate("main", "up to -%1%").arg(s.bestPercent.toFixed(0))
    return text
}

// s: { processed, total, eta, savedDelta, savedPercent }
function progressText(s, fmt) {
    var text = qsTranslate("main", "Compressing %1 of %2").arg(Math.min(s.processed + 1, s.total)).arg(s.total)
    var eta = formatEta(s.eta)
    if (eta !== "")
        text += " - " + qsTranslate("main", "%1 left").arg(eta)
    if (s.savedDelta > 0)
        text += " - " + savedSummary(fmt(s.savedDelta), s.savedPercent, 0)
    return text
}

// The folder of a source URL as the list shows it: no scheme, decoded, no file name.
// A Windows drive path ("/C:/...") loses its leading slash; a POSIX path keeps it.
function folderText(url) {
    var text = String(url)
    if (text.indexOf("file://") === 0) {
        text = text.substring(7)
        if (/^\/[A-Za-z]:/.test(text))
            text = text.substring(1)
    }
    var cut = text.lastIndexOf("/")
    if (cut < 0)
        return ""
    text = text.substring(0, cut)
    try {
        text = decodeURIComponent(text)
    } catch (e) {
        // A malformed escape is shown as it is.
    }
    if (text === "" && cut === 0)
        return "/"
    return text
}

// The local path of a file URL (what the file manager is asked to show).
function localPath(url) {
    var text = String(url)
    if (text.indexOf("file://") !== 0)
        return ""
    text = text.substring(7)
    if (/^\/[A-Za-z]:/.test(text))
        text = text.substring(1)
    try {
        return decodeURIComponent(text)
    } catch (e) {
        return text
    }
}

// Format argument of the estimate request: empty means "same as source".
function estimateFormat(outputFormat) {
    return ["", "jpeg", "png", "webp", "heic", "avif"][outputFormat] || ""
}

function lowerSuffix(fileName) {
    var name = String(fileName)
    var dot = name.lastIndexOf(".")
    return dot < 0 ? "" : name.substring(dot + 1).toLowerCase()
}

// The format a batch writes for this file, so the preview shows that result:
// a chosen format as it is; "same as source" keeps a written format and turns
// anything else (bmp, gif, tiff, jfif, ...) or an encoder that is missing into JPEG.
// writable(format) tells whether an encoder for heic/avif exists.
function previewFormat(fileName, outputFormat, writable) {
    var chosen = ["", "jpg", "png", "webp", "heic", "avif"][outputFormat]
    if (chosen)
        return chosen
    var s = lowerSuffix(fileName)
    if (s === "jpeg")
        s = "jpg"
    if (s === "heif")
        s = "heic"
    if (["jpg", "png", "webp", "heic", "avif"].indexOf(s) < 0)
        return "jpg"
    if ((s === "heic" || s === "avif") && !writable(s))
        return "jpg"
    return s
}

// Image URL of one side of the preview; versions only grow, so a URL is never reused.
function previewUrl(side, version, source) {
    if (!(version > 0))
        return ""
    return "image://preview/" + side + "?v=" + version + "&" + source
}

// Position for a restored window: where it is when enough of it lies on a screen
// (a title bar's worth), else on the primary screen (the first in the list).
// rect: { x, y, width, height }; screens: [{ x, y, width, height }]
function placeOnScreens(rect, screens) {
    if (!screens || screens.length === 0)
        return { x: rect.x, y: rect.y }
    var needW = Math.min(rect.width, 40)
    var needH = Math.min(rect.height, 40)
    for (var i = 0; i < screens.length; ++i) {
        var s = screens[i]
        var w = Math.min(rect.x + rect.width, s.x + s.width) - Math.max(rect.x, s.x)
        var h = Math.min(rect.y + rect.height, s.y + s.height) - Math.max(rect.y, s.y)
        if (w >= needW && h >= needH)
            return { x: rect.x, y: rect.y }
    }
    var p = screens[0]
    return {
        x: p.x + Math.max(0, Math.round((p.width - rect.width) / 2)),
        y: p.y + Math.max(0, Math.round((p.height - rect.height) / 2))
    }
}
