// volqstyle: the dark control style of the kit's Qt Quick hosts.
// RangeSlider: two handles on a track, the gutter between their centres.
// Colours and metrics are shared by every control of the module.
import QtQuick 2.15
import com.volq.tqaui 1.0

RangeSliderEx {
    id: control
    property int slidebuttonHeight: 24
    property int slidebuttonWidth: 24
    property int slideHeight: horizontal ? 8 : 200
    property int slideWidth: horizontal ? 200 : 8
    property color volqAccentBlue: "#18aae2"
    property color outsideHandlesBarColor: "#48484F"
    property color insideHandlesBarColor: Qt.lighter("#48484F", 1.8)

    readonly property real handleWidth: Math.max(first.handle ? first.handle.implicitWidth : 0,
                                                 second.handle ? second.handle.implicitWidth : 0)
    readonly property real handleHeight: Math.max(first.handle ? first.handle.implicitHeight : 0,
                                                  second.handle ? second.handle.implicitHeight : 0)
    implicitWidth: horizontal ? background.implicitWidth
                              : Math.max(handleWidth, background.implicitWidth) + leftPadding + rightPadding
    implicitHeight: horizontal ? Math.max(handleHeight, background.implicitHeight) + topPadding + bottomPadding
                               : background.implicitHeight
    padding: 4
    opacity: enabled ? 1 : 0.5

    background: Rectangle {
        implicitWidth: control.slideWidth
        implicitHeight: control.slideHeight
        x: control.horizontal ? control.leftPadding : control.leftPadding + (control.availableWidth - width) / 2
        y: control.horizontal ? control.topPadding + (control.availableHeight - height) / 2 : control.topPadding
        width: control.horizontal ? control.availableWidth : implicitWidth
        height: control.horizontal ? implicitHeight : control.availableHeight
        radius: control.slideHeight / 2
        color: control.outsideHandlesBarColor
    }

    first.handle: Rectangle {
        implicitWidth: control.slidebuttonWidth
        implicitHeight: control.slidebuttonHeight
        x: control.horizontal ? control.leftPadding + control.first.visualPosition * (control.availableWidth - width)
                              : control.leftPadding + (control.availableWidth - width) / 2
        y: control.horizontal ? control.topPadding + (control.availableHeight - height) / 2
                              : control.topPadding + control.first.visualPosition * (control.availableHeight - height)
        radius: control.slidebuttonHeight / 2
        color: control.first.pressed ? control.volqAccentBlue : control.first.hovered ? "#F6F6F5" : "#D2D2D1"
    }

    second.handle: Rectangle {
        implicitWidth: control.slidebuttonWidth
        implicitHeight: control.slidebuttonHeight
        x: control.horizontal ? control.leftPadding + control.second.visualPosition * (control.availableWidth - width)
                              : control.leftPadding + (control.availableWidth - width) / 2
        y: control.horizontal ? control.topPadding + (control.availableHeight - height) / 2
                              : control.topPadding + control.second.visualPosition * (control.availableHeight - height)
        radius: control.slidebuttonHeight / 2
        color: control.second.pressed ? control.volqAccentBlue : control.second.hovered ? "#F6F6F5" : "#D2D2D1"
    }

    gutter: Rectangle {
        readonly property real span: Math.abs(control.second.visualPosition - control.first.visualPosition)
        readonly property real meanHandle: control.horizontal
            ? (control.first.handle.width + control.second.handle.width) / 2
            : (control.first.handle.height + control.second.handle.height) / 2
        x: control.horizontal
           ? control.leftPadding + control.first.visualPosition * (control.availableWidth - meanHandle)
             + control.first.handle.width / 2
           : control.leftPadding + (control.availableWidth - width) / 2
        y: control.horizontal
           ? control.topPadding + (control.availableHeight - height) / 2
           : control.topPadding + control.second.visualPosition * (control.availableHeight - meanHandle)
             + control.second.handle.height / 2
        width: control.horizontal ? span * (control.availableWidth - meanHandle) : control.slideWidth
        height: control.horizontal ? control.slideHeight : span * (control.availableHeight - meanHandle)
        radius: 4
        color: control.gutterPressed ? control.volqAccentBlue
             : control.gutterHovered ? "white" : control.insideHandlesBarColor
    }
}
