// volqstyle: the dark control style of the kit's Qt Quick hosts.
// TextField: 28 high, its border red while the input is not acceptable.
// Colours and metrics are shared by every control of the module.
import QtQuick 2.15
import QtQuick.Templates 2.15 as T

T.TextField {
    id: control
    implicitWidth: contentWidth > 0 ? contentWidth + leftPadding + rightPadding : 120
    implicitHeight: 28
    leftPadding: 8
    rightPadding: 8
    topPadding: 4
    bottomPadding: 4
    color: "#FAFAFA"
    horizontalAlignment: TextInput.AlignLeft
    verticalAlignment: TextInput.AlignVCenter
    selectByMouse: true
    selectionColor: "#1780EC"
    font.pixelSize: 13
    opacity: enabled ? 1 : 0.5

    background: Rectangle {
        color: "#3B3B43"
        border.width: 1
        border.color: !control.acceptableInput && control.enabled ? "red" : "#171720"
    }
}
