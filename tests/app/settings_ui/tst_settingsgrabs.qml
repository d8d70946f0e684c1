import QtQuick
import QtTest
import Qt.labs.settings 1.0

import "qrc:/qml/Shrinkwell"

// Pictures of the panel and both dialog pages for a look at their layout,
// saved only when QF_GRAB_DIR names a folder.
TestCase {
    id: testCase

    name: "SettingsGrabs"
    when: windowShown
    width: 340
    height: 1000
    visible: true

    Component {
        id: panelComponent

        // On the window colour, as in the main window.
        Rectangle {
            width: 300
            height: 1000
            color: appPalette.window

            SettingsPanel {
                width: parent.width
                presetStore: Settings {
                    property int presetIndex: 0

                    category: "Preset"
                }
            }
        }
    }

    Component {
        id: dialogComponent

        SettingsDialog {}
    }

    function save(item, name) {
        let saved = false
        item.grabToImage(result => { saved = result.saveToFile(testHelper.grabDirectory() + "/" + name) })
        tryVerify(() => saved, 60000, name)
    }

    function test_grabs() {
        if (testHelper.grabDirectory() === "")
            skip("QF_GRAB_DIR is not set")
        backend.reset()
        testHelper.resetSettings()
        settings.compression.outputFormat = 3
        settings.compression.compressionMode = 2
        settings.resize.mode = 4
        const panel = createTemporaryObject(panelComponent, testCase)
        waitForRendering(panel)
        save(panel, "settings-panel.png")

        settings.output.keepFolderStructure = true
        settings.output.rootFolder = "/home/user/Pictures"
        folderWatcher.enabled = true
        const dialog = createTemporaryObject(dialogComponent, testCase)
        dialog.open()
        tryCompare(dialog, "visible", true, 60000)
        waitForRendering(dialog.contentItem)
        save(dialog.contentItem, "settings-general.png")
        findChild(dialog, "tabBar").currentIndex = 1
        waitForRendering(dialog.contentItem)
        save(dialog.contentItem, "settings-advanced.png")

        // The same in German, whose texts are longer.
        backend.language = "de"
        waitForRendering(dialog.contentItem)
        save(dialog.contentItem, "settings-advanced-de.png")
        findChild(dialog, "tabBar").currentIndex = 0
        waitForRendering(dialog.contentItem)
        save(dialog.contentItem, "settings-general-de.png")
        waitForRendering(panel)
        save(panel, "settings-panel-de.png")
        backend.language = ""
    }
}
