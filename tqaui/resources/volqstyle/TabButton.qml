// volqstyle: the dark control style of the kit's Qt Quick hosts.
// TabButton: 100 x 40, a blue marker on the checked tab.
// Colours and metrics are shared by every control of the module.
import QtQuick 2.15
import QtQuick.Templates 2.15 as T

T.TabButton {
    id: control
    property int orientation: Qt.Horizontal

    implicitWidth: 100
    implicitHeight: 40
    font.pixelSize: 14
    hoverEnabled: true
    opacity: enabled ? 1 : 0.5

    contentItem: Text {
        text: control.text
        font: control.font
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        color: control.checked ? "#5AABFF" : "#FAFAFA"
    }

    background: Rectangle {
        color: control.pressed ? "#171720" : control.hovered ? "#2F2F37" : "#22222B"

        Rectangle {
            readonly property bool vertical: control.orientation === Qt.Vertical
            visible: control.checked
            x: vertical ? parent.width - 4 : 0
            y: vertical ? 0 : parent.height - 4
            width: vertical ? 4 : parent.width
            height: vertical ? parent.height : 4
            color: "#1780EC"
        }
    }
}
