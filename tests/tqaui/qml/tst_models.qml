import QtQuick
import QtTest
import com.volq.tqaui 1.0

// A string list model made in QML drives a repeater through its one role "modelData"; the
// invokables change the rows it shows.
TestCase {
    id: testCase
    name: "StringListModel"
    when: windowShown
    width: 200
    height: 200

    StringListModel { id: strings }
    Column {
        Repeater {
            id: view
            model: strings
            delegate: Text { required property string modelData; text: modelData }
        }
    }

    function texts() {
        var result = []
        for (var i = 0; i < view.count; ++i) {
            var item = view.itemAt(i)
            result.push(item ? item.text : "<none>")
        }
        return result
    }

    function init() {
        strings.removeAll()
    }

    function test_rows_data() {
        return [
            { tag: "append", run: function() { strings.append("a"); strings.append("b") }, rows: ["a", "b"] },
            { tag: "prepend", run: function() { strings.append("a"); strings.prepend("b") }, rows: ["b", "a"] },
            { tag: "insertAt beyond the end appends", run: function() { strings.append("a"); strings.insertAt(99, "z") }, rows: ["a", "z"] },
            { tag: "negative insertAt ignored", run: function() { strings.append("a"); strings.insertAt(-1, "z") }, rows: ["a"] },
            { tag: "removeAt", run: function() { strings.stringList = ["a", "b", "c"]; strings.removeAt(1) }, rows: ["a", "c"] },
            { tag: "removeAt outside ignored", run: function() { strings.stringList = ["a"]; strings.removeAt(3) }, rows: ["a"] },
            { tag: "remove by value", run: function() { strings.stringList = ["a", "b", "a"]; verify(strings.remove("a")) }, rows: ["b", "a"] },
        ]
    }
    function test_rows(data) {
        data.run()
        compare(strings.size, data.rows.length)
        compare(texts(), data.rows)
    }

    function test_lookups() {
        strings.stringList = ["x", "y"]
        compare(strings.at(1), "y")
        compare(strings.at(2), "")
        compare(strings.at(-1), "")
        compare(strings.indexOf("y"), 1)
        verify(strings.contains("x"))
        verify(!strings.remove("q"))
    }

    function test_sizeNotifications() {
        spy.clear()
        strings.append("a")
        strings.removeAt(5)
        strings.removeAt(0)
        compare(spy.count, 2)
        // A whole new list is a reset, without a size signal of its own.
        strings.stringList = ["p", "q"]
        compare(spy.count, 2)
        compare(texts(), ["p", "q"])
    }

    SignalSpy { id: spy; target: strings; signalName: "sizeChanged" }
}
