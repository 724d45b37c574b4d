#pragma once
// The library's QML module: one call, once on the GUI thread after the application object
// exists and before the first QML file that imports "com.volq.tqaui" 1.0 is loaded.

#include "tqaui/export.h"

// Registers the compiled-in resources (again: loading the library already did) and the
// module's nine types: WidgetFileDialog, StringListModel,
// DialogButtonBoxHelper, RegularExpressionValidator (Qt's, under that name),
// RangeSliderEx, RangeSliderExHandle, IntValidatorEx, DoubleValidatorEx, and the
// uncreatable, attached DialogWindowResizer. The models a host makes itself are no type
// names of the module.
TQAUI_API void tqauiInitPlugin();
//
// The resources: qrc:/tqaui/controls/WrappingDropdown.qml and the control style module
// volqstyle under qrc:/volqstyle/. Qt 6 finds a style by name on an import path, so a
// host adds "qrc:/" with QQmlEngine::addImportPath and calls
// QQuickStyle::setStyle("volqstyle") before it loads QML that imports QtQuick.Controls.
