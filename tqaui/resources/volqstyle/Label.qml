// volqstyle: the dark control style of the kit's Qt Quick hosts.
// Label: light plain text.
// Colours and metrics are shared by every control of the module.
import QtQuick 2.15
import QtQuick.Templates 2.15 as T

T.Label {
    color: "#FAFAFA"
    linkColor: "#5AABFF"
    elide: Text.ElideRight
    textFormat: Text.PlainText
    font.pixelSize: 13
    opacity: enabled ? 1 : 0.5
}
