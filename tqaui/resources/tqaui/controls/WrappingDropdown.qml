// A drop-down whose field and entries wrap at word boundaries instead of eliding.
// It dresses Qt's combo box template like the volqstyle ComboBox; it has no editable form.
// Colours and metrics are those of the volqstyle module.
import QtQuick
import QtQuick.Controls // qmllint disable unused-imports
import QtQuick.Templates as T
import QtQuick.Window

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
            width: control.width
            text: control.textRole ? (Array.isArray(control.model) ? modelData[control.textRole] : model[control.textRole])
                                  : modelData
            font: control.font
            color: "#FAFAFA"
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            elide: Text.ElideNone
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

    contentItem: Text {
        padding: 8
        text: control.displayText
        font: control.font
        color: "#FAFAFA"
        wrapMode: Text.WordWrap
        elide: Text.ElideNone
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignLeft
        verticalAlignment: Text.AlignVCenter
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
