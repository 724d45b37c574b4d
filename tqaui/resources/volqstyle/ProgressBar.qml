// volqstyle: the dark control style of the kit's Qt Quick hosts.
// ProgressBar: 200 x 6, a sweeping block while indeterminate.
// Colours and metrics are shared by every control of the module.
import QtQuick 2.15
import QtQuick.Templates 2.15 as T

T.ProgressBar {
    id: control
    // The sweep of the indeterminate block: its direction and its left edge as a fraction.
    property int dir: 1
    property double indeterminatePos: 0.0

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)

    background: Rectangle {
        implicitWidth: 200
        implicitHeight: 6
        color: "#e6e6e6"
    }

    contentItem: Item {
        implicitWidth: 200
        implicitHeight: 6

        Rectangle {
            x: control.indeterminate ? control.indeterminatePos * control.width : 0
            width: control.indeterminate ? 0.1 * control.width : control.visualPosition * control.width
            height: parent.height
            color: "#1780EC"
        }

        Timer {
            interval: 50
            repeat: true
            running: control.visible && control.indeterminate
            onTriggered: {
                if (control.dir > 0) {
                    control.indeterminatePos += 0.02
                    if (control.indeterminatePos >= 0.9)
                        control.dir = -1
                } else {
                    control.indeterminatePos -= 0.02
                    if (control.indeterminatePos <= 0)
                        control.dir = 1
                }
            }
        }
    }
}
