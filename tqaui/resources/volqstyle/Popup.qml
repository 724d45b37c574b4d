// volqstyle: the dark control style of the kit's Qt Quick hosts.
// Popup: a dark panel with a thin border.
// Colours and metrics are shared by every control of the module.
import QtQuick 2.15
import QtQuick.Templates 2.15 as T

T.Popup {
    id: control
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    padding: 8

    background: Rectangle {
        color: "#111111"
        border.width: 1
        border.color: "#22222b"
    }
}
