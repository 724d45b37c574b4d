import QtQuick
import QtQuick.Controls
import QtTest
import com.volq.tqaui 1.0

// The controls drawn by the software scene graph: pixels sampled inside each part equal
// the style's colours (blended where a control is dimmed), and the whole gallery is kept
// as style-gallery.png in the build folder.
Rectangle {
    id: root
    width: 640
    height: 480
    color: "#2F2F37"

    Column {
        x: 10
        y: 10
        spacing: 10
        Row {
            spacing: 10
            Button { id: button; text: "Button" }
            Button { id: highlighted; text: "Default"; highlighted: true }
            Button { id: disabledButton; text: "Off"; enabled: false }
            MenuButton { id: lightMenuButton; text: "Light"; theme: "light" }
        }
        Row {
            spacing: 10
            TextField { id: invalidField; text: "50"; validator: IntValidator { bottom: 0; top: 10 } }
            TextField { id: validField; text: "5"; validator: IntValidator { bottom: 0; top: 10 } }
            CheckBox { id: check; text: "Check"; checked: true }
            Switch { id: onSwitch; checked: true }
            Switch { id: offSwitch; checked: true; enabled: false }
        }
        Row {
            spacing: 10
            TabBar {
                TabButton { id: checkedTab; text: "One" }
                TabButton { text: "Two" }
            }
            TabBar {
                id: verticalBar
                orientation: Qt.Vertical
                TabButton { id: verticalTab; text: "Down"; orientation: Qt.Vertical }
            }
            ComboBox { id: combo; model: ["Alpha", "Beta"] }
            SpinBox { id: spin; value: 3 }
        }
        Row {
            spacing: 10
            ProgressBar { id: progress; value: 0.5 }
            Slider { id: slider; value: 0.5 }
            RangeSlider { id: range; first.value: 0.2; second.value: 0.8 }
        }
    }

    TestCase {
        name: "Gallery"
        when: windowShown

        function channels(color) {
            return [Math.round(color.r * 255), Math.round(color.g * 255), Math.round(color.b * 255)]
        }
        // The pixel at (x, y) of the item, within 2 of the colour in each channel.
        function expectPixel(item, x, y, expected, what) {
            var image = grabImage(root)
            var point = item.mapToItem(root, x, y)
            var got = channels(image.pixel(Math.round(point.x), Math.round(point.y)))
            var want = channels(Qt.color(expected))
            for (var i = 0; i < 3; ++i) {
                if (Math.abs(got[i] - want[i]) > 2) {
                    fail(what + ": pixel " + got + " for " + want)
                }
            }
        }
        // A colour drawn at an opacity over the window.
        function blend(colour, opacity) {
            var c = Qt.color(colour), b = Qt.color("#2F2F37")
            return Qt.rgba(c.r * opacity + b.r * (1 - opacity), c.g * opacity + b.g * (1 - opacity),
                           c.b * opacity + b.b * (1 - opacity), 1)
        }

        function test_0_gallery() {
            grabImage(root).save(shotDir + "/style-gallery.png")
        }

        function test_buttons() {
            mouseMove(root, 630, 470)
            expectPixel(button, 3, 3, "#3B3B43", "button")
            expectPixel(highlighted, 3, 3, "#22222B", "highlighted button")
            expectPixel(disabledButton, 3, 3, blend("#3B3B43", 0.25), "disabled button")
            expectPixel(lightMenuButton, 3, 3, "#f2f2f2", "light menu button")
            mouseMove(button, 3, 3)
            expectPixel(button, 3, 3, "#48484F", "hovered button")
            mousePress(button, 3, 3)
            expectPixel(button, 3, 3, "#2F2F37", "pressed button")
            grabImage(root).save(shotDir + "/style-pressed.png")
            mouseRelease(button, 3, 3)
            mouseMove(root, 630, 470)
        }

        function test_fields() {
            verify(!invalidField.acceptableInput)
            expectPixel(invalidField, 0, invalidField.height / 2, "red", "invalid field border")
            expectPixel(invalidField, 4, invalidField.height / 2, "#3B3B43", "field")
            expectPixel(validField, 0, validField.height / 2, "#171720", "valid field border")
            invalidField.enabled = false
            expectPixel(invalidField, 0, invalidField.height / 2, blend("#171720", 0.5), "disabled field border")
            invalidField.enabled = true
            expectPixel(check.indicator, 1, 1, "#3B3B43", "check box")
            expectPixel(check.indicator, 0, 0, "#0A0A14", "check box border")
        }

        function test_switches() {
            var bar = onSwitch.indicator
            expectPixel(bar, 8, bar.height / 2, "#18aae2", "checked switch")
            expectPixel(bar, bar.width - 12, bar.height / 2, "#f6f6f5", "knob")
            var off = offSwitch.indicator
            compare(off.color, Qt.darker("#18aae2"))
            expectPixel(off, 8, off.height / 2, Qt.darker("#18aae2"), "disabled checked switch")
            expectPixel(off, off.width - 12, off.height / 2, "#cccccc", "disabled knob")
        }

        function test_tabsAndBoxes() {
            expectPixel(checkedTab, checkedTab.width / 2, checkedTab.height - 2, "#1780EC", "tab marker")
            expectPixel(checkedTab, 3, 3, "#22222B", "tab")
            expectPixel(verticalTab, verticalTab.width - 2, verticalTab.height / 2, "#1780EC", "vertical tab marker")
            expectPixel(verticalTab, verticalTab.width / 2, verticalTab.height - 2, "#22222B", "vertical tab bottom")
            expectPixel(combo, 3, 3, "#22222B", "combo box")
            expectPixel(spin, 3, 3, "#3B3B43", "spin box button")
            expectPixel(spin, spin.width / 2, 3, "#22222B", "spin box field")
        }

        function test_sliders() {
            expectPixel(progress, 10, 3, "#1780EC", "progress fill")
            expectPixel(progress, 190, 3, "#e6e6e6", "progress track")
            var handle = slider.handle
            expectPixel(handle, handle.width / 2, handle.height / 2, "#D2D2D1", "slider handle")
            mousePress(handle, handle.width / 2, handle.height / 2)
            expectPixel(handle, handle.width / 2, handle.height / 2, "#18aae2", "pressed slider handle")
            mouseRelease(handle, handle.width / 2, handle.height / 2)
            expectPixel(slider.background, 3, slider.background.height / 2, "#48484F", "slider track")
            var gutter = range.gutter
            expectPixel(gutter, gutter.width / 2, gutter.height / 2, Qt.lighter("#48484F", 1.8), "range gutter")
            mousePress(gutter, gutter.width / 2, gutter.height / 2)
            expectPixel(gutter, gutter.width / 2, gutter.height / 2, "#18aae2", "pressed gutter")
            mouseRelease(gutter, gutter.width / 2, gutter.height / 2)
        }
    }
}
