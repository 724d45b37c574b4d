// volqstyle: the dark control style of the kit's Qt Quick hosts.
// ApplicationWindow: the window colour.
// Colours and metrics are shared by every control of the module.
import QtQuick 2.15
import QtQuick.Templates 2.15 as T

T.ApplicationWindow {
    color: "#2F2F37"
}
