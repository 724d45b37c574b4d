// volqstyle: the dark control style of the kit's Qt Quick hosts.
// Switch: a 48 x 12 bar with a round knob.
// Colours and metrics are shared by every control of the module.
import QtQuick 2.15
import QtQuick.Templates 2.15 as T

T.Switch {
    id: control
    property color volqAccentBlue: "#18aae2"

    implicitWidth: text ? implicitContentWidth + leftPadding + rightPadding
                        : implicitIndicatorWidth + leftPadding + rightPadding
    implicitHeight: implicitIndicatorHeight + 12
    font.pixelSize: 13
    spacing: 12

    indicator: Rectangle {
        implicitWidth: 48
        implicitHeight: 12
        x: control.leftPadding
        y: (control.height - height) / 2
        radius: 10
        border.width: 0
        color: control.checked ? (control.enabled ? control.volqAccentBlue : Qt.darker(control.volqAccentBlue))
                               : (control.enabled ? "#999999" : "#cccccc")

        Rectangle {
            x: control.checked ? parent.width - width : 0
            y: (parent.height - height) / 2
            width: 24
            height: 24
            radius: 12
            color: !control.enabled ? "#cccccc" : control.pressed ? "#e2e2e1" : "#f6f6f5"
        }
    }

    contentItem: Text {
        leftPadding: control.indicator.width + control.spacing
        text: control.text
        font: control.font
        color: "#ffffff"
        opacity: control.enabled ? 1 : 0.5
        horizontalAlignment: Text.AlignLeft
        verticalAlignment: Text.AlignVCenter
    }
}
