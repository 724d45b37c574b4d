// Loads a QML file that uses the kit's components (module "com.volq.tqaui" 1.0) and
// prints the root object's "summary" property.
//
//   qml_host <file.qml>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QUrl>

#include <cstdio>
#include <memory>

#include "tqaui/plugin.h"

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <file.qml>\n", argv[0]);
    return 2;
  }
  // Once, on the GUI thread, after the application object exists and before any QML that
  // imports the module is loaded: registers the module's types.
  tqauiInitPlugin();

  QQmlEngine engine;
  QQmlComponent component(&engine, QUrl::fromLocalFile(QString::fromLocal8Bit(argv[1])));
  std::unique_ptr<QObject> root(component.create());
  if (root == nullptr) {
    std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
    return 1;
  }
  std::printf("%s\n", qPrintable(root->property("summary").toString()));
  return 0;
}
