// The generator's entry: the application, the "Basic" style, the window icon in its eight
// sizes, the component library's QML types, the back end, and the main window.
//
// On Linux the arguments arrive as the process got them, and Qt reads them as UTF-8:
// there is no command line to split or code page to convert.

#include <QApplication>
#include <QIcon>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QtQml>

#include "app/backend.h"
#include "tqaui/plugin.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QQuickStyle::setStyle("Basic");
  QIcon icon;
  for (int size : {16, 24, 32, 48, 64, 128, 256, 512})
    icon.addFile(QStringLiteral(":/icon/VOLQ_%1x%1.png").arg(size), QSize(size, size), QIcon::Normal, QIcon::Off);
  QGuiApplication::setWindowIcon(icon);
  tqauiInitPlugin();
  qmlRegisterType<Backend>("com.volq", 1, 0, "Backend");
  QQmlApplicationEngine engine;
  engine.load(QUrl(QStringLiteral("qrc:/vexlo.qml")));
  if (engine.rootObjects().isEmpty()) return -1;
  return app.exec();
}
