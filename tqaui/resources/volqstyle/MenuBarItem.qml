// volqstyle: the dark control style of the kit's Qt Quick hosts.
// MenuBarItem: at least 28 high, shaded while highlighted or pressed.
// Colours and metrics are shared by every control of the module.
import QtQuick 2.15
import QtQuick.Templates 2.15 as T

T.MenuBarItem {
    id: control
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding, 28)
    padding: 4
    font.pixelSize: 13

    contentItem: Text {
        padding: 4
        text: control.text
        font: control.font
        color: "#FAFAFA"
        opacity: control.enabled ? 1 : 0.25
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    background: Rectangle {
        color: control.highlighted || control.pressed ? "#2F2F37" : "transparent"
    }
}
