// volqstyle: the dark control style of the kit's Qt Quick hosts.
// MenuButton: a borderless button in a dark or a light theme.
// Colours and metrics are shared by every control of the module.
import QtQuick 2.15
import QtQuick.Templates 2.15 as T

T.Button {
    id: control
    property string theme: "dark"

    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: 30
    leftPadding: 20
    rightPadding: 20
    font.pixelSize: 13

    contentItem: Text {
        text: control.text
        font: control.font
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        color: control.theme === "dark" ? "#f2f2f2" : "#171717"
    }

    background: Rectangle {
        color: control.theme === "dark" ? "#323232" : "#f2f2f2"
        border.width: 0
    }
}
