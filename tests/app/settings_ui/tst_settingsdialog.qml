import QtQuick
import QtQuick.Controls
import QtTest
import Qt.labs.settings 1.0

import "qrc:/qml/Shrinkwell"

TestCase {
    id: testCase

    name: "SettingsDialog"
    when: windowShown
    width: 360
    height: 900
    visible: true

    Component {
        id: dialogComponent

        SettingsDialog {}
    }

    Component {
        id: panelComponent

        SettingsPanel {
            width: 340
            presetStore: Settings {
                property int presetIndex: 0

                category: "Preset"
            }
        }
    }

    SignalSpy {
        id: previewSpy

        signalName: "showInlinePreviewToggled"
    }

    function init() {
        backend.reset()
        testHelper.resetSettings()
    }

    function openDialog() {
        const dialog = createTemporaryObject(dialogComponent, testCase)
        verify(dialog)
        dialog.open()
        tryCompare(dialog, "visible", true, 60000)
        waitForRendering(dialog.contentItem)
        return dialog
    }

    function child(parent, name) {
        const item = findChild(parent, name)
        verify(item, name)
        return item
    }

    function choose(combo, k) {
        combo.popup.open()
        tryCompare(combo.popup, "opened", true, 60000)
        const item = combo.popup.contentItem.itemAtIndex(k)
        verify(item, "entry " + k)
        mouseClick(item)
        tryCompare(combo.popup, "opened", false, 60000)
    }

    function expectedHeight(dialog, page) {
        return Math.round(child(dialog, "topBar").height) + Math.round(page.naturalHeight) + 1
    }

    function test_pagesAndHeight() {
        const dialog = openDialog()
        compare(dialog.title, "Settings")
        compare(dialog.width, 630)
        // Centred on the window that opened it.
        const owner = dialog.transientParent
        verify(owner, "the test window is the dialog's transient parent")
        // (within the few pixels a platform may move a window for its frame)
        verify(Math.abs(dialog.x - (owner.x + (owner.width - dialog.width) / 2)) <= 4)
        const tabs = child(dialog, "tabBar")
        const general = child(dialog, "generalPage")
        const advanced = child(dialog, "advancedPage")
        compare(tabs.currentIndex, 0)
        verify(general.visible && !advanced.visible)
        compare(dialog.height, expectedHeight(dialog, general))

        mouseClick(child(dialog, "advancedTab"))
        compare(tabs.currentIndex, 1)
        verify(!general.visible && advanced.visible)
        compare(dialog.height, expectedHeight(dialog, advanced))
        verify(general.naturalHeight !== advanced.naturalHeight)

        // The page selection survives closing and opening again.
        dialog.close()
        dialog.open()
        tryCompare(dialog, "visible", true, 60000)
        compare(tabs.currentIndex, 1)
        mouseClick(child(dialog, "generalTab"))
        compare(tabs.currentIndex, 0)
        compare(dialog.height, expectedHeight(dialog, general))
    }

    function test_escapeCloses() {
        const dialog = openDialog()
        tryCompare(dialog, "active", true, 60000)
        keyClick(Qt.Key_Escape)
        tryCompare(dialog, "visible", false, 60000)
    }

    function test_metadataChecksHideButKeepTheirValues() {
        const dialog = openDialog()
        const groups = child(dialog, "metadataGroups")
        verify(groups.visible)
        mouseClick(child(dialog, "keepGpsCheck"))
        compare(settings.compression.keepGPS, true)
        mouseClick(child(dialog, "keepMetadataCheck"))
        compare(settings.compression.keepMetadata, false)
        verify(!groups.visible)
        compare(settings.compression.keepGPS, true)
        compare(settings.compression.keepDateTime, true)
        settings.compression.keepMetadata = true
        verify(groups.visible)
        compare(child(dialog, "keepGpsCheck").checked, true)
    }

    function test_languageSwitch() {
        const panel = createTemporaryObject(panelComponent, testCase)
        choose(child(panel, "presetCombo"), 1)
        const dialog = openDialog()
        const combo = child(dialog, "languageCombo")
        compare(combo.count, 4)
        compare(combo.displayText, "Automatic")
        compare([0, 1, 2, 3].map(i => dialog.languageName(combo.model[i])),
                ["Automatic", "American English", "Deutsch", "Français"])
        compare(combo.currentIndex, 0)

        choose(combo, 2)
        compare(backend.languageWrites, ["de"])
        compare(backend.language, "de")
        compare(combo.currentIndex, 2)
        // The open windows read their texts again, from the shipped translation.
        compare(dialog.title, "Einstellungen")
        compare(combo.displayText, "Deutsch")
        compare(dialog.languageName(""), "Automatisch")
        compare(child(dialog, "generalTab").caption, "Allgemein")
        compare(child(dialog, "previewCheck").text, "Live-Vorschau anzeigen")
        compare(child(panel, "sourceFolderCheck").text, "Im Quellordner speichern")
        // Combos keep their entry: the language changes the texts, not the models.
        compare(child(panel, "resizeModeCombo").currentIndex, 3)
        compare(child(panel, "resizeModeCombo").displayText, "Lange Seite")
        const panelCombo = child(panel, "presetCombo")
        compare(panelCombo.displayText, "Web", "the shown preset stays")
        compare(panelCombo.currentIndex, 1)
        choose(panelCombo, 2)
        compare(panelCombo.displayText, "E-Mail")
        panelCombo.currentIndex = 0
        compare(panelCombo.displayText, "Benutzerdefiniert")
        settings.compression.compressionMode = 3
        compare(child(panel, "percentValue").text, "50 % des Originals")

        choose(combo, 0)
        compare(backend.languageWrites, ["de", ""])
        compare(combo.displayText, "Automatic")
        compare(dialog.title, "Settings")
        compare(panelCombo.displayText, "Custom")
        compare(child(panel, "percentValue").text, "50% of original")
        compare(child(panel, "modeCombo").displayText, "Reduce to %")
        compare(child(panel, "resizeModeCombo").displayText, "Long Side")
    }

    function test_outputFolder() {
        const panel = createTemporaryObject(panelComponent, testCase)
        settings.output.dirPath = "/tmp/out"
        const dialog = openDialog()
        const field = child(dialog, "outputFolderField")
        compare(child(field, "pathText").text, "/tmp/out")
        compare(child(field, "pathText").textFormat, Text.PlainText)

        mouseClick(child(field, "browseButton"))
        compare(backend.folderRequests, ["/tmp/out"])
        compare(settings.output.dirPath, "/tmp/out", "a cancelled chooser changes nothing")
        backend.folderAnswer = "/tmp/chosen"
        mouseClick(child(field, "browseButton"))
        compare(settings.output.dirPath, "/tmp/chosen")

        mouseClick(child(dialog, "overwriteCheck"))
        compare(settings.output.overwriteExisting, true)
        compare(child(panel, "overwriteCheck").checked, true)

        mouseClick(child(dialog, "sourceFolderCheck"))
        compare(settings.output.convertToSourceFolder, true)
        verify(!field.visible)
        verify(!child(dialog, "overwriteCheck").visible)
        verify(!child(panel, "folderLine").visible)
        verify(!child(panel, "overwriteCheck").visible)
    }

    function test_livePreviewSwitch() {
        const dialog = openDialog()
        previewSpy.target = dialog
        previewSpy.clear()
        const check = child(dialog, "previewCheck")
        compare(check.checked, true)
        mouseClick(check)
        compare(previewSpy.count, 1)
        compare(previewSpy.signalArguments[0][0], false)
        dialog.showInlinePreview = false
        compare(check.checked, false)
    }

    function test_advancedPage() {
        const dialog = openDialog()
        mouseClick(child(dialog, "advancedTab"))
        const slider = child(dialog, "optimizationSlider")
        slider.forceActiveFocus()
        keyClick(Qt.Key_Right)
        compare(settings.compression.optimizationLevel, 2)

        mouseClick(child(dialog, "stripProfilesCheck"))
        compare(settings.compression.stripColorProfiles, true)

        const rootLine = child(dialog, "rootFolderLine")
        verify(!rootLine.visible)
        mouseClick(child(dialog, "keepStructureCheck"))
        compare(settings.output.keepFolderStructure, true)
        verify(rootLine.visible)
        const rootField = child(dialog, "rootFolderField")
        const clear = child(dialog, "clearRootButton")
        verify(!clear.visible)
        compare(child(rootField, "pathText").opacity, 0.5)

        backend.folderAnswer = "/tmp/base/./photos/"
        mouseClick(child(rootField, "browseButton"))
        compare(backend.folderRequests, [""])
        compare(settings.output.rootFolder, "/tmp/base/photos")
        compare(child(rootField, "pathText").opacity, 1.0)
        verify(clear.visible)
        mouseClick(clear)
        compare(settings.output.rootFolder, "")
        verify(!clear.visible)
    }

    function test_watchFolderDrivesTheWatcher() {
        const dialog = openDialog()
        mouseClick(child(dialog, "advancedTab"))
        const field = child(dialog, "watchFolderField")
        verify(!field.visible)
        mouseClick(child(dialog, "watchCheck"))
        compare(folderWatcher.enabled, true)
        verify(field.visible)
        compare(child(field, "pathText").text, "Not set")
        compare(child(field, "pathText").opacity, 0.5)

        mouseClick(child(field, "browseButton"))
        compare(folderWatcher.watchPath, "", "a cancelled chooser changes nothing")

        const folder = testHelper.makeFolder()
        backend.folderAnswer = folder
        mouseClick(child(field, "browseButton"))
        compare(folderWatcher.watchPath, folder)
        compare(child(field, "pathText").text, folder)

        // The real watcher now sees files that arrive in the chosen folder.
        verify(testHelper.writeImage(folder + "/arrived.png"))
        tryVerify(() => testHelper.watcherPendingCount() === 1, 60000)
        verify(!child(dialog, "processedNote").visible)

        mouseClick(child(dialog, "watchCheck"))
        compare(folderWatcher.enabled, false)
        verify(!field.visible)
        compare(testHelper.watcherPendingCount(), 0)
    }
}
