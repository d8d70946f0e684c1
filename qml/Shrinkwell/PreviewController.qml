import QtQuick
import com.norvale.shrinkwell 1.0
import "WindowLogic.js" as Logic

// What the preview shows for the current row, and when it asks the backend
// for a new one. Shared by the inline panel and the preview window.
QtObject {
    id: root

    // Proxy row the preview follows, -1 for none.
    property int currentRow: -1
    property int selectedCount: 0
    // The inline panel may show, or the preview window is open.
    property bool active: false

    readonly property QtObject currentItem: currentRow >= 0 ? sortModel.get(currentRow) : null
    readonly property bool currentDone: currentItem !== null && currentItem.status === ImageSettings.Done

    // 0: nothing for the current row yet; else the version in the image URLs.
    property int previewVersion: 0
    // Every result gets a version never used before, so the image cache can
    // never serve an older file's preview under a newer URL.
    property int lastVersion: 0
    property string estimatedSizeText: ""
    property real estimatedSizeBytes: 0
    property bool loading: false

    readonly property string sourceText: currentItem ? String(currentItem.source) : ""
    readonly property string beforeSource: {
        if (!currentItem)
            return ""
        if (currentDone)
            return backend.thumbUrl(currentItem.source)
        return Logic.previewUrl("before", previewVersion, sourceText)
    }
    readonly property string afterSource: {
        if (!currentItem)
            return ""
        if (currentDone)
            return backend.thumbUrl(currentItem.outputPath, String(currentItem.compressedSize))
        return Logic.previewUrl("after", previewVersion, sourceText)
    }
    readonly property string beforeLabel: currentItem
        ? qsTranslate("main", "Original") + " " + backend.formatDataSize(currentItem.originalSize)
        : qsTranslate("main", "Original")
    readonly property string afterLabel: {
        if (currentDone) {
            let t = qsTranslate("main", "Compressed") + " " + backend.formatDataSize(currentItem.compressedSize)
            if (currentItem.originalSize > 0 && currentItem.compressedSize > 0) {
                const p = (1 - currentItem.compressedSize / currentItem.originalSize) * 100
                if (p > 0)
                    t += "\n-" + p.toFixed(1) + "%"
            }
            return t
        }
        if (estimatedSizeText === "")
            return qsTranslate("main", "Preview")
        let t = qsTranslate("main", "Preview") + " ~" + estimatedSizeText
        const size = currentItem ? currentItem.originalSize : 0
        if (size > 0 && estimatedSizeBytes > 0) {
            const p = (1 - estimatedSizeBytes / size) * 100
            if (p > 0)
                t += "\n-" + p.toFixed(1) + "%"
        }
        return t
    }
    readonly property string noticeText: currentDone
        ? qsTranslate("main", "Already compressed - showing the actual result") : ""
    readonly property bool previewReady: beforeSource !== "" && afterSource !== "" && selectedCount <= 1

    property QtObject lastItem: null

    // A preview result that measured the current settings on a real file.
    signal ratioMeasured(real ratio)

    function requestPreview() {
        if (active)
            previewTimer.restart()
    }

    function forceRequest() {
        previewTimer.restart()
    }

    function sendRequest() {
        const row = currentRow
        if (row < 0)
            return
        const item = sortModel.get(row)
        if (!item || item.status === ImageSettings.Done) {
            loading = false
            return
        }
        const c = settings.compression
        const format = Logic.previewFormat(item.fileName, c.outputFormat,
                                           (f) => backend.isFormatWriteSupported(f))
        backend.updatePreview(item.source, c.quality, format, c.compressionMode,
                              c.targetFileSize, c.targetPercent)
    }

    // A preview that was skipped while nothing could show it is asked for
    // once the panel or the window may show again.
    onActiveChanged: {
        if (active && loading)
            previewTimer.restart()
    }

    onCurrentItemChanged: {
        if (currentItem === lastItem)
            return
        lastItem = currentItem
        backend.cancelPreview()
        previewVersion = 0
        estimatedSizeText = ""
        estimatedSizeBytes = 0
        loading = currentItem !== null
        requestPreview()
    }

    property Timer previewTimer: Timer {
        interval: 300
        onTriggered: root.sendRequest()
    }

    property Connections backendConnections: Connections {
        target: backend
        function onPreviewReady(estimatedSize) {
            root.previewVersion = ++root.lastVersion
            root.estimatedSizeBytes = estimatedSize
            root.estimatedSizeText = estimatedSize > 0 ? backend.formatDataSize(estimatedSize) : ""
            root.loading = false
            const item = root.currentItem
            const mode = settings.compression.compressionMode
            if (estimatedSize > 0 && item && (mode === Logic.ModeAuto || mode === Logic.ModeSmartLossy)
                    && item.originalSize > 0)
                root.ratioMeasured(Math.min(estimatedSize / item.originalSize, 1.0))
        }
        function onPreviewFailed(message) {
            // The batch would fail on this file with these settings: nothing
            // of an earlier result may stay on show as if it were possible.
            root.previewVersion = 0
            root.estimatedSizeText = ""
            root.estimatedSizeBytes = 0
            root.loading = false
        }
    }

    property Connections settingsConnections: Connections {
        target: settings.compression
        function onQualityChanged() { root.requestPreview() }
        function onOutputFormatChanged() { root.requestPreview() }
        function onCompressionModeChanged() { root.requestPreview() }
        function onTargetPercentChanged() { root.requestPreview() }
        function onTargetFileSizeChanged() { root.requestPreview() }
    }
}
