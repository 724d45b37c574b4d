// volqstyle: the dark control style of the kit's Qt Quick hosts.
// Text: dark plain text for light panels.
// Colours and metrics are shared by every control of the module.
import QtQuick 2.15

Text {
    font.pixelSize: 13
    color: "#171717"
    elide: Text.ElideRight
    textFormat: Text.PlainText
    opacity: enabled ? 1 : 0.5
}
