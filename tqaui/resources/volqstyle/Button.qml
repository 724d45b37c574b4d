// volqstyle: the dark control style of the kit's Qt Quick hosts.
// Button: at least 100 x 28, shaded by press, hover and highlight.
// Colours and metrics are shared by every control of the module.
import QtQuick 2.15
import QtQuick.Templates 2.15 as T

T.Button {
    id: control
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding, 100)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding, 28)
    padding: 4
    hoverEnabled: true
    font.pixelSize: 13
    opacity: enabled ? 1 : 0.25

    contentItem: Text {
        text: control.text
        font: control.font
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        color: control.highlighted ? "#5AABFF" : "#FAFAFA"
    }

    background: Rectangle {
        color: control.pressed || (control.hovered && control.highlighted) ? "#2F2F37"
             : control.hovered ? "#48484F"
             : control.highlighted ? "#22222B" : "#3B3B43"
    }
}
