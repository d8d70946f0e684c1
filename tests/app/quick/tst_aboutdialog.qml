import QtQuick
import QtQuick.Controls
import QtTest

// The About window: its texts, its links and how it opens and closes.
TestCase {
    id: testCase

    name: "AboutDialog"
    when: windowShown

    function createDialog() {
        const component = Qt.createComponent("qrc:/qml/Shrinkwell/AboutDialog.qml")
        verify(component.status === Component.Ready, component.errorString())
        const dialog = createTemporaryObject(component, testCase)
        verify(dialog !== null)
        return dialog
    }

    function init() {
        backend.clearCalls()
    }

    function test_texts() {
        const dialog = createDialog()
        dialog.open()
        tryVerify(() => dialog.visible, 60000)
        compare(dialog.title, "About Quillfen")
        compare(dialog.width, 320)
        compare(findChild(dialog, "nameLabel").text, "Quillfen")
        verify(findChild(dialog, "nameLabel").font.bold)
        compare(findChild(dialog, "versionLabel").text, "Version 1.0")
        verify(findChild(dialog, "versionLabel").font.italic)
        const link = findChild(dialog, "linkLabel")
        compare(link.textFormat, Text.RichText)
        compare(link.text, "<a href=\"https://norvale.example\">Norvale</a> \u00A9 2026")
        const logo = findChild(dialog, "logo")
        tryCompare(logo, "status", Image.Ready, 60000)
        compare(logo.width, 128)
        compare(dialog.height, findChild(dialog, "aboutContent").implicitHeight + 60)
    }

    function test_links() {
        const dialog = createDialog()
        dialog.open()
        tryVerify(() => dialog.visible, 60000)
        findChild(dialog, "linkLabel").linkActivated("https://norvale.example")
        compare(backend.callsNamed("openUrl"), [["https://norvale.example"]])
        const buttons = { redditButton: backend.redditUrl, facebookButton: backend.facebookUrl, xButton: backend.twitterUrl }
        for (const name in buttons) {
            backend.clearCalls()
            const button = findChild(dialog, name)
            compare(button.width, 20)
            mouseClick(button)
            compare(backend.callsNamed("openUrl"), [[buttons[name]]], name)
        }
    }

    function test_escape_closes() {
        const dialog = createDialog()
        dialog.open()
        tryVerify(() => dialog.visible, 60000)
        tryVerify(() => testHelper.hasFocus(dialog), 60000)
        testHelper.keyClick(dialog, Qt.Key_Escape)
        tryVerify(() => !dialog.visible, 60000)
    }
}
