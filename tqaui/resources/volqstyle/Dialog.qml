// volqstyle: the dark control style of the kit's Qt Quick hosts.
// Dialog: a dark panel, a title header shown only with a title, the style's button box.
// Colours and metrics are shared by every control of the module.
import QtQuick 2.15
import QtQuick.Templates 2.15 as T

T.Dialog {
    id: control
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding,
                            implicitHeaderWidth,
                            implicitFooterWidth)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding
                             + (implicitHeaderHeight > 0 ? implicitHeaderHeight + spacing : 0)
                             + (implicitFooterHeight > 0 ? implicitFooterHeight + spacing : 0))
    padding: 8

    background: Rectangle {
        color: "#111111"
        border.width: 1
        border.color: "#22222b"
    }

    header: Label {
        text: control.title
        visible: control.title
        elide: Label.ElideRight
        padding: 8
        font.pixelSize: 16
        color: "#FAFAFA"
        background: Rectangle {
            x: 1
            y: 1
            width: parent.width - 2
            height: parent.height - 2
            color: "#22222b"
            border.width: 1
            border.color: "black"
        }
    }

    footer: DialogButtonBox {
        visible: count > 0
    }
}
