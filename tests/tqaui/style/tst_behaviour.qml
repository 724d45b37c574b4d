import QtQuick
import QtQuick.Controls
import QtTest
import com.volq.tqaui 1.0

// What the style's controls compute: where a combo box opens, the indeterminate sweep,
// the vertical gutter, a disabled switch, and the dialog's header and footer.
Item {
    id: root
    width: 400
    height: 480

    ComboBox { id: low; y: 430; model: 30 }
    ComboBox { id: high; x: 200; y: 10; model: 3 }
    ProgressBar {
        id: progress
        // Where the sweep stood at each turn.
        property var turns: []
        y: 100
        indeterminate: true
        visible: false
        onDirChanged: turns.push(indeterminatePos)
    }
    RangeSlider {
        id: vertical
        x: 300
        y: 100
        orientation: Qt.Vertical
        width: 40
        height: 200
        leftPadding: 10
        topPadding: 20
        first.value: 0.2
        second.value: 0.7
    }
    Switch { id: disabledSwitch; y: 300; checked: true; enabled: false }
    ComboBox { id: editable; x: 200; y: 200; editable: true; model: ["Alpha"] }
    ComboBox { id: fixed; x: 200; y: 250; model: ["Alpha"] }
    Loader {
        id: wrapping
        x: 10
        y: 10
        source: "qrc:/tqaui/controls/WrappingDropdown.qml"
        onLoaded: item.model = ["An entry far longer than the drop-down is wide, in several words"]
    }
    Dialog { id: untitled }
    Dialog { id: titled; title: "Title"; standardButtons: Dialog.Ok }

    TestCase {
        name: "Behaviour"
        when: windowShown

        function test_comboPlacement_data() {
            return [
                { tag: "near the bottom: above, cut", combo: low, above: true },
                { tag: "room below: below", combo: high, above: false },
            ]
        }
        function test_comboPlacement(data) {
            var combo = data.combo
            var popup = combo.popup
            compare(popup.height, 0)
            popup.open()
            tryCompare(popup, "opened", true)
            var top = combo.mapToItem(root, 0, 0).y
            var above = top - popup.topMargin
            var below = root.height - (top + combo.height + popup.bottomMargin)
            if (data.above) {
                verify(popup.listHeight > above)
                compare(popup.y, -above)
                compare(popup.height, above)
            } else {
                verify(popup.listHeight < below)
                compare(popup.y, combo.height)
                compare(popup.height, popup.listHeight)
            }
            popup.close()
            tryCompare(popup, "visible", false)
            compare(popup.height, 0)
        }

        function test_indeterminateSweep() {
            // Hidden: no sweep.
            progress.indeterminatePos = 0.5
            wait(150)
            compare(progress.indeterminatePos, 0.5)
            progress.visible = true
            tryVerify(function() { return progress.indeterminatePos > 0.5 }, 1000)
            fuzzyCompare((progress.indeterminatePos - 0.5) / 0.02 % 1, 0, 1e-6)
            progress.indeterminatePos = 0.86
            tryCompare(progress, "dir", -1, 1000)
            progress.indeterminatePos = 0.04
            tryCompare(progress, "dir", 1, 1000)
            compare(progress.turns.length, 2)
            fuzzyCompare(progress.turns[0], 0.9, 1e-9)
            fuzzyCompare(progress.turns[1], 0, 1e-9)
            // Determinate: the sweep stops.
            progress.indeterminate = false
            var kept = progress.indeterminatePos
            wait(150)
            compare(progress.indeterminatePos, kept)
            progress.visible = false
        }

        function test_verticalGutter() {
            // Available height 200 - (20 + 4), the mean handle 24, the second's position 0.3
            // upwards from the bottom.
            compare(vertical.second.visualPosition, 1 - 0.7)
            fuzzyCompare(vertical.gutter.y, 20 + 0.3 * (176 - 24) + 12, 1e-9)
            fuzzyCompare(vertical.gutter.height, 0.5 * (176 - 24), 1e-9)
            compare(vertical.gutter.x, 10 + (26 - 8) / 2)
            fuzzyCompare(vertical.second.handle.y, 20 + 0.3 * (176 - 24), 1e-9)
        }

        function test_disabledSwitch() {
            compare(disabledSwitch.indicator.color, Qt.darker("#18aae2"))
            compare(disabledSwitch.indicator.children[0].color, Qt.color("#cccccc"))
            compare(disabledSwitch.opacity, 1)
            compare(disabledSwitch.contentItem.opacity, 0.5)
        }

        function test_comboFields() {
            verify(editable.contentItem.background.visible)
            compare(editable.contentItem.background.color, Qt.color("#3B3B43"))
            verify(editable.contentItem.enabled)
            compare(editable.contentItem.text, editable.editText)
            verify(!fixed.contentItem.background.visible)
            verify(!fixed.contentItem.enabled)
            compare(fixed.contentItem.text, "Alpha")
        }

        function test_wrappingDropdown() {
            tryCompare(wrapping, "status", Loader.Ready)
            var dropdown = wrapping.item
            compare(dropdown.displayText, dropdown.model[0])
            // The field wraps instead of eliding, and so does the entry in the list.
            verify(dropdown.contentItem.lineCount > 1)
            verify(!dropdown.contentItem.truncated)
            dropdown.popup.open()
            tryCompare(dropdown.popup, "opened", true)
            var entry = dropdown.popup.contentItem.itemAtIndex(0)
            verify(entry !== null)
            verify(entry.contentItem.lineCount > 1)
            verify(!entry.contentItem.truncated)
            compare(entry.width, dropdown.width)
            dropdown.popup.close()
        }

        function test_dialogParts() {
            untitled.open()
            titled.open()
            tryCompare(titled, "opened", true)
            tryCompare(untitled, "opened", true)
            verify(!untitled.header.visible)
            verify(!untitled.footer.visible)
            verify(titled.header.visible)
            verify(titled.footer.visible)
            compare(titled.footer.count, 1)
            untitled.close()
            titled.close()
        }
    }
}
