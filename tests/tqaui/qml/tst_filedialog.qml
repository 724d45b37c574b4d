import QtQuick
import QtTest
import com.volq.tqaui 1.0

// The file dialog as QML declares it: properties, the filter index, and nothing chosen
// before it was ever opened.
TestCase {
    name: "WidgetFileDialog"

    WidgetFileDialog {
        id: dialog
        nameFilters: ["Text (*.txt)", "Images (*.png)", "All files (*)"]
        selectedNameFilter: "Images (*.png)"
        defaultSuffix: "txt"
    }
    SignalSpy { id: filterSpy; target: dialog; signalName: "selectedNameFilterChanged" }

    function test_declared() {
        compare(dialog.selectedNameFilter, "Images (*.png)")
        compare(dialog.selectedNameFilterIndex, 1)
        compare(dialog.modality, Qt.WindowModal)
        verify(!dialog.visible)
        compare(dialog.fileUrls.length, 0)
        compare(dialog.fileUrl.toString(), "")
        verify(dialog.shortcuts.home.toString().startsWith("file://"))
        dialog.selectedNameFilterIndex = 5
        compare(filterSpy.count, 0)
        dialog.selectedNameFilterIndex = 2
        compare(filterSpy.count, 1)
        compare(dialog.selectedNameFilterIndex, 2)
    }
}
