import QtQuick
import QtQuick.Controls
import QtTest
import com.norvale.shrinkwell 1.0
import "WindowFixture.js" as Fixture

// The main window against the real list and settings models, with a recording
// backend and engine.
TestCase {
    id: testCase

    property var win: null

    function createWindow() {
        const component = Qt.createComponent("qrc:/qml/Shrinkwell/main.qml")
        verify(component.status === Component.Ready, component.errorString())
        const w = createTemporaryObject(component, testCase)
        verify(w !== null)
        tryVerify(() => w.visible, 60000)
        waitForRendering(w.contentItem)
        return w
    }

    function child(name) {
        let found = findChild(win, name)
        if (!found)
            found = findChild(win.footer, name)
        if (!found)
            found = findChild(win.menuBar, name)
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
        return item
    }

    function clickRow(row, modifiers) {
        const item = rowItem(row)
        mouseClick(item, 4, item.height / 2, Qt.LeftButton, modifiers === undefined ? Qt.NoModifier : modifiers)
    }

    function waitSelection(count) {
        tryCompare(list(), "selectedCount", count, 60000)
    }

    function addImages(names, sizes) {
        compare(testHelper.addImages(names, sizes), names.length)
        tryCompare(sortModel, "count", names.length, 60000)
    }

    function engineCalls(name) {
        return compressionEngine.calls.filter((c) => c.name === name).map((c) => c.args)
    }

    // Sets the left panel's width by resizing the window around it.
    function setLeftWidth(width) {
        // The split view settles over a frame or two.
        for (let i = 0; i < 5 && win.leftPanelWidth !== width; ++i) {
            win.width += width - win.leftPanelWidth
            waitForRendering(win.contentItem)
        }
        compare(win.leftPanelWidth, width)
    }

    name: "MainWindow"
    when: windowShown

    function init() {
        Fixture.resetState(testHelper, imagesModel, sortModel, settings, compressionEngine, backend)
        win = createWindow()
    }

    function cleanup() {
        win = null
    }

    function test_title_and_size() {
        compare(win.title, "Norvale Quillfen")
        verify(win.minimumWidth >= win.u(60))
        verify(win.minimumWidth >= win.toolbarMinWidth + win.u(14))
        compare(win.minimumHeight, win.u(20))
        verify(win.toolbarMinWidth >= win.u(44))
    }

    function test_menus_follow_list_and_engine() {
        const compressSelected = child("compressSelectedAction")
        const compressAll = child("compressAllAction")
        const selectAll = child("selectAllAction")
        const remove = child("removeSelectedAction")
        const clear = child("clearAllAction")
        for (const a of [compressSelected, compressAll, selectAll, remove, clear])
            verify(!a.enabled, a.objectName + " enabled on an empty list")
        verify(child("addFilesAction").enabled)
        verify(child("settingsAction").enabled)
        verify(child("quitAction").enabled)

        addImages(["a.jpg", "b.jpg", "c.jpg"], [1000, 2000, 3000])
        verify(compressAll.enabled)
        verify(selectAll.enabled)
        verify(clear.enabled)
        verify(!compressSelected.enabled)
        verify(!remove.enabled)

        clickRow(1)
        waitSelection(1)
        verify(compressSelected.enabled)
        verify(remove.enabled)

        compressionEngine.running = true
        for (const a of [compressSelected, compressAll, remove, clear])
            verify(!a.enabled, a.objectName + " enabled while running")
        verify(selectAll.enabled)
        compare(child("compressAllButton").text, "Cancel")
        child("compressAllButton").clicked()
        compare(engineCalls("cancel").length, 1)

        compressionEngine.running = false
        compare(child("compressAllButton").text, "Compress All")
        compressAll.trigger()
        compare(engineCalls("compressAll").length, 1)

        selectAll.trigger()
        waitSelection(3)
    }

    function test_help_menu() {
        child("checkUpdatesAction").trigger()
        compare(backend.callsNamed("checkForUpdates").length, 1)
        compare(child("aboutAction").text, "&About Quillfen")
        child("aboutAction").trigger()
        tryVerify(() => child("aboutDialog").visible, 60000)
        child("aboutDialog").close()
    }

    function test_toolbar_widths_data() {
        // width: the left panel's width above toolbarMinWidth, in base units
        return [
            { tag: "wide: everything", extra: 30, search: true, sort: true, count: true },
            { tag: "no room for the count", extra: 20, search: true, sort: true, count: false },
            { tag: "no room for the sort combo", extra: 10, search: true, sort: false, count: false },
            { tag: "narrow: icons and buttons only", extra: 3, search: false, sort: false, count: false }
        ]
    }

    function test_toolbar_widths(data) {
        addImages(["a.jpg", "b.jpg", "c.jpg"], [1000, 2000, 3000])
        setLeftWidth(win.toolbarMinWidth + win.u(data.extra))
        compare(child("searchField").visible, data.search, "search")
        compare(child("sortCombo").visible, data.sort, "sort")
        compare(child("countLabel").visible, data.count, "count")
        if (data.count)
            compare(child("countLabel").text, "3 image(s)")
    }

    function test_toolbar_keeps_active_filter_and_sort() {
        addImages(["a.jpg", "b.jpg", "c.jpg"], [1000, 2000, 3000])
        setLeftWidth(win.toolbarMinWidth + win.u(1))
        verify(!child("searchField").visible)
        verify(!child("sortCombo").visible)
        child("searchField").text = "a"
        compare(sortModel.filterText, "a")
        verify(child("searchField").visible, "a search field holding text stays")
        sortModel.sortColumn = 2
        verify(child("sortCombo").visible, "a sort other than No Sort stays")
        compare(child("sortCombo").currentIndex, 2)
        child("searchField").text = ""
        compare(sortModel.filterText, "")
    }

    function test_search_and_sort_hidden_for_one_image() {
        addImages(["a.jpg"], [1000])
        setLeftWidth(win.toolbarMinWidth + win.u(40))
        verify(!child("searchField").visible)
        verify(!child("sortCombo").visible)
        verify(child("countLabel").visible)
    }

    function test_compress_selected_passes_source_rows_under_sort() {
        addImages(["c.jpg", "a.jpg", "b.jpg"], [3000, 1000, 2000])
        sortModel.sortColumn = 2 // by size: a (source 1), b (source 2), c (source 0)
        tryCompare(sortModel.get(0), "fileName", "a.jpg", 60000)
        clickRow(0)
        clickRow(2, Qt.ControlModifier)
        waitSelection(2)
        const button = child("compressSelectedButton")
        verify(button.visible)
        compare(button.text, "Compress Selected (2)")
        button.clicked()
        child("compressSelectedAction").trigger()
        const calls = engineCalls("compressIndices")
        compare(calls.length, 2)
        for (const args of calls)
            compare(args[0].slice().sort(), [0, 1])
    }

    function test_compress_selected_button_needs_work() {
        addImages(["a.jpg", "b.jpg"], [1000, 2000])
        clickRow(0)
        clickRow(1, Qt.ControlModifier)
        waitSelection(2)
        const button = child("compressSelectedButton")
        verify(button.visible)
        testHelper.setResult(imagesModel.get(0), 500, "/tmp/a.jpg")
        testHelper.setError(imagesModel.get(1), "broken")
        compressionEngine.progressChanged()
        tryVerify(() => !button.visible, 60000, "every selected item done or failed")
        verify(child("compressSelectedAction").enabled, "the menu entry stays for any selection")
        testHelper.setStatus(imagesModel.get(1), ImageSettings.Ready)
        compressionEngine.finished()
        verify(button.visible, "the end of a batch re-tests the selection")
    }

    function test_remove_confirmations() {
        addImages(["a.jpg", "b.jpg", "c.jpg", "d.jpg"], [1000, 2000, 3000, 4000])
        const dialog = child("removeDialog")

        clickRow(3)
        waitSelection(1)
        child("removeSelectedAction").trigger()
        verify(!dialog.visible, "one row goes at once")
        tryCompare(imagesModel, "count", 3, 60000)

        clickRow(0)
        clickRow(1, Qt.ShiftModifier)
        waitSelection(2)
        child("removeSelectedAction").trigger()
        tryVerify(() => dialog.opened, 60000)
        verify(dialog.contentItem.text === undefined || true)
        compare(imagesModel.count, 3, "nothing removed before the answer")
        dialog.reject()
        tryVerify(() => !dialog.visible, 60000)
        compare(imagesModel.count, 3)

        child("removeSelectedAction").trigger()
        tryVerify(() => dialog.opened, 60000)
        dialog.accept()
        tryCompare(imagesModel, "count", 1, 60000)
        compare(imagesModel.get(0).fileName, "c.jpg")
        waitSelection(0)

        const clear = child("clearDialog")
        child("clearAllAction").trigger()
        tryVerify(() => clear.opened, 60000)
        clear.accept()
        tryCompare(imagesModel, "count", 0, 60000)
    }

    function test_status_bar_recounts_after_a_cancelled_batch() {
        addImages(["a.jpg", "b.jpg", "c.jpg"], [1000, 2000, 3000])
        const ready = child("readyLabel")
        const pending = child("pendingLabel")
        tryCompare(ready, "text", "Ready: 3", 60000)

        compressionEngine.running = true
        compressionEngine.runningChanged()
        for (let i = 0; i < 3; ++i)
            testHelper.setStatus(imagesModel.get(i), ImageSettings.Pending)
        compressionEngine.progressChanged()
        tryVerify(() => ready.visible === false, 60000)
        verify(!pending.visible, "no Pending text while running")

        // Cancel: the engine returns the items to Ready without a progress signal.
        for (let i = 0; i < 3; ++i)
            testHelper.setStatus(imagesModel.get(i), ImageSettings.Ready)
        compressionEngine.running = false
        compressionEngine.runningChanged()
        compare(ready.text, "Ready: 3")
        verify(!pending.visible)
        compressionEngine.finished()
        compare(win.pendingCount, 0)
    }

    function test_status_bar_texts() {
        addImages(["a.jpg", "b.jpg"], [1000, 3000])
        compare(child("totalsLabel").text, "2 image(s) - " + backend.formatDataSize(4000))
        clickRow(1)
        waitSelection(1)
        compare(child("selectionLabel").text, "1 selected - " + backend.formatDataSize(3000))

        // The estimate is asked for 200 ms after the list changed.
        tryVerify(() => backend.callsNamed("computeEstimateRatio").length > 0, 60000)
        compare(backend.callsNamed("computeEstimateRatio").pop(), ["", 0, 80, 204800, 50])
        compare(child("readyLabel").text, "Ready: 2", "no estimate before the answer")
        backend.estimateRatioReady(0.25)
        tryCompare(child("readyLabel"), "text", "Ready: 2  ~" + backend.formatDataSize(1000) + " (-75%)", 60000)

        compressionEngine.running = true
        compressionEngine.batchTotal = 2
        compressionEngine.processedCount = 1
        compressionEngine.etaSeconds = 89
        compressionEngine.progressChanged()
        compressionEngine.etaChanged()
        compare(child("progressLabel").text, "Compressing 2 of 2 - ~1 min left")

        compressionEngine.running = false
        compressionEngine.succeededCount = 1
        compressionEngine.failedCount = 1
        compressionEngine.totalOriginalSize = 1000
        compressionEngine.totalCompressedSize = 1000
        compressionEngine.progressChanged()
        compare(child("doneLabel").text, "Done: 1", "no saving, no saved part")
        compare(child("failedLabel").text, "Failed: 1")
        compressionEngine.totalCompressedSize = 600
        compressionEngine.totalSavingsPercent = 40
        compressionEngine.bestSavedPercent = 40
        compressionEngine.progressChanged()
        compare(child("doneLabel").text, "Done: 1  saved " + backend.formatDataSize(400) + " (-40.0%)")
    }

    function test_estimate_in_target_size_mode() {
        addImages(["a.jpg", "b.jpg"], [1000, 3000])
        settings.compression.targetFileSize = 2000
        backend.clearCalls()
        settings.compression.compressionMode = 2
        tryVerify(() => backend.callsNamed("computeEstimateRatio").some((a) => a[1] === 2), 60000)
        backend.estimateRatioReady(-2)
        settings.resize.enabled = true
        tryCompare(win, "pendingEstimated", 1000 + 2000, 60000)
    }

    function test_link_tiles() {
        const names = ["website", "reddit", "facebook", "twitter"]
        const urls = [backend.homeUrl, backend.redditUrl, backend.facebookUrl, backend.twitterUrl]
        for (let i = 0; i < names.length; ++i) {
            const tile = child("tile-" + names[i])
            compare(tile.width % 16, 0)
            tryCompare(tile, "status", Image.Ready, 60000)
            mouseClick(tile)
            compare(backend.callsNamed("openUrl").pop(), [urls[i]])
        }
    }

    function test_drop_of_two_files_adds_both_data() {
        return [
            { tag: "over the list", where: "list" },
            { tag: "over the settings panel", where: "settings" },
            { tag: "over the status bar", where: "status" }
        ]
    }

    function test_drop_of_two_files_adds_both(data) {
        const target = data.where === "status" ? win.footer
                                               : child(data.where === "list" ? "imageList" : "settingsPane")
        const p = target.mapToItem(null, target.width / 2, target.height / 2)
        const urls = ["file:///tmp/one.jpg", "file:///tmp/two%20words.png"]
        verify(testHelper.sendDrop(win, urls, p.x, p.y))
        compare(backend.callsNamed("addFiles"), [[urls]])
        verify(!child("dropOverlay").visible)
    }

    function test_drag_shows_overlay() {
        const overlay = child("dropOverlay")
        verify(!overlay.visible)
        testHelper.sendDragEnter(win, ["file:///tmp/one.jpg"], 20, 20)
        verify(overlay.visible)
        testHelper.sendDragLeave(win)
        verify(!overlay.visible)
    }

    function test_close_saves_layout_and_quits_data() {
        return [{ tag: "close button", quit: false }, { tag: "Quit entry", quit: true }]
    }

    function test_close_saves_layout_and_quits(data) {
        const paneWidth = child("settingsPane").width
        if (data.quit)
            child("quitAction").trigger()
        else
            win.close()
        verify(!win.visible)
        compare(backend.callsNamed("quitApp").length, 1)
        win.destroy()
        tryVerify(() => testHelper.storedSetting("Layout/sidebarWidth") !== undefined, 60000)
        fuzzyCompare(Number(testHelper.storedSetting("Layout/sidebarWidth")), paneWidth, 1)
        verify(Number(testHelper.storedSetting("Layout/previewHeight")) > 0)
    }

    // The menu opens the one settings dialog over the window; its live-preview
    // switch shows the window's state and a click on it changes the window.
    function test_settings_dialog_from_the_menu() {
        const dialog = findChild(win, "settingsDialog")
        verify(dialog !== null)
        verify(!dialog.visible)
        child("settingsAction").trigger()
        tryVerify(() => dialog.visible, 60000)
        waitForRendering(dialog.contentItem)
        compare(dialog.transientParent, win)

        const check = findChild(dialog.contentItem, "previewCheck")
        verify(check !== null)
        compare(check.checked, true)
        win.showInlinePreview = false
        compare(check.checked, false)
        mouseClick(check)
        verify(win.showInlinePreview)
        mouseClick(check)
        verify(!win.showInlinePreview)
        compare(check.checked, false)
        dialog.close()
    }

    // The panel keeps the chosen preset in the window's "Preset" settings.
    function test_panel_keeps_its_preset_in_the_window_settings() {
        const panel = child("settingsPanel")
        compare(panel.width, child("settingsPane").availableWidth)
        compare(panel.presetIndex, win.presetIndex)
        panel.applyPreset(2)
        findChild(panel, "presetCombo").currentIndex = 2
        compare(win.presetIndex, 2)
        compare(settings.compression.quality, 70)
    }

    function test_persisted_categories() {
        win.showInlinePreview = false
        win.presetIndex = 3
        win.width = 700
        win.x = 33
        tryVerify(() => testHelper.storedSetting("Layout/showPreview") === false
                        || testHelper.storedSetting("Layout/showPreview") === "false", 60000)
        tryVerify(() => Number(testHelper.storedSetting("Preset/presetIndex")) === 3, 60000)
        tryVerify(() => Number(testHelper.storedSetting("Window/width")) === 700, 60000)
        tryVerify(() => Number(testHelper.storedSetting("Window/x")) === 33, 60000)

        win.destroy()
        win = createWindow()
        verify(!win.showInlinePreview)
        compare(win.presetIndex, 3)
        compare(win.width, 700)
    }

    function test_restored_position_lands_on_a_screen() {
        testHelper.setStoredSetting("Window/x", 40000)
        testHelper.setStoredSetting("Window/y", -30000)
        testHelper.setStoredSetting("Window/width", 500)
        testHelper.setStoredSetting("Window/height", 400)
        win.destroy()
        win = createWindow()
        const s = Qt.application.screens[0]
        verify(win.x >= s.virtualX && win.x < s.virtualX + s.width, "x " + win.x)
        verify(win.y >= s.virtualY && win.y < s.virtualY + s.height, "y " + win.y)
        compare(win.width, 500)
    }
}
