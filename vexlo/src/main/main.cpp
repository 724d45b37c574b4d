// The generator's entry: the application, the "Basic" style, the window icon in its eight
// sizes, the component library's QML types, the back end, and the main window.
//
// On Linux the arguments arrive as the process got them, and Qt reads them as UTF-8:
// there is no command line to split or code page to convert.

#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QtQml>

#include <algorithm>
#include <cstdio>

#include "app/backend.h"
#include "tqaui/plugin.h"

namespace {

// Why path is no example folder to copy from, or empty where it is one.
QString WhyNotAnExampleFolder(const QString& path) {
  const QFileInfo folder(path);
  if (!folder.exists()) return QStringLiteral("no such folder");
  if (!folder.isDir()) return QStringLiteral("not a folder");
  if (!folder.isReadable() || !folder.isExecutable()) return QStringLiteral("it cannot be read");
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  // A call the program cannot use (no arguments, --help, an option it does not know, other
  // than two arguments besides --dotnet, a folder name that is a path) gets its usage on
  // standard error and a status other than 0, and an example folder that cannot be read
  // is named there: both before a window opens or anything is made.
  QStringList arguments;
  for (int i = 1; i < argc; ++i) arguments.append(QString::fromLocal8Bit(argv[i]));
  const Backend::SCommandLine call = Backend::ParseCommandLine(arguments);
  const bool knownOptions =
      std::all_of(arguments.begin(), arguments.end(), [](const QString& a) { return a == "--dotnet" || !a.startsWith('-'); });
  if (!call.usable || !knownOptions) {
    std::fprintf(stderr,
                 "usage: %s [--dotnet] <example folder> <folder name>\n"
                 "Copies the example project in <example folder> (a CMake host, or with --dotnet a .NET\n"
                 "solution) into <folder name> under the Documents folder, adapts it to the kit it\n"
                 "belongs to, and then starts cmake-gui on it or opens the solution.\n",
                 argc > 0 ? argv[0] : "vexlo");
    return 2;
  }
  if (const QString why = WhyNotAnExampleFolder(call.source); !why.isEmpty()) {
    std::fprintf(stderr, "%s: cannot read the example folder %s: %s\n", argc > 0 ? argv[0] : "vexlo",
                 qPrintable(call.source), qPrintable(why));
    return 1;
  }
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
