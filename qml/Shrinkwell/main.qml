import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import QtQuick.Window
import Qt.labs.settings 1.0
import com.norvale.shrinkwell 1.0
import "WindowLogic.js" as Logic

// The main window: menus, toolbar, the image list with its preview, the
// settings panel's place, the status bar and a drop area over everything.
ApplicationWindow {
    id: window

    readonly property int baseUnit: Logic.baseUnitFor(fontProbe.fontInfo.pixelSize)

    // Whether the preview panel under the list may show.
    property bool showInlinePreview: true

    // -1 not computed yet, -2 Target Size mode, else output / input size.
    property real estimateRatio: Logic.RatioUnknown
    property int estimateRevision: 0

    property int readyCount: imagesModel.count
    property int pendingCount: 0
    property real pendingOriginal: 0
    property real pendingEstimated: 0
    readonly property real pendingPercent: pendingOriginal > 0 ? 100 * (1 - pendingEstimated / pendingOriginal) : 0
    readonly property real savedDelta: Math.max(0, compressionEngine.totalOriginalSize - compressionEngine.totalCompressedSize)
    readonly property real savedPercent: compressionEngine.totalSavingsPercent

    readonly property int selectedCount: imageList.selectedCount
    readonly property real selectedSize: imageList.selectedSize
    // A selected item still has work to do (Ready or Pending).
    property bool selectionHasWork: false

    property alias presetIndex: presetSettings.presetIndex

    readonly property int toolbarMinWidth: Math.max(u(44), Math.round(addButton.implicitWidth
        + removeButton.implicitWidth + clearButton.implicitWidth + toolSeparator.implicitWidth
        + compressAllButton.implicitWidth + 7 * toolRow.spacing + u(1.2) + u(3) + u(5)))
    readonly property real leftPanelWidth: leftPanel.width

    function u(k: real): int {
        return Logic.units(baseUnit, k)
    }

    function formatFileSize(bytes: real): string {
        return backend.formatDataSize(bytes)
    }

    function estimateParams(): var {
        const resize = settings.resize
        return {
            ratio: estimateRatio,
            targetFileSize: settings.compression.targetFileSize,
            compressionMode: settings.compression.compressionMode,
            resizeEnabled: resize.enabled,
            resizeMode: resize.mode,
            resizeTarget: resize.sizeForMode(resize.mode)
        }
    }

    function estimateSize(originalSize: real, width: real, height: real): real {
        return Logic.estimateSize(originalSize, width, height, estimateParams())
    }

    function clampToScreen(win: var) {
        const s = win.screen
        if (!s)
            return
        if (s.desktopAvailableWidth > 0 && win.width > s.desktopAvailableWidth)
            win.width = s.desktopAvailableWidth
        if (s.desktopAvailableHeight > 0 && win.height > s.desktopAvailableHeight)
            win.height = s.desktopAvailableHeight
    }

    // A restored position on a screen that is gone is moved onto the primary one.
    function placeOnScreen(win: var) {
        const screens = []
        const all = Qt.application.screens
        for (let i = 0; i < all.length; ++i) {
            const s = all[i]
            screens.push({ x: s.virtualX, y: s.virtualY, width: s.desktopAvailableWidth, height: s.desktopAvailableHeight })
        }
        const pos = Logic.placeOnScreens({ x: win.x, y: win.y, width: win.width, height: win.height }, screens)
        win.x = pos.x
        win.y = pos.y
    }

    function requestEstimateRatio() {
        estimateRatio = Logic.RatioUnknown
        const c = settings.compression
        backend.computeEstimateRatio(Logic.estimateFormat(c.outputFormat), c.compressionMode, c.quality,
                                     c.targetFileSize, c.targetPercent)
    }

    function recomputePending() {
        const params = estimateParams()
        // The image sides matter only when resizing can scale the estimate;
        // skipping them keeps the walk over a long list cheap.
        const needSides = params.resizeEnabled && params.ratio >= 0
                          && params.compressionMode !== Logic.ModeTargetPercent
        const items = []
        const n = imagesModel.count
        for (let i = 0; i < n; ++i) {
            const item = imagesModel.get(i)
            if (!item)
                continue
            const status = item.status
            if (status !== ImageSettings.Ready && status !== ImageSettings.Pending)
                continue
            const entry = { status: status, originalSize: item.originalSize, width: 0, height: 0, orientation: 0 }
            if (needSides && status === ImageSettings.Ready) {
                const info = item.cachedImageInfo
                entry.width = info.width || 0
                entry.height = info.height || 0
                entry.orientation = info.orientation || 0
            }
            items.push(entry)
        }
        const sums = Logic.pendingSums(items, params)
        readyCount = sums.readyCount
        pendingCount = sums.pendingCount
        pendingOriginal = sums.pendingOriginal
        pendingEstimated = sums.pendingEstimated
    }

    // Recounts once per pass of the event loop: a large addition arrives as
    // many batches, and a walk over the whole list for each would stall the window.
    function scheduleRecount() {
        Qt.callLater(window.recomputePending)
    }

    function updateSelectionHasWork() {
        const rows = imageList.selectedProxyRows()
        for (let i = 0; i < rows.length; ++i) {
            const item = sortModel.get(rows[i])
            if (item && (item.status === ImageSettings.Ready || item.status === ImageSettings.Pending)) {
                selectionHasWork = true
                return
            }
        }
        selectionHasWork = false
    }

    // Any change of the engine's state: counts and the Compress Selected test.
    function engineStateChanged() {
        recomputePending()
        updateSelectionHasWork()
    }

    function compressSelected() {
        const rows = imageList.selectedSourceRows()
        if (rows.length > 0)
            compressionEngine.compressIndices(rows)
    }

    function removeSelected() {
        if (compressionEngine.running)
            return
        const n = imageList.liveSelectedCount()
        if (n > 1) {
            removeDialog.count = n
            removeDialog.open()
        } else if (n === 1) {
            imageList.removeSelectedRows()
        }
    }

    function clearAll() {
        if (imagesModel.count > 0 && !compressionEngine.running)
            clearDialog.open()
    }

    function addFiles() {
        fileDialog.open()
    }

    function togglePreviewWindow() {
        if (previewWindow.visible) {
            previewWindow.close()
            return
        }
        if (!previewController.previewReady)
            previewController.forceRequest()
        previewWindow.show()
        previewWindow.raise()
    }

    function setInlinePreview(on: bool) {
        showInlinePreview = on
        if (on)
            previewController.forceRequest()
    }

    function toggleInlinePreview() {
        setInlinePreview(!showInlinePreview)
    }

    title: backend.organizationName + " " + backend.applicationName
    width: Math.round(backend.primaryScreenWidth * 0.66)
    height: Math.round(backend.primaryScreenHeight * 0.55)
    minimumWidth: Math.max(u(60), Math.round(toolbarMinWidth + u(14) + u(1.5)))
    minimumHeight: u(20)
    visible: true
    color: appPalette.window
    // The controls take the program's palette, dark or light, not the style's own.
    palette.window: appPalette.window
    palette.windowText: appPalette.windowText
    palette.base: appPalette.base
    palette.alternateBase: appPalette.alternateBase
    palette.text: appPalette.text
    palette.button: appPalette.button
    palette.buttonText: appPalette.buttonText
    palette.brightText: appPalette.brightText
    palette.highlight: appPalette.highlight
    palette.highlightedText: appPalette.highlightedText
    palette.light: appPalette.light
    palette.midlight: appPalette.midlight
    palette.mid: appPalette.mid
    palette.dark: appPalette.dark
    palette.shadow: appPalette.shadow
    palette.link: appPalette.link
    palette.linkVisited: appPalette.linkVisited
    palette.toolTipBase: appPalette.toolTipBase
    palette.toolTipText: appPalette.toolTipText
    palette.placeholderText: appPalette.placeholderText

    onClosing: (close) => {
        layoutSettings.sidebarWidth = settingsPane.width
        layoutSettings.previewHeight = previewPanel.visible ? previewPanel.height
                                                            : previewPanel.Layout.preferredHeight
        close.accepted = false
        window.hide()
        backend.quitApp()
    }

    Component.onCompleted: {
        clampToScreen(window)
        placeOnScreen(window)
        settingsPane.SplitView.preferredWidth = Math.round(layoutSettings.sidebarWidth)
        previewPanel.Layout.preferredHeight = Math.round(layoutSettings.previewHeight)
        recomputePending()
        if (imagesModel.count > 0)
            estimateTimer.restart()
    }

    Text {
        id: fontProbe

        visible: false
        text: "M"
        font: window.font
    }

    Settings {
        id: windowSettings

        category: "Window"
        property alias x: window.x
        property alias y: window.y
        property alias width: window.width
        property alias height: window.height
    }

    Settings {
        id: layoutSettings

        category: "Layout"
        property real sidebarWidth: window.u(22)
        property real previewHeight: window.height * 0.4
        property alias showPreview: window.showInlinePreview
    }

    Settings {
        id: presetSettings

        category: "Preset"
        property int presetIndex: 0
    }

    Timer {
        id: estimateTimer

        interval: 200
        onTriggered: window.requestEstimateRatio()
    }

    Timer {
        id: summaryTimer

        interval: 500
        onTriggered: window.recomputePending()
    }

    Connections {
        target: settings.compression
        function onCompressionModeChanged() { estimateTimer.restart() }
        function onOutputFormatChanged() { estimateTimer.restart() }
        function onQualityChanged() { estimateTimer.restart() }
        function onTargetFileSizeChanged() { estimateTimer.restart() }
        function onTargetPercentChanged() { estimateTimer.restart() }
    }

    // Resizing changes the estimates, not the ratio. (A Connections object
    // has its own "enabled", so the switch is watched through a property.)
    readonly property bool resizeEnabled: settings.resize.enabled
    onResizeEnabledChanged: ++estimateRevision

    Connections {
        target: settings.resize
        function onModeChanged() { ++window.estimateRevision }
        function onSizeChanged() { ++window.estimateRevision }
    }

    Connections {
        target: imagesModel
        function onCountChanged() {
            if (imagesModel.count > 0)
                estimateTimer.restart()
            window.scheduleRecount()
        }
        function onImageInfoBatchLoaded() { summaryTimer.restart() }
    }

    Connections {
        target: backend
        function onEstimateRatioReady(ratio) {
            window.estimateRatio = ratio
            ++window.estimateRevision
        }
    }

    // A cancelled batch returns items to Ready without a progress signal, so
    // the running change and the end of a batch recount as well.
    Connections {
        target: compressionEngine
        function onProgressChanged() {
            summaryTimer.restart()
            window.updateSelectionHasWork()
        }
        function onRunningChanged() { window.engineStateChanged() }
        function onFinished() { window.engineStateChanged() }
    }

    onEstimateRevisionChanged: scheduleRecount()

    Connections {
        target: imageList
        function onSelectionRevisionChanged() { window.updateSelectionHasWork() }
    }

    PreviewController {
        id: previewController

        currentRow: imageList.currentRow
        selectedCount: imageList.selectedCount
        active: window.showInlinePreview || previewWindow.visible
        onRatioMeasured: (ratio) => {
            window.estimateRatio = ratio
            ++window.estimateRevision
        }
    }

    PreviewWindow {
        id: previewWindow

        objectName: "previewWindow"
        transientParent: window
        controller: previewController
        baseUnit: window.baseUnit
    }

    AboutDialog {
        id: aboutDialog

        objectName: "aboutDialog"
        transientParent: window
    }

    SettingsDialog {
        id: settingsDialog

        objectName: "settingsDialog"
        transientParent: window
        showInlinePreview: window.showInlinePreview
        onShowInlinePreviewToggled: (on) => window.setInlinePreview(on)
    }

    FileDialog {
        id: fileDialog

        title: qsTr("Select Images")
        fileMode: FileDialog.OpenFiles
        nameFilters: [qsTr("Images") + " (" + backend.imageNameFilter + ")"]
        onAccepted: backend.addFiles(selectedFiles)
    }

    Dialog {
        id: removeDialog

        property int count: 0

        objectName: "removeDialog"
        title: qsTr("Remove Selected")
        modal: true
        width: 300
        anchors.centerIn: Overlay.overlay
        standardButtons: Dialog.Yes | Dialog.No
        onAccepted: imageList.removeSelectedRows()

        Label {
            width: parent.width
            wrapMode: Text.Wrap
            text: qsTr("Remove %n selected image(s)?", "", removeDialog.count)
        }
    }

    Dialog {
        id: clearDialog

        objectName: "clearDialog"
        title: qsTr("Clear All")
        modal: true
        width: 300
        anchors.centerIn: Overlay.overlay
        standardButtons: Dialog.Yes | Dialog.No
        onAccepted: {
            imageList.selection.clearSelection()
            imagesModel.removeAll()
        }

        Label {
            width: parent.width
            wrapMode: Text.Wrap
            text: qsTr("Remove all %n image(s)?", "", imagesModel.count)
        }
    }

    menuBar: MenuBar {
        Menu {
            objectName: "fileMenu"
            title: qsTr("&File")

            Action {
                objectName: "addFilesAction"
                text: qsTr("&Add Files...")
                shortcut: StandardKey.Open
                onTriggered: window.addFiles()
            }
            MenuSeparator {}
            Action {
                objectName: "compressSelectedAction"
                text: qsTr("Compress &Selected")
                shortcut: "Ctrl+Shift+R"
                enabled: window.selectedCount > 0 && !compressionEngine.running
                onTriggered: window.compressSelected()
            }
            Action {
                objectName: "compressAllAction"
                text: qsTr("&Compress All")
                shortcut: "Ctrl+R"
                enabled: imagesModel.count > 0 && !compressionEngine.running
                onTriggered: compressionEngine.compressAll()
            }
            MenuSeparator {}
            Action {
                objectName: "quitAction"
                text: qsTr("&Quit")
                shortcut: StandardKey.Quit
                onTriggered: window.close()
            }
        }
        Menu {
            objectName: "editMenu"
            title: qsTr("&Edit")

            Action {
                objectName: "selectAllAction"
                text: qsTr("Select &All")
                shortcut: StandardKey.SelectAll
                enabled: imagesModel.count > 0
                onTriggered: imageList.selectAll()
            }
            Action {
                objectName: "removeSelectedAction"
                text: qsTr("&Remove Selected")
                shortcut: StandardKey.Delete
                enabled: window.selectedCount > 0 && !compressionEngine.running
                onTriggered: window.removeSelected()
            }
            Action {
                objectName: "clearAllAction"
                text: qsTr("C&lear All")
                enabled: imagesModel.count > 0 && !compressionEngine.running
                onTriggered: window.clearAll()
            }
            MenuSeparator {}
            Action {
                objectName: "settingsAction"
                text: qsTr("&Settings...")
                shortcut: "Ctrl+,"
                onTriggered: settingsDialog.open()
            }
        }
        Menu {
            objectName: "helpMenu"
            title: qsTr("&Help")

            Action {
                objectName: "checkUpdatesAction"
                text: qsTr("Check for &Updates...")
                onTriggered: backend.checkForUpdates()
            }
            MenuSeparator {}
            Action {
                objectName: "aboutAction"
                text: qsTr("&About %1").arg(backend.applicationName)
                onTriggered: aboutDialog.open()
            }
        }
    }

    SplitView {
        id: splitView

        anchors.fill: parent
        orientation: Qt.Horizontal

        ColumnLayout {
            id: leftPanel

            SplitView.fillWidth: true
            SplitView.minimumWidth: window.toolbarMinWidth
            spacing: 0

            ToolBar {
                id: toolBar

                Layout.fillWidth: true
                clip: true
                background: Rectangle {
                    color: appPalette.window
                }

                RowLayout {
                    id: toolRow

                    anchors.fill: parent
                    anchors.leftMargin: window.u(0.6)
                    anchors.rightMargin: window.u(0.6)

                    ToolbarButton {
                        id: addButton

                        objectName: "addButton"
                        baseUnit: window.baseUnit
                        iconName: "svg/add-file"
                        text: qsTr("Add Files")
                        onClicked: window.addFiles()
                    }
                    ToolbarButton {
                        id: removeButton

                        objectName: "removeButton"
                        baseUnit: window.baseUnit
                        iconName: "svg/remove"
                        text: qsTr("Remove")
                        enabled: window.selectedCount > 0 && !compressionEngine.running
                        onClicked: window.removeSelected()
                    }
                    ToolbarButton {
                        id: clearButton

                        objectName: "clearButton"
                        baseUnit: window.baseUnit
                        iconName: "svg/clear"
                        text: qsTr("Clear All")
                        enabled: imagesModel.count > 0 && !compressionEngine.running
                        onClicked: window.clearAll()
                    }
                    Item {
                        Layout.fillWidth: true
                    }
                    TextField {
                        id: searchField

                        objectName: "searchField"
                        visible: imagesModel.count > 1
                                 && (text !== "" || window.leftPanelWidth > window.toolbarMinWidth + window.u(6))
                        Layout.fillWidth: true
                        Layout.minimumWidth: window.u(5)
                        Layout.maximumWidth: window.u(20)
                        placeholderText: qsTr("Search...")
                        onTextChanged: sortModel.filterText = text
                    }
                    TranslatedComboBox {
                        id: sortCombo

                        objectName: "sortCombo"
                        visible: imagesModel.count > 1
                                 && (sortModel.sortColumn !== 0 || window.leftPanelWidth > window.toolbarMinWidth + window.u(16))
                        // Wider than u(7) only when a translated entry needs it.
                        Layout.preferredWidth: Math.max(window.u(7), Math.ceil(contentItem.contentWidth
                            + contentItem.leftPadding + contentItem.rightPadding + leftPadding + rightPadding))
                        model: [QT_TR_NOOP("No Sort"), QT_TR_NOOP("Name"), QT_TR_NOOP("Size"), QT_TR_NOOP("Status")]
                        currentIndex: sortModel.sortColumn
                        onActivated: (index) => sortModel.sortColumn = index
                    }
                    Label {
                        id: countLabel

                        objectName: "countLabel"
                        visible: imagesModel.count > 0 && window.leftPanelWidth > window.toolbarMinWidth + window.u(24)
                        text: qsTr("%n image(s)", "", imagesModel.count)
                        color: appPalette.windowText
                    }
                    ToolSeparator {
                        id: toolSeparator
                    }
                    ToolbarButton {
                        id: compressSelectedButton

                        objectName: "compressSelectedButton"
                        baseUnit: window.baseUnit
                        iconName: "svg/startall"
                        text: qsTr("Compress Selected (%1)").arg(window.selectedCount)
                        visible: window.selectedCount > 0 && !compressionEngine.running && window.selectionHasWork
                        showLabel: window.leftPanelWidth > window.toolbarMinWidth + selectedLabelMetrics.width + window.u(2)
                        onClicked: window.compressSelected()

                        TextMetrics {
                            id: selectedLabelMetrics

                            text: compressSelectedButton.text
                        }
                    }
                    ToolbarButton {
                        id: compressAllButton

                        objectName: "compressAllButton"
                        baseUnit: window.baseUnit
                        iconName: "svg/startall"
                        text: compressionEngine.running ? qsTr("Cancel") : qsTr("Compress All")
                        enabled: imagesModel.count > 0
                        onClicked: {
                            if (compressionEngine.running)
                                compressionEngine.cancel()
                            else
                                compressionEngine.compressAll()
                        }
                    }
                }
            }

            ImageList {
                id: imageList

                objectName: "imageList"
                Layout.fillWidth: true
                Layout.fillHeight: true
                focus: true
                baseUnit: window.baseUnit
                running: compressionEngine.running
                estimateRatio: window.estimateRatio
                estimateRevision: window.estimateRevision
                estimator: window.estimateSize
                onRemoveRequested: window.removeSelected()
                onCompressRequested: (rows) => compressionEngine.compressIndices(rows)
                onPreviewToggleRequested: window.toggleInlinePreview()
                onRowPreviewRequested: {
                    window.showInlinePreview = true
                    previewController.forceRequest()
                }
                onLocateRequested: (path) => backend.locateFile(path)
            }

            Rectangle {
                id: resizeHandle

                objectName: "previewResizeHandle"
                Layout.fillWidth: true
                Layout.preferredHeight: window.u(0.4)
                visible: previewPanel.visible
                color: handleArea.containsMouse || handleArea.pressed ? appPalette.highlight : appPalette.separator

                MouseArea {
                    id: handleArea

                    property real pressY: 0
                    property real pressHeight: 0

                    anchors.fill: parent
                    anchors.topMargin: -window.u(0.3)
                    anchors.bottomMargin: -window.u(0.3)
                    hoverEnabled: true
                    cursorShape: Qt.SizeVerCursor
                    preventStealing: true
                    onPressed: (mouse) => {
                        pressY = mapToItem(null, mouse.x, mouse.y).y
                        pressHeight = previewPanel.height
                    }
                    onPositionChanged: (mouse) => {
                        if (!pressed)
                            return
                        const up = pressY - mapToItem(null, mouse.x, mouse.y).y
                        previewPanel.Layout.preferredHeight = Math.round(Math.max(window.u(6),
                            Math.min(window.height * 0.7, pressHeight + up)))
                    }
                }
            }

            PreviewPanel {
                id: previewPanel

                objectName: "previewPanel"
                Layout.fillWidth: true
                Layout.preferredHeight: Math.round(window.height * 0.4)
                visible: window.showInlinePreview && window.selectedCount <= 1
                         && (previewController.previewReady || previewController.loading)
                controller: previewController
                baseUnit: window.baseUnit
                onDetachClicked: window.togglePreviewWindow()
            }
        }

        ScrollView {
            id: settingsPane

            objectName: "settingsPane"
            SplitView.preferredWidth: window.u(22)
            SplitView.minimumWidth: window.u(14)
            contentWidth: availableWidth
            background: Rectangle {
                color: appPalette.window
            }

            SettingsPanel {
                id: settingsPanel

                objectName: "settingsPanel"
                width: settingsPane.availableWidth
                presetStore: presetSettings
            }
        }
    }

    footer: ToolBar {
        id: statusBar

        objectName: "statusBar"
        padding: window.u(0.4)

        component Divider: Rectangle {
            Layout.fillHeight: true
            Layout.topMargin: window.u(0.3)
            Layout.bottomMargin: window.u(0.3)
            implicitWidth: 1
            color: appPalette.separator
            opacity: 0.4
        }

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: window.u(0.6)
            anchors.rightMargin: window.u(0.6)
            spacing: window.u(0.6)

            Label {
                objectName: "totalsLabel"
                visible: imagesModel.count > 0
                text: qsTr("%1 image(s)", "", imagesModel.count).arg(imagesModel.count) + " - "
                      + window.formatFileSize(imagesModel.totalSize)
                font.pointSize: Qt.application.font.pointSize * 0.9
                opacity: 0.7
                color: appPalette.windowText
            }
            Label {
                objectName: "selectionLabel"
                visible: window.selectedCount > 0
                text: qsTr("%1 selected - %2").arg(window.selectedCount).arg(window.formatFileSize(window.selectedSize))
                font.pointSize: Qt.application.font.pointSize * 0.9
                opacity: 0.7
                color: appPalette.windowText
            }
            Divider {
                visible: doneLabel.visible
            }
            Label {
                id: doneLabel

                objectName: "doneLabel"
                visible: !compressionEngine.running && compressionEngine.succeededCount > 0
                text: Logic.doneText({
                    succeeded: compressionEngine.succeededCount,
                    savedDelta: window.savedDelta,
                    savedPercent: window.savedPercent,
                    bestPercent: compressionEngine.bestSavedPercent
                }, window.formatFileSize)
                font.pointSize: Qt.application.font.pointSize * 0.9
                color: appPalette.success

                HoverHandler {
                    id: doneHover
                }
                PlainToolTip {
                    visible: doneHover.hovered && compressionEngine.lifetimeSavedBytes > 0
                    delay: 300
                    text: qsTr("Total saved since install: %1").arg(window.formatFileSize(compressionEngine.lifetimeSavedBytes))
                }
            }
            Label {
                objectName: "failedLabel"
                visible: !compressionEngine.running && compressionEngine.failedCount > 0
                text: qsTr("Failed: %1").arg(compressionEngine.failedCount)
                font.pointSize: Qt.application.font.pointSize * 0.9
                color: appPalette.error
            }
            Item {
                Layout.fillWidth: true
            }
            Label {
                objectName: "progressLabel"
                visible: compressionEngine.running
                text: Logic.progressText({
                    processed: compressionEngine.processedCount,
                    total: compressionEngine.batchTotal,
                    eta: compressionEngine.etaSeconds,
                    savedDelta: window.savedDelta,
                    savedPercent: window.savedPercent
                }, window.formatFileSize)
                font.pointSize: Qt.application.font.pointSize * 0.9
                color: appPalette.accent
            }
            Label {
                objectName: "readyLabel"
                visible: window.readyCount > 0
                text: Logic.readyText({
                    ready: window.readyCount,
                    pendingEstimated: window.pendingEstimated,
                    pendingPercent: window.pendingPercent,
                    ratioKnown: window.estimateRatio !== Logic.RatioUnknown
                }, window.formatFileSize)
                font.pointSize: Qt.application.font.pointSize * 0.9
                opacity: 0.7
                color: appPalette.windowText
            }
            Label {
                objectName: "pendingLabel"
                visible: !compressionEngine.running && window.pendingCount > 0
                text: qsTr("Pending: %1").arg(window.pendingCount)
                font.pointSize: Qt.application.font.pointSize * 0.9
                color: appPalette.accent
            }
            Divider {
                visible: imagesModel.count > 0
            }
            Repeater {
                model: [
                    { name: "website", url: backend.homeUrl },
                    { name: "reddit", url: backend.redditUrl },
                    { name: "facebook", url: backend.facebookUrl },
                    { name: "twitter", url: backend.twitterUrl }
                ]

                delegate: Image {
                    id: tile

                    required property var modelData

                    objectName: "tile-" + modelData.name
                    readonly property int side: Math.max(1, Math.round(window.u(1.35) / 16)) * 16
                    Layout.preferredWidth: side
                    Layout.preferredHeight: side
                    source: "qrc:/svg/social-" + modelData.name + ".png"
                    sourceSize.width: side
                    sourceSize.height: side
                    opacity: tileArea.pressed ? 0.85 : 1.0

                    MouseArea {
                        id: tileArea

                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: backend.openUrl(tile.modelData.url)
                    }
                }
            }
        }
    }

    DropArea {
        id: dropArea

        objectName: "dropArea"
        parent: window.contentItem.parent
        anchors.fill: parent
        z: 10000
        onEntered: (drag) => {
            drag.accept(Qt.CopyAction)
            dropOverlay.visible = true
        }
        onExited: dropOverlay.visible = false
        onDropped: (drop) => {
            dropOverlay.visible = false
            if (drop.hasUrls)
                backend.addFiles(drop.urls)
            drop.accept(Qt.CopyAction)
        }

        Rectangle {
            id: dropOverlay

            objectName: "dropOverlay"
            anchors.fill: parent
            visible: false
            color: Qt.rgba(0, 0, 0, 0.3)

            Rectangle {
                anchors.centerIn: parent
                width: Math.round(parent.width * 0.4)
                height: Math.round(parent.height * 0.3)
                radius: window.baseUnit
                color: appPalette.base
                border.width: 2
                border.color: appPalette.highlight

                Label {
                    anchors.centerIn: parent
                    text: qsTr("Drop images here")
                    font.pointSize: Qt.application.font.pointSize * 1.4
                    color: appPalette.text
                }
            }
        }
    }
}
