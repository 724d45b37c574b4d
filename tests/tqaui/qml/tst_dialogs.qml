import QtQuick
import QtQuick.Controls
import QtTest
import com.volq.tqaui 1.0

// The button-box helper made in QML cuts the connection a dialog makes to its footer's
// accepted() and rejected(): the dialog no longer closes by itself.
TestCase {
    id: testCase
    name: "DialogButtonBoxHelper"
    when: windowShown
    width: 300
    height: 200

    Component {
        id: dialogComponent
        Dialog {
            width: 200
            height: 120
            standardButtons: Dialog.Ok | Dialog.Cancel
        }
    }
    Component { id: helperComponent; DialogButtonBoxHelper {} }
    SignalSpy { id: spy }

    function makeDialog(withHelper) {
        var dialog = createTemporaryObject(dialogComponent, testCase)
        var helper = createTemporaryObject(helperComponent, testCase)
        if (withHelper)
            helper.buttonBox = dialog.footer
        return { dialog: dialog, helper: helper }
    }

    function watch(target, signalName) {
        spy.signalName = ""
        spy.target = target
        spy.signalName = signalName
        spy.clear()
    }

    function test_box_data() {
        return [
            { tag: "accepted, box kept", helper: false, signal: "accepted", closes: true },
            { tag: "rejected, box kept", helper: false, signal: "rejected", closes: true },
            { tag: "accepted, box cut", helper: true, signal: "accepted", closes: false },
            { tag: "rejected, box cut", helper: true, signal: "rejected", closes: false },
        ]
    }
    function test_box(data) {
        var made = makeDialog(data.helper)
        watch(made.dialog, data.signal)
        made.dialog.open()
        tryCompare(made.dialog, "opened", true)
        made.dialog.footer[data.signal]()
        compare(spy.count, data.closes ? 1 : 0)
        if (data.closes)
            tryCompare(made.dialog, "visible", false)
        else
            verify(made.dialog.visible)
    }

    function test_buttonBoxProperty() {
        var made = makeDialog(false)
        watch(made.helper, "buttonBoxChanged")
        made.helper.buttonBox = made.dialog.footer
        made.helper.buttonBox = made.dialog.footer
        compare(spy.count, 1)
        compare(made.helper.buttonBox, made.dialog.footer)
        made.helper.disconnectDefaultSignals()  // harmless again
        made.helper.buttonBox = null
        compare(spy.count, 2)
        made.helper.disconnectDefaultSignals()  // nothing to cut
    }
}
