// volqstyle: the dark control style of the kit's Qt Quick hosts.
// TabBar: the tabs in a list, across or down.
// Colours and metrics are shared by every control of the module.
import QtQuick 2.15
import QtQuick.Templates 2.15 as T

T.TabBar {
    id: control
    property int orientation: Qt.Horizontal

    readonly property bool vertical: orientation === Qt.Vertical
    // Down the side: as wide as the widest tab, as high as the tabs and their spacing.
    function tabs(extent, join) {
        var size = 0
        for (var i = 0; i < count; ++i)
            size = join(size, extent(itemAt(i)))
        return size
    }
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            (vertical ? tabs(function(tab) { return tab.implicitWidth }, Math.max) : contentWidth)
                            + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             (vertical ? tabs(function(tab) { return tab.implicitHeight },
                                              function(a, b) { return a + b }) + Math.max(0, count - 1) * spacing
                                       : contentHeight)
                             + topPadding + bottomPadding)
    spacing: 0

    contentItem: ListView {
        model: control.contentModel
        currentIndex: control.currentIndex
        spacing: control.spacing
        orientation: control.vertical ? ListView.Vertical : ListView.Horizontal
        boundsBehavior: Flickable.StopAtBounds
        flickableDirection: Flickable.AutoFlickIfNeeded
        snapMode: ListView.SnapToItem
        highlightMoveDuration: 0
    }

    background: null
}
