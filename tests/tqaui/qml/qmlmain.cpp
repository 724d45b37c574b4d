// The QML-level tests of the Qt component library: Qt Quick Test over every tst_*.qml of
// this folder. Its main is the one QUICK_TEST_MAIN_WITH_SETUP writes, run inside the
// common application and scratch folder; the setup registers the library's QML types.

#include <QObject>
#include <QQmlEngine>
#include <QtQuickTest>

#include "qtapp.h"
#include "tqaui/dialoghelpers.h"
#include "tqaui/rangeslider.h"
#include "tqaui/validators.h"
#include "tqaui/valuelistmodels.h"
#include "tqaui/widgetfiledialog.h"

namespace {

class Setup : public QObject {
  Q_OBJECT

 public slots:
  void applicationAvailable() {
    const char* uri = "com.volq.tqaui";
    qmlRegisterType<StringListModel>(uri, 1, 0, "StringListModel");
    qmlRegisterType<DialogButtonBoxHelper>(uri, 1, 0, "DialogButtonBoxHelper");
    qmlRegisterType<IntValidatorEx>(uri, 1, 0, "IntValidatorEx");
    qmlRegisterType<DoubleValidatorEx>(uri, 1, 0, "DoubleValidatorEx");
    qmlRegisterType<WidgetFileDialog>(uri, 1, 0, "WidgetFileDialog");
    qmlRegisterType<RangeSliderEx>(uri, 1, 0, "RangeSliderEx");
    qmlRegisterType<RangeSliderExHandle>(uri, 1, 0, "RangeSliderExHandle");
  }
};

}  // namespace

int main(int argc, char** argv) {
  QTEST_SET_MAIN_SOURCE_PATH
  return tqatest::RunQtApplication(argc, argv, [&] {
    Setup setup;
    return quick_test_main_with_setup(argc, argv, "tqaui_qml", QUICK_TEST_SOURCE_DIR, &setup);
  });
}

#include "qmlmain.moc"
