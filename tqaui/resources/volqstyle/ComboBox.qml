// volqstyle: the dark control style of the kit's Qt Quick hosts.
// ComboBox: 120 x 40, its list above or below by the room there.
// Colours and metrics are shared by every control of the module.
import QtQuick 2.15
import QtQuick.Templates 2.15 as T
import QtQuick.Window 2.15

T.ComboBox {
    id: control
    implicitWidth: 120
    implicitHeight: 40
    leftPadding: 0
    rightPadding: indicator.width + spacing
    font.pixelSize: 13
    opacity: enabled ? 1 : 0.5

    // The entries read the model's roles (index, modelData, model) from the context their
    // view gives them, as the templates' delegates do; the linter does not see that
    // context, nor, inside it, this file's ids.
    // qmllint disable unqualified
    delegate: T.ItemDelegate {
        id: entry
        width: control.width
        implicitHeight: Math.max(implicitContentHeight + topPadding + bottomPadding, 28)
        padding: 8
        highlighted: control.highlightedIndex === index
        contentItem: Text {
            text: control.textRole ? (Array.isArray(control.model) ? modelData[control.textRole] : model[control.textRole])
                                  : modelData
            font: control.font
            color: "#FAFAFA"
            textFormat: Text.PlainText
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            color: entry.highlighted ? "#48484F" : "transparent"
            Rectangle {
                visible: entry.highlighted
                width: 4
                height: parent.height
                color: "#18AAE2"
            }
        }
    }

    // qmllint enable unqualified
    indicator: Text {
        x: control.width - width - control.padding - 5
        y: control.topPadding + (control.availableHeight - height) / 2
        padding: 4
        text: "\uf0d7"
        font.family: typeof fontAwesome !== "undefined" && fontAwesome ? fontAwesome.name : "" // qmllint disable unqualified
        font.pixelSize: 24
        color: "#E2E2E1"
        opacity: control.enabled ? 1 : 0.5
    }

    contentItem: T.TextField {
        padding: 8
        text: control.editable ? control.editText : control.displayText
        enabled: control.editable
        autoScroll: control.editable
        readOnly: control.down
        inputMethodHints: control.inputMethodHints
        validator: control.validator
        font: control.font
        color: "#FAFAFA"
        horizontalAlignment: Text.AlignLeft
        verticalAlignment: Text.AlignVCenter
        selectByMouse: true
        selectionColor: "#1780EC"

        background: Rectangle {
            visible: control.editable
            color: "#3B3B43"
            border.width: 1
            border.color: "#22222B"
        }
    }

    background: Rectangle {
        implicitWidth: 120
        implicitHeight: 40
        color: "#22222B"
    }

    popup: T.Popup {
        // Below the control when the list fits there or there is more room below than
        // above, else above it; cut to the room on that side.
        readonly property real listHeight: contentItem.implicitHeight
        function placement() {
            var window = control.Window.window
            var top = control.mapToItem(window ? window.contentItem : null, 0, 0).y
            var above = top - topMargin
            var below = (window ? window.height : 0) - (top + control.height + bottomMargin)
            if (listHeight < below || below > above)
                return { y: control.height, height: Math.min(listHeight, below) }
            return { y: -Math.min(listHeight, above), height: Math.min(listHeight, above) }
        }
        y: visible ? placement().y : 0
        height: visible ? placement().height : 0
        width: control.width
        padding: 0

        contentItem: ListView {
            clip: true
            implicitHeight: contentHeight
            model: control.delegateModel
            currentIndex: control.highlightedIndex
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
            color: "#2F2F37"
        }
    }
}
