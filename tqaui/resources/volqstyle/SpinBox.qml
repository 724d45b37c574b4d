// volqstyle: the dark control style of the kit's Qt Quick hosts.
// SpinBox: 140 x 40, minus and plus buttons at the sides.
// Colours and metrics are shared by every control of the module.
import QtQuick 2.15
import QtQuick.Templates 2.15 as T

T.SpinBox {
    id: control
    implicitWidth: 140
    implicitHeight: 40
    padding: 6
    leftPadding: padding + (control.mirrored ? (up.indicator ? up.indicator.width : 0)
                                             : (down.indicator ? down.indicator.width : 0))
    rightPadding: padding + (control.mirrored ? (down.indicator ? down.indicator.width : 0)
                                              : (up.indicator ? up.indicator.width : 0))
    font.pixelSize: 13

    validator: IntValidator {
        // Qt 6.4 describes no locale value type to the linter.
        locale: control.locale.name // qmllint disable type
        bottom: Math.min(control.from, control.to)
        top: Math.max(control.from, control.to)
    }

    contentItem: TextInput {
        z: 2
        text: control.displayText
        font: control.font
        color: "#FAFAFA"
        selectionColor: "#1780EC"
        selectedTextColor: "#FAFAFA"
        horizontalAlignment: Qt.AlignHCenter
        verticalAlignment: Qt.AlignVCenter
        readOnly: !control.editable
        validator: control.validator
        inputMethodHints: Qt.ImhFormattedNumbersOnly
    }

    up.indicator: Rectangle {
        x: control.mirrored ? 0 : parent.width - width
        height: parent.height
        implicitWidth: 40
        implicitHeight: 40
        color: control.up.pressed ? "#2F2F37" : control.up.hovered ? "#48484F" : "#3B3B43"

        Rectangle {
            anchors.centerIn: parent
            width: parent.width / 3
            height: 2
            color: "#FAFAFA"
        }
        Rectangle {
            anchors.centerIn: parent
            width: 2
            height: parent.width / 3
            color: "#FAFAFA"
        }
    }

    down.indicator: Rectangle {
        x: control.mirrored ? parent.width - width : 0
        height: parent.height
        implicitWidth: 40
        implicitHeight: 40
        color: control.down.pressed ? "#2F2F37" : control.down.hovered ? "#48484F" : "#3B3B43"

        Rectangle {
            anchors.centerIn: parent
            width: parent.width / 3
            height: 2
            color: "#FAFAFA"
        }
    }

    background: Rectangle {
        implicitWidth: 140
        color: "#22222B"
    }
}
