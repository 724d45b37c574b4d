import QtQuick
import QtTest
import com.volq.tqaui 1.0

// The validators as QML makes them (no parent), behind text inputs: typed and set texts,
// and a changed increment or empty rule re-judging the text already there.
TestCase {
    id: testCase
    name: "Validators"
    when: windowShown
    width: 200
    height: 100

    IntValidatorEx { id: fives; bottom: 0; top: 100; increment: 5 }
    TextInput { id: intInput; width: 100; height: 20; validator: fives }
    DoubleValidatorEx { id: range; bottom: 1; top: 2; decimals: 2 }
    TextInput { id: doubleInput; y: 30; width: 100; height: 20; validator: range }

    function init() {
        fives.increment = 5
        fives.bottom = 0
        fives.top = 100
        intInput.text = ""
        range.canBeEmpty = false
        doubleInput.text = ""
    }

    function test_increment_data() {
        return [
            { tag: "15", text: "15", acceptable: true },
            { tag: "17", text: "17", acceptable: false },
            { tag: "105", text: "105", acceptable: false },
            { tag: "empty", text: "", acceptable: false },
        ]
    }
    function test_increment(data) {
        intInput.text = data.text
        compare(intInput.acceptableInput, data.acceptable)
    }

    function test_typed() {
        intInput.forceActiveFocus()
        keyClick(Qt.Key_1)
        verify(!intInput.acceptableInput)
        keyClick(Qt.Key_A)  // refused as QIntValidator refuses it
        keyClick(Qt.Key_5)
        compare(intInput.text, "15")
        verify(intInput.acceptableInput)
    }

    function test_changesRejudge() {
        intInput.text = "15"
        verify(intInput.acceptableInput)
        var spy = incrementSpy
        spy.clear()
        fives.increment = 4
        compare(spy.count, 1)
        verify(!intInput.acceptableInput)
        fives.increment = 4
        compare(spy.count, 1)
        fives.setRangeEx(-100, 100, 0)
        compare(spy.count, 2)
        verify(intInput.acceptableInput)
        fives.setRangeEx(-100, 100, 0)
        compare(spy.count, 2)
        intInput.text = "-8"
        fives.increment = 4
        verify(intInput.acceptableInput)
        intInput.text = "-6"
        verify(!intInput.acceptableInput)
    }

    function test_canBeEmpty() {
        verify(!doubleInput.acceptableInput)
        var spy = emptySpy
        spy.clear()
        range.canBeEmpty = true
        compare(spy.count, 1)
        verify(doubleInput.acceptableInput)
        doubleInput.text = "7"
        verify(!doubleInput.acceptableInput)
        doubleInput.text = "2"
        verify(doubleInput.acceptableInput)
        doubleInput.text = ""
        range.canBeEmpty = false
        compare(spy.count, 2)
        verify(!doubleInput.acceptableInput)
    }

    SignalSpy { id: incrementSpy; target: fives; signalName: "incrementChanged" }
    SignalSpy { id: emptySpy; target: range; signalName: "canBeEmptyChanged" }
}
