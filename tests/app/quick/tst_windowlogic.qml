import QtQuick
import QtTest
import com.norvale.shrinkwell 1.0
import "qrc:/qml/Shrinkwell/WindowLogic.js" as Logic

// The window's pure logic as tables.
TestCase {
    name: "WindowLogic"

    function params(overrides) {
        const p = { ratio: 0.5, targetFileSize: 0, compressionMode: Logic.ModeAuto,
                    resizeEnabled: false, resizeMode: 0, resizeTarget: -1 }
        for (const key in overrides)
            p[key] = overrides[key]
        return p
    }

    function test_formatEta_data() {
        return [
            { tag: "unknown", sec: -1, text: "" },
            { tag: "zero is one second", sec: 0, text: "~1 s" },
            { tag: "59 s", sec: 59, text: "~59 s" },
            { tag: "89 s rounds to one minute", sec: 89, text: "~1 min" },
            { tag: "90 s rounds half up", sec: 90, text: "~2 min" },
            { tag: "3570 s carries into the hour", sec: 3570, text: "~1 h" },
            { tag: "3659 s", sec: 3659, text: "~1 h 1 min" },
            { tag: "5400 s", sec: 5400, text: "~1 h 30 min" },
            { tag: "7170 s", sec: 7170, text: "~2 h" },
            { tag: "100 hours", sec: 360000, text: "~100 h" }
        ]
    }

    function test_formatEta(data) {
        compare(Logic.formatEta(data.sec), data.text)
    }

    function test_estimateSize_data() {
        return [
            { tag: "no ratio yet", size: 1000, w: 100, h: 100, p: { ratio: -1 }, expected: 0 },
            { tag: "empty file", size: 0, w: 100, h: 100, p: {}, expected: 0 },
            { tag: "plain ratio", size: 1000, w: 100, h: 100, p: {}, expected: 500 },
            { tag: "ratio never grows a file", size: 1000, w: 100, h: 100, p: { ratio: 1.4 }, expected: 1000 },
            { tag: "target size caps at the source", size: 1000, w: 100, h: 100,
              p: { ratio: -2, targetFileSize: 300 }, expected: 300 },
            { tag: "target size above the source", size: 1000, w: 100, h: 100,
              p: { ratio: -2, targetFileSize: 5000 }, expected: 1000 },
            { tag: "target size ignores resizing", size: 1000, w: 4000, h: 3000,
              p: { ratio: -2, targetFileSize: 300, resizeEnabled: true, resizeMode: 1, resizeTarget: 100 }, expected: 300 },
            { tag: "by width halves each side", size: 1000, w: 400, h: 300,
              p: { resizeEnabled: true, resizeMode: 1, resizeTarget: 200 }, expected: 125 },
            { tag: "by width never enlarges", size: 1000, w: 400, h: 300,
              p: { resizeEnabled: true, resizeMode: 1, resizeTarget: 800 }, expected: 500 },
            { tag: "by height", size: 1000, w: 400, h: 300,
              p: { resizeEnabled: true, resizeMode: 2, resizeTarget: 150 }, expected: 125 },
            { tag: "short side", size: 1000, w: 400, h: 200,
              p: { resizeEnabled: true, resizeMode: 3, resizeTarget: 100 }, expected: 125 },
            { tag: "long side", size: 1000, w: 400, h: 200,
              p: { resizeEnabled: true, resizeMode: 4, resizeTarget: 200 }, expected: 125 },
            { tag: "percent", size: 1000, w: 400, h: 200,
              p: { resizeEnabled: true, resizeMode: 5, resizeTarget: 50 }, expected: 125 },
            { tag: "resizing off", size: 1000, w: 400, h: 200,
              p: { resizeEnabled: false, resizeMode: 5, resizeTarget: 50 }, expected: 500 },
            { tag: "unknown dimensions keep the size", size: 1000, w: 0, h: 0,
              p: { resizeEnabled: true, resizeMode: 1, resizeTarget: 10 }, expected: 500 },
            { tag: "reduce to percent ignores resizing", size: 1000, w: 400, h: 300,
              p: { ratio: 0.3, compressionMode: 3, resizeEnabled: true, resizeMode: 1, resizeTarget: 200 }, expected: 300 }
        ]
    }

    function test_estimateSize(data) {
        compare(Logic.estimateSize(data.size, data.w, data.h, params(data.p)), data.expected)
    }

    function test_orientation_swaps_sides_data() {
        return [
            { tag: "upright", o: 1, w: 400, h: 300 },
            { tag: "upside down", o: 3, w: 400, h: 300 },
            { tag: "orientation 6 turns", o: 6, w: 300, h: 400 },
            { tag: "orientation 8 turns", o: 8, w: 300, h: 400 }
        ]
    }

    function test_orientation_swaps_sides(data) {
        const d = Logic.orientedSize(400, 300, data.o)
        compare(d.width, data.w)
        compare(d.height, data.h)
        // A portrait photo stored sideways: by width 150 keeps half of the
        // upright width (300), not 150 of the stored 400.
        const p = params({ resizeEnabled: true, resizeMode: 1, resizeTarget: 150 })
        const expected = Math.round(1000 * 0.5 * (150 / d.width) * (150 / d.width))
        compare(Logic.estimateSize(1000, d.width, d.height, p), expected)
    }

    function test_pendingSums() {
        const items = [
            { status: ImageSettings.Ready, originalSize: 1000, width: 400, height: 300, orientation: 0 },
            { status: ImageSettings.Pending, originalSize: 5000, width: 0, height: 0, orientation: 0 },
            { status: ImageSettings.Done, originalSize: 7000, width: 0, height: 0, orientation: 0 },
            { status: ImageSettings.Error, originalSize: 7000, width: 0, height: 0, orientation: 0 },
            { status: ImageSettings.Ready, originalSize: 2000, width: 300, height: 400, orientation: 6 }
        ]
        let r = Logic.pendingSums(items, params({ resizeEnabled: true, resizeMode: 1, resizeTarget: 200 }))
        compare(r.readyCount, 2)
        compare(r.pendingCount, 1)
        compare(r.pendingOriginal, 3000)
        // 1000 * 0.5 * 1/4 + 2000 * 0.5 * 1/4 (the second is 400 wide once upright)
        compare(r.pendingEstimated, 125 + 250)

        r = Logic.pendingSums(items, params({ ratio: -2, targetFileSize: 1500,
                                              resizeEnabled: true, resizeMode: 1, resizeTarget: 10 }))
        compare(r.pendingEstimated, 1000 + 1500, "target size: min(target, source) whatever the resize")

        r = Logic.pendingSums(items, params({ ratio: -1 }))
        compare(r.readyCount, 2)
        compare(r.pendingEstimated, 0, "no estimate before the ratio arrives")
    }

    function fmt(bytes) {
        return bytes + " B"
    }

    function test_statusTexts_data() {
        return [
            { tag: "ready without ratio", kind: "ready",
              s: { ready: 3, pendingEstimated: 500, pendingPercent: 50, ratioKnown: false }, text: "Ready: 3" },
            { tag: "ready with saving", kind: "ready",
              s: { ready: 3, pendingEstimated: 500, pendingPercent: 50, ratioKnown: true }, text: "Ready: 3  ~500 B (-50%)" },
            { tag: "ready with a tiny saving", kind: "ready",
              s: { ready: 1, pendingEstimated: 998, pendingPercent: 0.2, ratioKnown: true }, text: "Ready: 1  ~998 B" },
            { tag: "done without saving", kind: "done",
              s: { succeeded: 4, savedDelta: 0, savedPercent: 0, bestPercent: 0 }, text: "Done: 4" },
            { tag: "done with saving and a best file", kind: "done",
              s: { succeeded: 2, savedDelta: 300, savedPercent: 30, bestPercent: 61.6 },
              text: "Done: 2  saved 300 B (-30.0%)  up to -62%" },
            { tag: "done, best close to the mean", kind: "done",
              s: { succeeded: 2, savedDelta: 300, savedPercent: 30.04, bestPercent: 30.5 },
              text: "Done: 2  saved 300 B (-30.0%)" },
            { tag: "progress first file", kind: "progress",
              s: { processed: 0, total: 5, eta: -1, savedDelta: 0, savedPercent: 0 }, text: "Compressing 1 of 5" },
            { tag: "progress last file with eta and saving", kind: "progress",
              s: { processed: 5, total: 5, eta: 89, savedDelta: 400, savedPercent: 40.4 },
              text: "Compressing 5 of 5 - ~1 min left - saved 400 B (-40%)" }
        ]
    }

    function test_statusTexts(data) {
        const f = { ready: Logic.readyText, done: Logic.doneText, progress: Logic.progressText }[data.kind]
        compare(f(data.s, fmt), data.text)
    }

    function test_folderText_data() {
        return [
            { tag: "posix path keeps its root", url: "file:///home/ann/Photos/a.jpg", text: "/home/ann/Photos" },
            { tag: "windows drive", url: "file:///C:/Photos/My%20cat.jpg", text: "C:/Photos" },
            { tag: "percent-decoded", url: "file:///home/ann/Caf%C3%A9%20%2523/a.jpg", text: "/home/ann/Caf\u00e9 %23" },
            { tag: "file at the root", url: "file:///a.jpg", text: "/" },
            { tag: "no folder", url: "a.jpg", text: "" },
            { tag: "markup stays text", url: "file:///tmp/%3Cb%3Ex%3C/b%3E/a.jpg", text: "/tmp/<b>x</b>" }
        ]
    }

    function test_folderText(data) {
        compare(Logic.folderText(data.url), data.text)
    }

    function test_localPath_data() {
        return [
            { tag: "posix", url: "file:///home/ann/My%20cat.jpg", path: "/home/ann/My cat.jpg" },
            { tag: "windows", url: "file:///C:/Photos/a.jpg", path: "C:/Photos/a.jpg" },
            { tag: "not a file", url: "https://example.org/a.jpg", path: "" }
        ]
    }

    function test_localPath(data) {
        compare(Logic.localPath(data.url), data.path)
    }

    function test_units_data() {
        return [
            { tag: "rounded font size", px: 13.4, k: 1, unit: 13, value: 13 },
            { tag: "fractional multiple", px: 13, k: 1.35, unit: 13, value: 18 },
            { tag: "never zero", px: 0, k: 2, unit: 1, value: 2 },
            { tag: "negative pixel size", px: -1, k: 22, unit: 1, value: 22 }
        ]
    }

    function test_units(data) {
        const unit = Logic.baseUnitFor(data.px)
        compare(unit, data.unit)
        compare(Logic.units(unit, data.k), data.value)
    }

    function test_formats_data() {
        const all = (f) => true
        const noHeif = (f) => f !== "heic" && f !== "avif"
        return [
            { tag: "same as source jpeg", name: "a.JPEG", of: 0, w: all, fmt: "jpg" },
            { tag: "same as source png", name: "a.png", of: 0, w: all, fmt: "png" },
            { tag: "bmp is written as jpeg", name: "a.bmp", of: 0, w: all, fmt: "jpg" },
            { tag: "tiff is written as jpeg", name: "a.tif", of: 0, w: all, fmt: "jpg" },
            { tag: "jfif is written as jpeg", name: "a.jfif", of: 0, w: all, fmt: "jpg" },
            { tag: "heif is heic", name: "a.HEIF", of: 0, w: all, fmt: "heic" },
            { tag: "heic without encoder is jpeg", name: "a.heic", of: 0, w: noHeif, fmt: "jpg" },
            { tag: "avif without encoder is jpeg", name: "a.avif", of: 0, w: noHeif, fmt: "jpg" },
            { tag: "no suffix", name: "photo", of: 0, w: all, fmt: "jpg" },
            { tag: "chosen webp", name: "a.bmp", of: 3, w: all, fmt: "webp" },
            { tag: "chosen jpeg", name: "a.png", of: 1, w: all, fmt: "jpg" }
        ]
    }

    function test_formats(data) {
        compare(Logic.previewFormat(data.name, data.of, data.w), data.fmt)
    }

    function test_estimateFormat() {
        compare([0, 1, 2, 3, 4, 5].map(Logic.estimateFormat), ["", "jpeg", "png", "webp", "heic", "avif"])
    }

    function test_placeOnScreens_data() {
        const one = [{ x: 0, y: 0, width: 1920, height: 1040 }]
        const two = [{ x: 0, y: 0, width: 1920, height: 1040 }, { x: 1920, y: 0, width: 1280, height: 1024 }]
        return [
            { tag: "on the primary", r: { x: 100, y: 50, width: 800, height: 600 }, s: one, x: 100, y: 50 },
            { tag: "on the second screen", r: { x: 2000, y: 50, width: 800, height: 600 }, s: two, x: 2000, y: 50 },
            { tag: "second screen gone", r: { x: 2000, y: 50, width: 800, height: 600 }, s: one, x: 560, y: 220 },
            { tag: "far above", r: { x: 100, y: -5000, width: 800, height: 600 }, s: one, x: 560, y: 220 },
            { tag: "a sliver is not enough", r: { x: 1910, y: 50, width: 800, height: 600 }, s: one, x: 560, y: 220 },
            { tag: "larger than the screen", r: { x: 5000, y: 0, width: 3000, height: 2000 }, s: one, x: 0, y: 0 },
            { tag: "no screens known", r: { x: 5000, y: 0, width: 800, height: 600 }, s: [], x: 5000, y: 0 }
        ]
    }

    function test_placeOnScreens(data) {
        const p = Logic.placeOnScreens(data.r, data.s)
        compare(p.x, data.x)
        compare(p.y, data.y)
    }

    function test_previewUrl() {
        compare(Logic.previewUrl("before", 0, "file:///a.jpg"), "")
        compare(Logic.previewUrl("after", 7, "file:///a.jpg"), "image://preview/after?v=7&file:///a.jpg")
    }
}
