pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQml.Models
import "WindowLogic.js" as Logic

// The image list: rows over the sort model, an extended row selection with
// its own mouse and key rules, and the empty-list hint.
FocusScope {
    id: root

    property int baseUnit: 16
    property bool running: false
    property real estimateRatio: Logic.RatioUnknown
    property int estimateRevision: 0
    // function(originalSize, width, height) -> estimated bytes
    property var estimator: null

    readonly property alias selection: selectionModel
    property int selectedCount: 0
    property real selectedSize: 0
    // Bumped after selection changes settle; rows re-read their state then.
    property int selectionRevision: 0
    // Bumped when proxy rows move, so the current row is read again.
    property int layoutRevision: 0
    readonly property int currentRow: {
        layoutRevision
        const idx = selectionModel.currentIndex
        return idx.valid ? idx.row : -1
    }
    readonly property alias view: listView

    signal removeRequested()
    signal compressRequested(var sourceRows)
    signal previewToggleRequested()
    signal rowPreviewRequested()
    signal locateRequested(string path)

    function u(k: real): int {
        return Math.round(baseUnit * k)
    }

    function rowCount(): int {
        return sortModel.count
    }

    function selectedProxyRows(): var {
        const rows = []
        const list = selectionModel.selectedRows(0)
        for (let i = 0; i < list.length; ++i)
            rows.push(list[i].row)
        rows.sort((a, b) => a - b)
        return rows
    }

    function selectedSourceRows(): var {
        return selectedProxyRows().map((row) => sortModel.sourceRow(row))
    }

    function liveSelectedCount(): int {
        return selectionModel.selectedRows(0).length
    }

    function selectAll() {
        selectionModel.clearSelection()
        selectionModel.select(sortModel.rowSelection(0, rowCount() - 1),
                              ItemSelectionModel.Select | ItemSelectionModel.Rows)
    }

    function removeSelectedRows() {
        const rows = selectedSourceRows()
        if (rows.length === 0)
            return
        imagesModel.removeIndices(rows)
        selectionModel.clearSelection()
    }

    // Makes `row` current: alone, or added to the selection when extending.
    function goToRow(row: int, extend: bool) {
        if (row < 0 || row >= rowCount())
            return
        const idx = sortModel.index(row, 0)
        if (extend) {
            selectionModel.setCurrentIndex(idx, ItemSelectionModel.Select | ItemSelectionModel.Rows)
        } else {
            selectionModel.clearSelection()
            selectionModel.setCurrentIndex(idx, ItemSelectionModel.ClearAndSelect | ItemSelectionModel.Rows)
        }
        listView.positionViewAtIndex(row, ListView.Contain)
    }

    function rowPressed(row: int, modifiers: int) {
        listView.forceActiveFocus()
        const idx = sortModel.index(row, 0)
        if (modifiers & Qt.ShiftModifier) {
            const current = currentRow
            if (current < 0 || current === row)
                return
            selectionModel.clearSelection()
            const lo = Math.min(current, row)
            const hi = Math.max(current, row)
            selectionModel.select(sortModel.rowSelection(lo, hi), ItemSelectionModel.Select | ItemSelectionModel.Rows)
            selectionModel.setCurrentIndex(idx, ItemSelectionModel.Select | ItemSelectionModel.Rows)
        } else if (modifiers & (Qt.ControlModifier | Qt.MetaModifier)) {
            selectionModel.setCurrentIndex(idx, ItemSelectionModel.Toggle | ItemSelectionModel.Rows)
        } else {
            selectionModel.setCurrentIndex(idx, ItemSelectionModel.ClearAndSelect | ItemSelectionModel.Rows)
        }
    }

    // The row's preview button: that row alone, current, previewed.
    function previewRow(row: int) {
        goToRow(row, false)
        rowPreviewRequested()
    }

    function handleKey(event: var) {
        const shift = (event.modifiers & Qt.ShiftModifier) !== 0
        const ctrl = (event.modifiers & (Qt.ControlModifier | Qt.MetaModifier)) !== 0
        switch (event.key) {
        case Qt.Key_Delete:
        case Qt.Key_Backspace:
            if (!running && liveSelectedCount() > 0)
                removeRequested()
            event.accepted = true
            return
        case Qt.Key_A:
            if (!ctrl)
                return
            selectAll()
            event.accepted = true
            return
        case Qt.Key_Up:
            if (currentRow <= 0)
                goToRow(0, false)
            else
                goToRow(currentRow - 1, shift)
            event.accepted = true
            return
        case Qt.Key_Down:
            if (currentRow < 0)
                goToRow(0, false)
            else if (currentRow < rowCount() - 1)
                goToRow(currentRow + 1, shift)
            event.accepted = true
            return
        case Qt.Key_Space:
            if (currentRow >= 0)
                previewToggleRequested()
            event.accepted = true
            return
        default:
            return
        }
    }

    ItemSelectionModel {
        id: selectionModel

        model: sortModel
        onSelectionChanged: bookkeeping.restart()
        onCurrentChanged: bookkeeping.restart()
    }

    // Selection changes come in bursts (a range, select all): count once.
    Timer {
        id: bookkeeping

        interval: 0
        onTriggered: {
            const rows = root.selectedProxyRows()
            root.selectedCount = rows.length
            root.selectedSize = rows.length > 0 ? sortModel.bytesForRows(rows) : 0
            ++root.selectionRevision
        }
    }

    Connections {
        target: sortModel
        function onLayoutChanged() { ++root.layoutRevision; bookkeeping.restart() }
        function onRowsInserted() { ++root.layoutRevision }
        function onRowsRemoved() { ++root.layoutRevision; bookkeeping.restart() }
        function onModelReset() { ++root.layoutRevision; bookkeeping.restart() }
    }

    Connections {
        target: imagesModel
        function onCountChanged() {
            if (imagesModel.count === 0) {
                selectionModel.clear()
                root.selectedCount = 0
                root.selectedSize = 0
            }
        }
    }

    Rectangle {
        anchors.fill: parent
        color: appPalette.base
    }

    ListView {
        id: listView

        anchors.fill: parent
        model: sortModel
        clip: true
        focus: true
        boundsBehavior: Flickable.StopAtBounds
        keyNavigationEnabled: false
        interactive: true
        reuseItems: true
        currentIndex: -1
        highlightFollowsCurrentItem: false
        ScrollBar.vertical: ScrollBar {
            policy: ScrollBar.AsNeeded
        }

        Keys.onPressed: (event) => root.handleKey(event)

        delegate: ImageRow {
            id: row

            width: listView.width
            height: root.u(5)
            baseUnit: root.baseUnit
            listWidth: listView.width
            selected: {
                root.selectionRevision
                return selectionModel.isRowSelected(row.index)
            }
            estimate: {
                root.estimateRevision
                root.estimateRatio
                const item = row.imageData
                if (!item || !root.estimator)
                    return 0
                const info = item.cachedImageInfo
                const d = Logic.orientedSize(info.width || 0, info.height || 0, info.orientation || 0)
                return root.estimator(item.originalSize, d.width, d.height)
            }
            onPressed: (rowIndex, modifiers) => root.rowPressed(rowIndex, modifiers)
            onDoubleClicked: (rowIndex) => {
                if (!root.running)
                    root.compressRequested([sortModel.sourceRow(rowIndex)])
            }
            onPreviewClicked: (rowIndex) => root.previewRow(rowIndex)
            onLocateClicked: (path) => root.locateRequested(path)
        }
    }

    Label {
        anchors.centerIn: parent
        visible: imagesModel.count === 0
        text: qsTranslate("main", "Drop images here\nor click Add Files")
        horizontalAlignment: Text.AlignHCenter
        font.pointSize: Qt.application.font.pointSize * 1.2
        opacity: 0.5
        color: appPalette.text
    }
}
