import QtQuick
import com.volq.tqaui 1.0

// A display-range panel: the palettes to choose from and a two-handle slider over the
// temperature range, in steps of 5 degrees.
Item {
    id: panel
    width: 320
    height: 40

    property alias palettes: paletteNames
    property alias range: slider
    readonly property string summary: paletteNames.size + " palettes, range " + slider.first.value
                                      + " to " + slider.second.value

    StringListModel {
        id: paletteNames
        stringList: ["Ember", "Glacier", "Spectrum"]
    }

    RangeSliderEx {
        id: slider
        anchors.fill: parent
        from: -20
        to: 120
        stepSize: 5
        snapMode: RangeSliderEx.SnapAlways
        first.value: 20
        second.value: 80
    }
}
