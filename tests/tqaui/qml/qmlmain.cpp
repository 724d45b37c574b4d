// The QML-level tests of the Qt component library: Qt Quick Test over every tst_*.qml of
// this folder. Its main is the one QUICK_TEST_MAIN_WITH_SETUP writes, run inside the
// common application and scratch folder; the setup registers the library's QML types
// through the host's one call.

#include <QObject>
#include <QQmlEngine>
#include <QtQuickTest>

#include "qtapp.h"
#include "tqaui/plugin.h"

namespace {

class Setup : public QObject {
  Q_OBJECT

 public slots:
  void applicationAvailable() { tqauiInitPlugin(); }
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
