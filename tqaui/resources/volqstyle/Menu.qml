// volqstyle: the dark control style of the kit's Qt Quick hosts.
// Menu: at least 200 wide, the style's menu items in a clipped list.
// Colours and metrics are shared by every control of the module.
import QtQuick 2.15
import QtQuick.Templates 2.15 as T
import QtQuick.Window 2.15

T.Menu {
    id: control
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            Math.max(contentWidth, 200) + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)

    delegate: MenuItem {}

    contentItem: ListView {
        implicitHeight: contentHeight
        model: control.contentModel
        interactive: Window.window ? contentHeight > Window.window.height : false
        clip: true
        currentIndex: control.currentIndex
        T.ScrollIndicator.vertical: T.ScrollIndicator {
            contentItem: Rectangle {
                implicitWidth: 2
                implicitHeight: 2
                color: "#FAFAFA"
                opacity: 0.5
            }
        }
    }

    background: Rectangle {
        implicitWidth: 200
        color: "#3B3B43"
    }
}
