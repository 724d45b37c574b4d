import QtQuick
import QtTest
import com.volq.tqaui 1.0

// What tqauiInitPlugin() gives QML: eight creatable types, the resizer only as an
// attached object, and none of the classes a host makes itself.
TestCase {
    id: testCase
    name: "Plugin"

    function make(imports, text) {
        return Qt.createQmlObject(imports + "\n" + text, testCase, "made.qml")
    }

    function test_creatable_data() {
        return ["WidgetFileDialog", "StringListModel", "DialogButtonBoxHelper", "RegularExpressionValidator",
                "RangeSliderEx", "RangeSliderExHandle", "IntValidatorEx", "DoubleValidatorEx"]
            .map(function(name) { return { tag: name, type: name } })
    }
    function test_creatable(data) {
        var object = make("import com.volq.tqaui 1.0", data.type + " {}")
        verify(object !== null)
        object.destroy()
    }

    function test_refused_data() {
        return ["DialogWindowResizer", "ObjectListModel", "OwningObjectListModel", "NonOwningObjectListModel",
                "FloatListModel", "DoubleListModel", "ColorBlindSafePaletteModel"]
            .map(function(name) { return { tag: name, type: name } })
    }
    function test_refused(data) {
        var refused = false
        try {
            make("import com.volq.tqaui 1.0", data.type + " {}")
        } catch (error) {
            refused = true
        }
        verify(refused)
    }

    function test_regularExpressionValidator() {
        var input = make("import QtQuick\nimport com.volq.tqaui 1.0",
                         "TextInput { validator: RegularExpressionValidator { regularExpression: /[a-c]+/ } }")
        input.text = "abc"
        verify(input.acceptableInput)
        input.text = "abd"
        verify(!input.acceptableInput)
        input.destroy()
    }

    function test_attachedResizer() {
        var window = make("import QtQuick\nimport QtQuick.Window\nimport com.volq.tqaui 1.0",
                          "Window { width: 100; height: 80; minimumWidth: 50; minimumHeight: 40\n" +
                          "  function grow() { DialogWindowResizer.pushMinSize(Qt.size(200, 150)) }\n" +
                          "  function shrink() { DialogWindowResizer.popMinSize() } }")
        window.show()
        tryVerify(function() { return window.visible })
        window.grow()
        compare(window.width, 200)
        compare(window.height, 150)
        compare(window.minimumWidth, 200)
        window.shrink()
        compare(window.width, 100)
        compare(window.height, 80)
        compare(window.minimumWidth, 50)
        window.destroy()
    }
}
