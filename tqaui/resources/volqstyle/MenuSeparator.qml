// volqstyle: the dark control style of the kit's Qt Quick hosts.
// MenuSeparator: a one-pixel line.
// Colours and metrics are shared by every control of the module.
import QtQuick 2.15
import QtQuick.Templates 2.15 as T

T.MenuSeparator {
    id: control
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    padding: 4

    contentItem: Rectangle {
        implicitHeight: 1
        color: "#22222B"
    }

    background: Rectangle {
        color: "#3B3B43"
    }
}
