import QtQuick
import QtTest
import com.volq.tqaui 1.0

// A slider declared in QML with its handle and gutter items, the items placed by bindings
// on the handles' visual positions, dragged and hovered by mouse. The items live beside
// the test case, which is not shown itself.
Item {
    id: root
    width: 300
    height: 100

    RangeSliderEx {
        id: slider
        width: 200
        height: 20
        from: 0
        to: 100
        first.handle: Rectangle {
            width: 20; height: 20
            x: slider.first.visualPosition * (slider.availableWidth - width)
        }
        second.handle: Rectangle {
            width: 20; height: 20
            x: slider.second.visualPosition * (slider.availableWidth - width)
        }
        gutter: Rectangle {
            x: slider.first.handle.x + slider.first.handle.width
            width: Math.max(0, slider.second.handle.x - x)
            height: 20
        }
    }
    RangeSliderExHandle { id: alone; value: 0.5 }

    TestCase {
        name: "RangeSliderEx"
        when: windowShown

        SignalSpy { id: gutterSpy; target: slider; signalName: "gutterMoved" }
        SignalSpy { id: movedSpy; target: slider.first; signalName: "moved" }

        function init() {
            slider.setValues(20, 50)
            gutterSpy.clear()
            movedSpy.clear()
            mouseMove(root, 290, 90)
        }

        function drag(item, dx) {
            var x = item.width / 2, y = item.height / 2
            mousePress(item, x, y)
            mouseMove(item, x + dx, y, -1, Qt.LeftButton)
            mouseRelease(item, x + dx, y)
        }

        function test_handleDrag() {
            compare(slider.first.handle.parent, slider)
            compare(slider.first.handle.x, 36)
            drag(slider.first.handle, 45)
            fuzzyCompare(slider.first.value, 45, 1e-9)
            compare(slider.second.value, 50)
            compare(movedSpy.count, 1)
            compare(slider.first.handle.z, 2)
            verify(!slider.first.pressed)
        }

        function test_gutterDrag() {
            var gutter = slider.gutter
            drag(gutter, 36)  // 20 in value
            fuzzyCompare(slider.first.value, 40, 1e-9)
            fuzzyCompare(slider.second.value, 70, 1e-9)
            compare(gutterSpy.count, 1)
            fuzzyCompare(gutterSpy.signalArguments[0][0], 40, 1e-9)
            fuzzyCompare(gutterSpy.signalArguments[0][1], 70, 1e-9)
            compare(movedSpy.count, 0)
        }

        function test_hover() {
            mouseMove(slider.second.handle, 10, 10)
            verify(slider.hovered)
            verify(slider.second.hovered)
            verify(!slider.first.hovered)
            mouseMove(slider.gutter, slider.gutter.width / 2, 10)
            verify(slider.gutterHovered)
            verify(!slider.second.hovered)
            mouseMove(root, 290, 90)
            verify(!slider.hovered)
            verify(!slider.gutterHovered)
        }

        function test_alone() {
            alone.increase()
            compare(alone.value, 0.5)
            compare(alone.position, 0)
        }
    }
}
