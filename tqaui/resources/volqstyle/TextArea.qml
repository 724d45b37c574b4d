// volqstyle: the dark control style of the kit's Qt Quick hosts.
// TextArea: wrapping plain text on a bordered field.
// Colours and metrics are shared by every control of the module.
import QtQuick 2.15
import QtQuick.Templates 2.15 as T

T.TextArea {
    id: control
    implicitWidth: Math.max(contentWidth + leftPadding + rightPadding,
                            implicitBackgroundWidth + leftInset + rightInset)
    implicitHeight: Math.max(contentHeight + topPadding + bottomPadding,
                             implicitBackgroundHeight + topInset + bottomInset)
    padding: 4
    color: "#FAFAFA"
    wrapMode: TextEdit.Wrap
    textFormat: TextEdit.PlainText
    selectByMouse: true
    selectionColor: "#1780EC"
    font.pixelSize: 13
    opacity: enabled ? 1 : 0.5

    background: Rectangle {
        color: "#3B3B43"
        border.width: 1
        border.color: "#171720"
    }
}
