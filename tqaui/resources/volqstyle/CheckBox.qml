// volqstyle: the dark control style of the kit's Qt Quick hosts.
// CheckBox: a 24-pixel box with the icon font's check mark.
// Colours and metrics are shared by every control of the module.
import QtQuick 2.15
import QtQuick.Templates 2.15 as T

T.CheckBox {
    id: control
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding,
                             implicitIndicatorHeight + topPadding + bottomPadding)
    hoverEnabled: true
    padding: 4
    spacing: 4
    font.pixelSize: 13
    opacity: enabled ? 1 : 0.5

    indicator: Rectangle {
        implicitWidth: 24
        implicitHeight: 24
        x: control.leftPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        color: control.hovered ? "#48484F" : "#3B3B43"
        border.width: 1
        border.color: "#0A0A14"

        Text {
            anchors.centerIn: parent
            visible: control.checkState === Qt.Checked
            padding: 4
            text: "\uf00c"
            font.family: typeof fontAwesome !== "undefined" && fontAwesome ? fontAwesome.name : "" // qmllint disable unqualified
            font.pixelSize: 24
            color: "#E2E2E1"
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        Rectangle {
            anchors.centerIn: parent
            visible: control.checkState === Qt.PartiallyChecked
            width: 16
            height: 16
            color: "#E2E2E1"
        }
    }

    contentItem: Text {
        leftPadding: control.indicator.width + control.spacing
        text: control.text
        font: control.font
        color: "#FAFAFA"
        horizontalAlignment: Text.AlignLeft
        verticalAlignment: Text.AlignVCenter
    }
}
