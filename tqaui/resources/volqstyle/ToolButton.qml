// volqstyle: the dark control style of the kit's Qt Quick hosts.
// ToolButton: 40 high, a blue underline when checked.
// Colours and metrics are shared by every control of the module.
import QtQuick 2.15
import QtQuick.Templates 2.15 as T

T.ToolButton {
    id: control
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding, 40)
    hoverEnabled: true
    padding: 4
    font.pixelSize: 13
    opacity: enabled ? 1 : 0.5

    contentItem: Text {
        text: control.text
        font: control.font
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        color: control.checked || control.highlighted ? "#5AABFF" : "#FAFAFA"
    }

    background: Rectangle {
        implicitHeight: 40
        color: control.pressed ? "#171720" : control.hovered ? "#2F2F37" : "#22222B"

        Rectangle {
            visible: control.checked
            y: parent.height - 4
            width: parent.width
            height: 4
            color: "#1780EC"
        }
    }
}
