import QtQuick
import QtQuick.Controls
import QtTest
import com.volq.tqaui 1.0

// Every control of the style loads without a warning, from the module and beside the
// library's own types, and has the implicit size the style gives it.
Item {
    id: root
    width: 400
    height: 300

    TestCase {
        id: testCase
        name: "Controls"
        when: windowShown

        function init() {
            failOnWarning(/.*/)
        }

        function make(text) {
            return Qt.createQmlObject("import QtQuick\nimport QtQuick.Controls\nimport com.volq.tqaui 1.0\n" + text,
                                      root, "made.qml")
        }

        function test_loads_data() {
            return ["ApplicationWindow", "Button", "CheckBox", "ComboBox", "Dialog", "DialogButtonBox", "GroupBox",
                    "Label", "Menu", "MenuBar", "MenuBarItem", "MenuButton", "MenuItem", "MenuSeparator", "Popup",
                    "ProgressBar", "RadioButton", "RangeSlider", "Slider", "SpinBox", "Switch", "TabBar",
                    "TabButton", "Text", "TextArea", "TextField", "ToolBar", "ToolButton", "ToolTip"]
                .map(function(name) { return { tag: name, type: name } })
        }
        function test_loads(data) {
            var control = make(data.type + " {}")
            verify(control !== null)
            control.destroy()
        }

        function test_wrappingDropdown() {
            var component = Qt.createComponent("qrc:/tqaui/controls/WrappingDropdown.qml")
            compare(component.status, Component.Ready, component.errorString())
            var dropdown = createTemporaryObject(component, root, { model: ["a long entry that wraps"] })
            verify(dropdown !== null)
            compare(dropdown.implicitWidth, 120)
        }

        function test_implicitSizes_data() {
            return [
                { tag: "Button", text: "Button {}", width: 100, height: 28 },
                { tag: "TabButton", text: "TabButton {}", width: 100, height: 40 },
                { tag: "ComboBox", text: "ComboBox {}", width: 120, height: 40 },
                { tag: "SpinBox", text: "SpinBox {}", width: 140, height: 40 },
                { tag: "ProgressBar", text: "ProgressBar {}", width: 200, height: 6 },
                { tag: "TextField", text: "TextField {}", width: 120, height: 28 },
                { tag: "Switch", text: "Switch {}", width: 48, height: 24 },
                { tag: "MenuButton", text: "MenuButton {}", width: 40, height: 30 },
                { tag: "Slider", text: "Slider {}", width: 200, height: 32 },
                { tag: "RangeSlider", text: "RangeSlider {}", width: 200, height: 32 },
                { tag: "vertical RangeSlider", text: "RangeSlider { orientation: Qt.Vertical }", width: 32, height: 200 },
            ]
        }
        function test_implicitSizes(data) {
            var control = make(data.text)
            compare(control.implicitWidth, data.width)
            compare(control.implicitHeight, data.height)
            control.destroy()
        }

        function test_switchBar() {
            var control = make("Switch {}")
            compare(control.indicator.implicitWidth, 48)
            compare(control.indicator.implicitHeight, 12)
            control.destroy()
        }
    }
}
