#include "tqaui/plugin.h"

#include <QRegularExpressionValidator>
#include <QtQml/qqml.h>

#include "tqaui/dialoghelpers.h"
#include "tqaui/rangeslider.h"
#include "tqaui/validators.h"
#include "tqaui/valuelistmodels.h"
#include "tqaui/widgetfiledialog.h"

// The resource set's own entry point (rcc's source); registering it again adds nothing.
int qInitResources_tqaui();

void tqauiInitPlugin() {
  qInitResources_tqaui();
  const char* uri = "com.volq.tqaui";
  qmlRegisterType<WidgetFileDialog>(uri, 1, 0, "WidgetFileDialog");
  qmlRegisterType<StringListModel>(uri, 1, 0, "StringListModel");
  qmlRegisterType<DialogButtonBoxHelper>(uri, 1, 0, "DialogButtonBoxHelper");
  qmlRegisterType<QRegularExpressionValidator>(uri, 1, 0, "RegularExpressionValidator");
  // A Qt Quick item: the engine calls its parser-status hooks.
  qmlRegisterType<RangeSliderEx>(uri, 1, 0, "RangeSliderEx");
  qmlRegisterType<RangeSliderExHandle>(uri, 1, 0, "RangeSliderExHandle");
  qmlRegisterType<IntValidatorEx>(uri, 1, 0, "IntValidatorEx");
  qmlRegisterType<DoubleValidatorEx>(uri, 1, 0, "DoubleValidatorEx");
  // Only attached: DialogWindowResizer.pushMinSize(...) on a window.
  qmlRegisterUncreatableType<DialogWindowResizer>(uri, 1, 0, "DialogWindowResizer", QString());
}
