import QtQuick
import QtQuick.Controls
import QtTest
import "qrc:/qml/Shrinkwell"

// The small controls, checked by their pixels where their look is the point.
TestCase {
    id: testCase

    width: 400
    height: 300
    visible: true
    name: "Controls"
    when: windowShown

    Component {
        id: checkBoxComponent

        AppCheckBox {
            text: "Keep <b>GPS</b>"
            font.pixelSize: 40
        }
    }

    Component {
        id: viewComponent

        BeforeAfterView {
            width: 200
            height: 100
        }
    }

    Component {
        id: svgComponent

        SvgImage {
            width: 24
            height: 24
        }
    }

    Component {
        id: buttonComponent

        ImageButton {
            width: 24
            height: 24
            imageName: "svg/clear"
            baseColor: "#efefef"
        }
    }

    // True when the colour is nearer to `a` than to `b`.
    function nearer(c, a, b) {
        const d = (x, y) => Math.abs(x.r - y.r) + Math.abs(x.g - y.g) + Math.abs(x.b - y.b)
        return d(c, Qt.color(a)) < d(c, Qt.color(b))
    }

    function boxPixel(box, fx, fy) {
        const image = grabImage(box)
        return image.pixel(Math.round(box.width * fx), Math.round(box.height * fy))
    }

    function test_checkbox_marks_data() {
        return [
            { tag: "unchecked: no fill, no mark", state: Qt.Unchecked, tick: false, dash: false, filled: false },
            { tag: "checked: a tick", state: Qt.Checked, tick: true, dash: false, filled: true },
            { tag: "partial: a dash", state: Qt.PartiallyChecked, tick: false, dash: true, filled: true }
        ]
    }

    function test_checkbox_marks(data) {
        const cb = createTemporaryObject(checkBoxComponent, testCase, { tristate: true })
        cb.checkState = data.state
        const box = cb.indicator
        compare(box.width, Math.max(12, Math.round(cb.lineHeight * 0.95)))
        const white = "#ffffff"
        const accent = appPalette.accent
        // A point on the tick's first stroke and one on the dash, apart from each other.
        const onTick = () => nearer(boxPixel(box, 0.35, 0.62), white, accent)
        const onDash = () => nearer(boxPixel(box, 0.4, 0.5), white, accent)
        const fill = () => nearer(boxPixel(box, 0.7, 0.8), accent, white)
        tryVerify(() => fill() === data.filled, 60000, "fill")
        if (data.filled) {
            tryVerify(() => onTick() === data.tick, 60000, "tick")
            tryVerify(() => onDash() === data.dash, 60000, "dash")
        }
        if (!data.filled)
            compare(box.border.color, appPalette.text)
    }

    function test_checkbox_disabled_and_text() {
        const cb = createTemporaryObject(checkBoxComponent, testCase, { enabled: false, checked: true })
        compare(cb.indicator.opacity, 0.45)
        compare(cb.contentItem.opacity, 0.45)
        compare(cb.contentItem.textFormat, Text.PlainText)
        compare(cb.spacing, Math.round(cb.lineHeight * 0.5))
    }

    function test_view_needs_both_sources() {
        const view = createTemporaryObject(viewComponent, testCase, { beforeSource: "image://preview/before?v=1&x" })
        verify(!view.visible)
        view.afterSource = "image://preview/after?v=1&x"
        verify(view.visible)
        view.beforeSource = ""
        verify(!view.visible, "one empty source shows nothing, captions included")
    }

    function test_view_seam_pixels_data() {
        return [
            { tag: "wide picture", size: "80x60", split: 0.5 },
            { tag: "narrow, tall picture", size: "30x100", split: 0.5 },
            { tag: "seam near the left", size: "80x60", split: 0.1 }
        ]
    }

    function test_view_seam_pixels(data) {
        const view = createTemporaryObject(viewComponent, testCase, {
            beforeSource: "image://preview/before?size=" + data.size + "&x",
            afterSource: "image://preview/after?size=" + data.size + "&x",
            beforeLabel: "", afterLabel: "", splitPos: data.split
        })
        tryVerify(() => view.paintedW > 0, 60000)
        const sides = data.size.split("x").map(Number)
        const expectedW = Math.round(sides[0] * 100 / sides[1])
        fuzzyCompare(view.paintedW, Math.min(expectedW, 200), 1)
        verify(view.seamX >= view.paintedX && view.seamX <= view.paintedX + view.paintedW,
               "the seam stays on the picture")
        const y = view.paintedY + Math.round(view.paintedH * 0.9)
        let image = null
        tryVerify(() => {
            image = grabImage(view)
            return nearer(image.pixel(view.paintedX + 1, y), "#ff0000", "#0000ff")
                && nearer(image.pixel(view.paintedX + view.paintedW - 2, y), "#0000ff", "#ff0000")
        }, 60000, "before left of the seam, after right of it")
        verify(nearer(image.pixel(view.seamX - 3, y), "#ff0000", "#0000ff") || view.seamX - 3 < view.paintedX)
        verify(nearer(image.pixel(view.seamX + 2, y), "#0000ff", "#ff0000"))
        compare(image.pixel(view.seamX, y), Qt.color("#ffffff"), "the white divider")
    }

    function test_view_drag_clamps() {
        const view = createTemporaryObject(viewComponent, testCase, {
            beforeSource: "image://preview/before?size=80x60&x",
            afterSource: "image://preview/after?size=80x60&x"
        })
        tryVerify(() => view.paintedW > 0, 60000)
        const y = view.paintedY + view.paintedH / 2
        mousePress(view, view.seamX, y)
        mouseMove(view, view.seamX + 20, y)
        fuzzyCompare(view.splitPos, 0.5 + 20 / view.paintedW, 0.02)
        mouseMove(view, view.width + 300, y)
        compare(view.splitPos, 1)
        mouseMove(view, -300, y)
        compare(view.splitPos, 0)
        mouseRelease(view, -300, y)
        compare(view.seamX, view.paintedX)
    }

    function test_view_captions_and_notice_are_plain() {
        const view = createTemporaryObject(viewComponent, testCase, {
            beforeSource: "image://preview/before?v=1&x", afterSource: "image://preview/after?v=1&x",
            noticeText: "<b>n</b>"
        })
        compare(view.beforeLabel, "Original")
        compare(view.afterLabel, "Compressed")
        let plain = 0
        for (let i = 0; i < view.children.length; ++i) {
            const child = view.children[i]
            if (child.textFormat !== undefined && child.text !== "\u25C0\u25B6" && child.visible && child.text !== "M")
                plain += child.textFormat === Text.PlainText ? 1 : -100
        }
        compare(plain, 3)
    }

    function test_svg_image_source() {
        const icon = createTemporaryObject(svgComponent, testCase)
        compare(icon.source.toString(), "", "no name, no request")
        icon.baseColor = "#102030"
        icon.imageName = "svg/add-file"
        compare(icon.source.toString(), "image://svgimage/svg/add-file/#102030")
        icon.baseColor = Qt.rgba(1, 1, 1, 0.5)
        compare(icon.source.toString(), "image://svgimage/svg/add-file/#ffffff")
    }

    function test_image_button() {
        const button = createTemporaryObject(buttonComponent, testCase)
        const spy = createTemporaryObject(signalSpyComponent, testCase, { target: button, signalName: "clicked" })
        compare(button.opacity, 0.6)
        mouseMove(button, 5, 5)
        tryCompare(button, "opacity", 0.8, 60000)
        compare(button.cursorShape, Qt.PointingHandCursor)
        mousePress(button, 5, 5)
        compare(button.opacity, 1.0)
        mouseRelease(button, 5, 5)
        compare(spy.count, 1)
        mouseClick(button, 5, 5, Qt.RightButton)
        compare(spy.count, 1, "only the left button")
        mouseMove(testCase, 300, 250)
        tryCompare(button, "opacity", 0.6, 60000)
    }

    Component {
        id: signalSpyComponent

        SignalSpy {}
    }

    function test_icons_exist() {
        // Every icon the interface names is a resource in the placeholder colour.
        const names = ["add-file", "remove", "clear", "startall", "preview", "locate", "detach", "reddit", "facebook", "x"]
        for (const n of names) {
            verify(testHelper.resourceText(":/svg/" + n + ".svg").indexOf("#010203") > 0, n)
        }
    }
}
