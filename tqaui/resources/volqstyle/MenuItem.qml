// volqstyle: the dark control style of the kit's Qt Quick hosts.
// MenuItem: at least 28 high, the icon font's check mark when checked.
// Colours and metrics are shared by every control of the module.
import QtQuick 2.15
import QtQuick.Templates 2.15 as T

T.MenuItem {
    id: control
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding, 28)
    font.pixelSize: 13

    contentItem: Text {
        leftPadding: 24
        text: control.text
        font: control.font
        color: "#FAFAFA"
        opacity: control.enabled ? 1 : 0.5
        horizontalAlignment: Text.AlignLeft
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    indicator: Text {
        visible: control.checked
        x: control.leftPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        text: "\uf00c"
        font.family: typeof fontAwesome !== "undefined" && fontAwesome ? fontAwesome.name : "" // qmllint disable unqualified
        font.pixelSize: 16
        color: "#E2E2E1"
    }

    background: Rectangle {
        implicitHeight: 28
        color: control.highlighted ? "#48484F" : "#3B3B43"
    }
}
