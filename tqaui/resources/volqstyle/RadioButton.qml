// volqstyle: the dark control style of the kit's Qt Quick hosts.
// RadioButton: a 22-pixel circle with a dot when checked.
// Colours and metrics are shared by every control of the module.
import QtQuick 2.15
import QtQuick.Templates 2.15 as T

T.RadioButton {
    id: control
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding,
                             implicitIndicatorHeight + topPadding + bottomPadding)
    padding: 4
    spacing: 4
    clip: true
    hoverEnabled: true
    font.pixelSize: 13
    opacity: enabled ? 1 : 0.5

    indicator: Rectangle {
        implicitWidth: 22
        implicitHeight: 22
        x: control.leftPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        radius: width / 2
        color: control.hovered ? "#48484F" : "#3B3B43"
        border.color: "#0A0A14"

        Rectangle {
            anchors.centerIn: parent
            visible: control.checked
            width: 14
            height: 14
            radius: width / 2
            color: "#E2E2E1"
        }
    }

    contentItem: Text {
        leftPadding: control.indicator.width + control.spacing + 10
        text: control.text
        font: control.font
        color: "#FAFAFA"
        wrapMode: Text.WordWrap
        verticalAlignment: Text.AlignVCenter
    }
}
