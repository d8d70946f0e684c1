import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtTest
import com.norvale.shrinkwell 1.0
import "WindowFixture.js" as Fixture

// The image list's selection rules and the live preview it drives.
TestCase {
    id: testCase

    property var win: null

    function createWindow() {
        const component = Qt.createComponent("qrc:/qml/Shrinkwell/main.qml")
        verify(component.status === Component.Ready, component.errorString())
        const w = createTemporaryObject(component, testCase)
        verify(w !== null)
        tryVerify(() => w.visible, 60000)
        w.requestActivate()
        tryVerify(() => w.active, 60000)
        return w
    }

    function child(name) {
        const found = findChild(win, name)
        verify(found !== null, "no child named " + name)
        return found
    }

    function list() {
        return child("imageList")
    }

    function rowItem(row) {
        const view = list().view
        view.positionViewAtIndex(row, ListView.Contain)
        let item = null
        tryVerify(() => (item = view.itemAtIndex(row)) !== null, 60000)
        waitForItemPolished(view)
        return item
    }

    function clickRow(row, modifiers) {
        const item = rowItem(row)
        mouseClick(item, 4, item.height / 2, Qt.LeftButton, modifiers === undefined ? Qt.NoModifier : modifiers)
    }

    function key(k, modifiers) {
        testHelper.keyClick(win, k, modifiers === undefined ? Qt.NoModifier : modifiers)
    }

    // Proxy rows selected once the selection has settled, and the current row.
    function selected() {
        tryVerify(() => list().selectedCount === list().selectedProxyRows().length, 60000)
        return list().selectedProxyRows()
    }

    function addImages(count) {
        const names = []
        const sizes = []
        for (let i = 0; i < count; ++i) {
            names.push("img" + i + ".jpg")
            sizes.push(1000 * (i + 1))
        }
        compare(testHelper.addImages(names, sizes), count)
        tryCompare(sortModel, "count", count, 60000)
    }

    function previewCalls() {
        return backend.callsNamed("updatePreview")
    }

    name: "ImageList"
    when: windowShown

    function init() {
        Fixture.resetState(testHelper, imagesModel, sortModel, settings, compressionEngine, backend)
        win = createWindow()
    }

    function cleanup() {
        win = null
    }

    function test_mouse_rules() {
        addImages(5)
        const l = list()

        clickRow(1, Qt.ShiftModifier)
        compare(selected(), [], "shift with no current row does nothing")

        clickRow(1)
        compare(selected(), [1])
        compare(l.currentRow, 1)

        clickRow(1, Qt.ShiftModifier)
        compare(selected(), [1], "shift on the current row does nothing")

        clickRow(3, Qt.ShiftModifier)
        compare(selected(), [1, 2, 3])
        compare(l.currentRow, 3)

        clickRow(2, Qt.ControlModifier)
        compare(selected(), [1, 3], "ctrl on a selected row deselects it only")
        compare(l.currentRow, 2)

        clickRow(4, Qt.ControlModifier)
        compare(selected(), [1, 3, 4])

        clickRow(0)
        compare(selected(), [0], "a plain click selects one row")

        const item = rowItem(0)
        mouseClick(item, 4, item.height / 2, Qt.RightButton)
        compare(selected(), [0])
        compare(rowItem(0).selected, true)
        compare(rowItem(1).selected, false)
    }

    function test_double_click_compresses_one_item() {
        addImages(3)
        sortModel.sortColumn = 2
        sortModel.sortColumn = 0
        const item = rowItem(2)
        mouseDoubleClickSequence(item, 4, item.height / 2)
        const calls = compressionEngine.calls.filter((c) => c.name === "compressIndices")
        compare(calls.length, 1)
        compare(calls[0].args[0], [sortModel.sourceRow(2)])

        compressionEngine.running = true
        mouseDoubleClickSequence(item, 4, item.height / 2)
        compare(compressionEngine.calls.filter((c) => c.name === "compressIndices").length, 1,
                "nothing while a batch runs")
        compressionEngine.running = false
    }

    function test_keys() {
        addImages(4)
        const l = list()
        clickRow(0)
        compare(selected(), [0])

        key(Qt.Key_Up)
        compare(selected(), [0], "up on row 0 stays on row 0 alone")
        key(Qt.Key_Down)
        compare(selected(), [1])
        key(Qt.Key_Down, Qt.ShiftModifier)
        key(Qt.Key_Down, Qt.ShiftModifier)
        compare(selected(), [1, 2, 3])
        compare(l.currentRow, 3)
        key(Qt.Key_Down)
        compare(selected(), [1, 2, 3], "down on the last row does nothing")
        key(Qt.Key_Up)
        compare(selected(), [2])
        key(Qt.Key_Up, Qt.ShiftModifier)
        compare(selected(), [1, 2])

        key(Qt.Key_A, Qt.ControlModifier)
        compare(selected(), [0, 1, 2, 3])
    }

    function test_delete_key() {
        addImages(4)
        clickRow(0)
        compare(selected(), [0])

        compressionEngine.running = true
        key(Qt.Key_Delete)
        compare(imagesModel.count, 4, "nothing while compressing")
        compressionEngine.running = false

        key(Qt.Key_Delete)
        tryCompare(imagesModel, "count", 3, 60000)
        compare(selected(), [])
        key(Qt.Key_Backspace)
        compare(imagesModel.count, 3, "nothing selected, nothing removed")

        clickRow(0)
        clickRow(1, Qt.ShiftModifier)
        compare(selected(), [0, 1])
        key(Qt.Key_Backspace)
        const dialog = child("removeDialog")
        tryVerify(() => dialog.opened, 60000)
        dialog.accept()
        tryCompare(imagesModel, "count", 1, 60000)
    }

    function test_space_toggles_inline_preview() {
        addImages(2)
        verify(win.showInlinePreview)
        key(Qt.Key_Space)
        verify(win.showInlinePreview, "no current row: nothing")
        clickRow(0)
        key(Qt.Key_Space)
        verify(!win.showInlinePreview)
        backend.clearCalls()
        key(Qt.Key_Space)
        verify(win.showInlinePreview)
        tryVerify(() => previewCalls().length === 1, 60000, "turning it on asks for a preview")
    }

    function test_preview_request_after_row_change() {
        addImages(3)
        backend.clearCalls()
        clickRow(1)
        compare(backend.callsNamed("cancelPreview").length, 1, "a new row cancels the old preview at once")
        compare(previewCalls().length, 0, "the request waits 300 ms")
        verify(child("previewPanel").visible, "the loading look shows meanwhile")
        verify(findChild(win, "inlineLoading").visible)
        tryVerify(() => previewCalls().length === 1, 60000)
        const args = previewCalls()[0]
        compare(args[0], String(imagesModel.get(1).source))
        compare(args.slice(1), [80, "jpg", 0, 204800, 50])

        // Settings changes ask again; a burst gives one request.
        backend.clearCalls()
        settings.compression.quality = 60
        settings.compression.quality = 55
        tryVerify(() => previewCalls().length === 1, 60000)
        compare(previewCalls()[0][1], 55)

        // No preview at all while neither the panel nor the window may show.
        win.showInlinePreview = false
        backend.clearCalls()
        settings.compression.quality = 70
        clickRow(2)
        compare(backend.callsNamed("cancelPreview").length, 1)
        settings.compression.quality = 71
        verify(!findChild(win, "previewWindow").visible)
        verify(!child("previewPanel").controller.previewTimer.running, "nothing will be asked")
        compare(previewCalls().length, 0)

        // Turned on from elsewhere (the settings dialog), the panel asks for the skipped preview.
        win.showInlinePreview = true
        tryVerify(() => previewCalls().length === 1, 60000)
        compare(previewCalls()[0][0], String(sortModel.get(2).source))
    }

    function test_preview_format_is_what_the_batch_writes_data() {
        return [
            { tag: "same as source bmp", file: "scan.bmp", of: 0, fmt: "jpg" },
            { tag: "same as source heic without encoder", file: "shot.heic", of: 0, fmt: "jpg", unwritable: ["heic"] },
            { tag: "same as source webp", file: "pic.webp", of: 0, fmt: "webp" },
            { tag: "chosen avif", file: "scan.bmp", of: 5, fmt: "avif" }
        ]
    }

    function test_preview_format_is_what_the_batch_writes(data) {
        backend.unwritableFormats = data.unwritable || []
        settings.compression.outputFormat = data.of
        compare(testHelper.addImages([data.file], [5000]), 1)
        tryCompare(sortModel, "count", 1, 60000)
        clickRow(0)
        tryVerify(() => previewCalls().length === 1, 60000)
        compare(previewCalls()[0][2], data.fmt)
    }

    function test_preview_results() {
        // Names of their own: the image cache outlives the windows of earlier tests.
        compare(testHelper.addImages(["results0.jpg", "results1.jpg"], [1000, 2000]), 2)
        tryCompare(sortModel, "count", 2, 60000)
        const controller = child("previewPanel").controller
        const inline = findChild(win, "inlineView")
        settings.compression.compressionMode = 0
        clickRow(0)
        tryVerify(() => previewCalls().length === 1, 60000)
        verify(controller.loading)

        backend.previewReady(400)
        verify(!controller.loading)
        verify(inline.visible)
        const v1 = controller.previewVersion
        verify(v1 > 0)
        compare(inline.beforeSource, "image://preview/before?v=" + v1 + "&" + imagesModel.get(0).source)
        compare(inline.afterSource, "image://preview/after?v=" + v1 + "&" + imagesModel.get(0).source)
        compare(inline.afterLabel, "Preview ~" + backend.formatDataSize(400) + "\n-60.0%")
        compare(inline.beforeLabel, "Original " + backend.formatDataSize(1000))
        compare(win.estimateRatio, 0.4, "an Auto preview measures the ratio")

        // The after image is the blue one served for "after".
        tryVerify(() => testHelper.requestedImages().some((id) => id.indexOf("preview/after?v=" + v1) === 0), 60000)

        // Another row: the old images are gone at once and a failure leaves nothing.
        clickRow(1)
        compare(controller.previewVersion, 0)
        verify(!inline.visible)
        verify(controller.loading)
        backend.previewFailed("Cannot read image")
        verify(!controller.loading)
        verify(!inline.visible)
        verify(!child("previewPanel").visible, "no stale images, no spinner")

        // Back to the first row: its new preview never reuses an old URL.
        clickRow(0)
        backend.previewReady(500)
        verify(controller.previewVersion > v1, "versions only grow")
        verify(inline.visible)

        // Settings the batch cannot write this file with: the shown result
        // and its estimate go, so nothing promises an output.
        backend.previewFailed("Failed to encode image")
        compare(controller.previewVersion, 0)
        compare(controller.estimatedSizeText, "")
        verify(!inline.visible, "no earlier result stays on show")

        // Target Size previews never replace the ratio.
        backend.clearCalls()
        settings.compression.compressionMode = 2
        tryVerify(() => backend.callsNamed("computeEstimateRatio").some((a) => a[1] === 2), 60000)
        backend.estimateRatioReady(-2)
        backend.previewReady(300)
        compare(win.estimateRatio, -2)
    }

    function test_done_row_shows_the_real_result() {
        addImages(2)
        const item = imagesModel.get(0)
        testHelper.setResult(item, 250, "/tmp/out/img0.jpg")
        clickRow(0)
        const inline = findChild(win, "inlineView")
        tryVerify(() => inline.visible, 60000)
        compare(inline.beforeSource, backend.thumbUrl(item.source))
        compare(inline.afterSource, backend.thumbUrl("/tmp/out/img0.jpg", "250"))
        compare(inline.afterLabel, "Compressed " + backend.formatDataSize(250) + "\n-75.0%")
        compare(inline.noticeText, "Already compressed - showing the actual result")
        // No preview is computed for it: the timer runs out without a request.
        const controller = child("previewPanel").controller
        tryVerify(() => !controller.previewTimer.running && !controller.loading, 60000)
        compare(previewCalls().length, 0)

        const row = rowItem(0)
        const result = findChild(row, "resultLabel")
        verify(result.visible)
        compare(result.text, " \u2192 " + backend.formatDataSize(250) + " (-75.0%)")
        verify(findChild(row, "locateButton").visible, "a done row offers its output")
        mouseClick(findChild(row, "locateButton"))
        compare(backend.callsNamed("locateFile"), [["/tmp/out/img0.jpg"]])
    }

    function test_panel_visibility() {
        addImages(3)
        const panel = child("previewPanel")
        verify(!panel.visible, "nothing current: no panel")
        clickRow(0)
        backend.previewReady(100)
        verify(panel.visible)
        clickRow(1, Qt.ControlModifier)
        tryVerify(() => !panel.visible, 60000, "two rows hide the panel")
        clickRow(1, Qt.ControlModifier)
        tryVerify(() => panel.visible, 60000, "back to one row")
        win.showInlinePreview = false
        verify(!panel.visible)
        verify(!child("previewResizeHandle").visible)
    }

    function test_row_preview_button_turns_the_panel_on() {
        addImages(3)
        win.showInlinePreview = false
        clickRow(0)
        const row = rowItem(2)
        mouseMove(row, row.width / 2, row.height / 2)
        const button = findChild(row, "previewButton")
        tryVerify(() => button.visible, 60000)
        backend.clearCalls()
        waitForItemPolished(findChild(row, "rowButtons"))
        mouseClick(button)
        compare(selected(), [2])
        verify(win.showInlinePreview)
        tryVerify(() => previewCalls().length === 1, 60000)
        compare(previewCalls()[0][0], String(sortModel.get(2).source))
    }

    function test_row_texts_are_plain() {
        compare(testHelper.addImages(["<b>bold<b>.jpg"], [1000]), 1)
        tryCompare(sortModel, "count", 1, 60000)
        const row = rowItem(0)
        const name = findChild(row, "fileNameLabel")
        compare(name.text, "<b>bold<b>.jpg")
        compare(name.textFormat, Text.PlainText)
        compare(findChild(row, "folderLabel").textFormat, Text.PlainText)
        testHelper.setError(imagesModel.get(0), "<i>broken</i>")
        compare(findChild(row, "estimateLabel").visible, false)
    }

    SignalSpy {
        id: infoSpy

        target: imagesModel
        signalName: "imageInfoBatchLoaded"
    }

    function test_row_status_parts() {
        addImages(2)
        const row = rowItem(0)
        const loader = findChild(row, "statusLoader")
        verify(!loader.active, "a ready row has no status part")

        testHelper.setStatus(imagesModel.get(0), ImageSettings.Compressing)
        tryVerify(() => loader.item !== null && loader.item.running === true, 60000)
        mouseMove(row, row.width / 2, row.height / 2)
        verify(!findChild(row, "rowButtons").visible, "no buttons while compressing")
        verify(!findChild(row, "estimateLabel").visible)

        testHelper.setError(imagesModel.get(0), "<b>Cannot</b> read")
        tryVerify(() => loader.item !== null && loader.item.objectName === "errorLabel", 60000)
        compare(loader.item.text, "✗ <b>Cannot</b> read")
        compare(loader.item.textFormat, Text.PlainText)
        verify(loader.item.width <= Math.round(list().view.width * 0.3) + 1)
    }

    function test_preview_resize_handle() {
        addImages(1)
        clickRow(0)
        backend.previewReady(100)
        const panel = child("previewPanel")
        const handle = child("previewResizeHandle")
        tryVerify(() => panel.visible && handle.visible && panel.height > 0 && handle.height > 0, 60000)
        const start = panel.height
        mousePress(handle, handle.width / 2, handle.height / 2)
        mouseMove(handle, handle.width / 2, handle.height / 2 - 40, -1, Qt.LeftButton)
        tryVerify(() => Math.abs(panel.Layout.preferredHeight - (start + 40)) <= 1, 60000)
        mouseMove(handle, handle.width / 2, handle.height / 2 + 5000, -1, Qt.LeftButton)
        compare(panel.Layout.preferredHeight, win.u(6), "never below six units")
        mouseMove(handle, handle.width / 2, handle.height / 2 - 5000, -1, Qt.LeftButton)
        compare(panel.Layout.preferredHeight, Math.round(win.height * 0.7), "never above 70% of the window")
        mouseRelease(handle, handle.width / 2, handle.height / 2 - 5000)
    }

    function test_row_estimate() {
        infoSpy.clear()
        addImages(1)
        // The list's own reader delivers first (nothing for these fake files).
        tryVerify(() => infoSpy.count > 0, 60000)
        testHelper.setImageInfo(imagesModel.get(0), { width: 400, height: 300, orientation: 6 })
        tryVerify(() => backend.callsNamed("computeEstimateRatio").length > 0, 60000)
        backend.estimateRatioReady(0.5)
        const label = findChild(rowItem(0), "estimateLabel")
        tryVerify(() => label.visible, 60000)
        compare(label.text, "~" + backend.formatDataSize(500) + " (-50%)")
        settings.resize.setSizeForMode(1, 150)
        settings.resize.mode = 1
        settings.resize.enabled = true
        // Upright the photo is 300 wide: by width 150 keeps a quarter of the pixels.
        tryCompare(label, "text", "~" + backend.formatDataSize(125) + " (-88%)", 60000)
    }

    function test_empty_list_hint_and_clear() {
        addImages(2)
        clickRow(0)
        compare(selected(), [0])
        imagesModel.removeAll()
        compare(list().selectedCount, 0, "an emptied list has no selection at once")
    }

    function test_preview_window_toggle() {
        addImages(2)
        clickRow(0)
        backend.previewReady(100)
        const pw = findChild(win, "previewWindow")
        verify(!pw.visible)
        mouseClick(child("detachButton"))
        tryVerify(() => pw.visible, 60000)
        verify(findChild(pw, "windowView").visible)
        mouseClick(child("detachButton"))
        tryVerify(() => !pw.visible, 60000)

        // Space in the window closes it again.
        mouseClick(child("detachButton"))
        tryVerify(() => pw.visible, 60000)
        pw.requestActivate()
        tryVerify(() => testHelper.hasFocus(pw), 60000)
        testHelper.keyClick(pw, Qt.Key_Space)
        tryVerify(() => !pw.visible, 60000)
    }
}
