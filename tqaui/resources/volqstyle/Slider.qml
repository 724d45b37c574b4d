// volqstyle: the dark control style of the kit's Qt Quick hosts.
// Slider: a rounded track and a round handle.
// Colours and metrics are shared by every control of the module.
import QtQuick 2.15
import QtQuick.Templates 2.15 as T

T.Slider {
    id: control
    property int slidebuttonHeight: 24
    property int slidebuttonWidth: 24
    property int slideHeight: horizontal ? 8 : 200
    property int slideWidth: horizontal ? 200 : 8
    property color volqAccentBlue: "#18aae2"
    property color barColor: "#48484F"

    implicitWidth: horizontal ? implicitBackgroundWidth
                              : Math.max(implicitHandleWidth, implicitBackgroundWidth) + leftPadding + rightPadding
    implicitHeight: horizontal ? Math.max(implicitHandleHeight, implicitBackgroundHeight) + topPadding + bottomPadding
                               : implicitBackgroundHeight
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
        color: control.barColor
    }

    handle: Rectangle {
        implicitWidth: control.slidebuttonWidth
        implicitHeight: control.slidebuttonHeight
        x: control.horizontal ? control.leftPadding + control.visualPosition * (control.availableWidth - width)
                              : control.leftPadding + (control.availableWidth - width) / 2
        y: control.horizontal ? control.topPadding + (control.availableHeight - height) / 2
                              : control.topPadding + control.visualPosition * (control.availableHeight - height)
        radius: control.slidebuttonHeight / 2
        color: control.pressed ? control.volqAccentBlue : control.hovered ? "#F6F6F5" : "#D2D2D1"
    }
}
