.pragma library

// Shared steps of the tests that drive the main window.

function resetState(testHelper, imagesModel, sortModel, settings, compressionEngine, backend) {
    testHelper.clearStoredSettings()
    imagesModel.removeAll()
    sortModel.sortColumn = 0
    sortModel.filterText = ""
    compressionEngine.reset()
    backend.clearCalls()
    backend.unwritableFormats = []
    testHelper.clearRequestedImages()
    const c = settings.compression
    c.outputFormat = 0
    c.compressionMode = 0
    c.quality = 80
    c.targetFileSize = 204800
    c.targetPercent = 50
    settings.resize.enabled = false
}

function urlsOf(testHelper, names) {
    return names.map((n) => "file://" + testHelper.filePath(n))
}
