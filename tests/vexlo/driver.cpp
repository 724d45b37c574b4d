// The generator's own main, driven from inside as a user would drive it: a start-up
// function of the application watches the window and acts, as VEXLO_DRIVE says:
//   copy         press Copy, answer the overwrite dialog with Yes, then OK in the done dialog
//   noqml        drop the compiled-in resources before the window is loaded
//   start        wait for the window to be shown and drawn, then quit with 0, saying nothing
//   shots:<dir>  screenshots of the idle window and of the progress dialog (PNG files in
//                <dir>), then Abort, a screenshot of the done dialog, and OK
// What it sees it prints, one "key: value" a line.

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <cstdio>
#include <functional>

int vexloMain(int argc, char** argv);
int qCleanupResources_vexlo();

int main(int argc, char** argv) { return vexloMain(argc, argv); }

namespace {

QObject* find(QObject* at, const QString& name) {
  if (at == nullptr) return nullptr;
  if (at->objectName() == name) return at;
  for (QObject* child : at->children())
    if (QObject* found = find(child, name)) return found;
  if (auto* item = qobject_cast<QQuickItem*>(at))
    for (QQuickItem* child : item->childItems())
      if (QObject* found = find(child, name)) return found;
  if (auto* window = qobject_cast<QQuickWindow*>(at))
    if (QObject* found = find(window->contentItem(), name)) return found;
  if (auto* content = at->property("contentItem").value<QQuickItem*>())
    if (content->parent() != at)
      if (QObject* found = find(content, name)) return found;
  return nullptr;
}

QQuickWindow* window() {
  for (QWindow* w : QGuiApplication::topLevelWindows())
    if (auto* q = qobject_cast<QQuickWindow*>(w); q != nullptr && q->objectName() == "window") return q;
  return nullptr;
}

void say(const char* key, const QString& value) {
  std::printf("%s: %s\n", key, value.toUtf8().constData());
  std::fflush(stdout);
}

bool opened(const char* name) {
  QObject* dialog = find(window(), name);
  return dialog != nullptr && dialog->property("opened").toBool();
}

void click(const char* name) { QMetaObject::invokeMethod(find(window(), name), "clicked"); }

void shoot(const QString& folder, const QString& file) {
  const QImage image = window()->grabWindow();
  image.save(folder + "/" + file);
  say("shot", file);
}

// Steps in order, each run once its condition holds, polled on the GUI thread.
struct Script {
  struct Step {
    std::function<bool()> ready;
    std::function<void()> act;
  };
  QList<Step> steps;
  int next = 0;
  void run() {
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [this] {
      if (next < steps.size() && steps[next].ready()) steps[next++].act();
    });
    timer->start(50);
    // A driver that waits forever would hang the test: it gives up with exit code 3.
    QTimer::singleShot(120000, qApp, [] {
      say("timeout", QString());
      QCoreApplication::exit(3);
    });
  }
};

QObject* backend() { return window() ? window()->property("backend").value<QObject*>() : nullptr; }

void drive() {
  const QString mode = qEnvironmentVariable("VEXLO_DRIVE");
  auto* script = new Script;
  if (mode == "noqml") {
    qCleanupResources_vexlo();
    return;
  }
  if (mode == "start") {
    script->steps = {
        {[] { return backend() != nullptr && window()->isExposed(); }, [] {}},
        {[] { return true; }, [] {}},  // a frame or two drawn
        {[] { return true; }, [] { QCoreApplication::exit(0); }},
    };
  } else if (mode == "copy") {
    script->steps = {
        {[] { return backend() != nullptr && window()->isExposed(); },
         [] {
           say("destination", backend()->property("destination").toString());
           say("exists", backend()->property("destinationExists").toBool() ? "yes" : "no");
           click("copyButton");
         }},
        {[] { return opened("overwriteDlg"); },
         [] {
           say("overwrite", find(window(), "overwriteText")->property("text").toString());
           QMetaObject::invokeMethod(find(window(), "overwriteDlg"), "accept");
         }},
        {[] { return opened("doneDlg"); },
         [] {
           say("done", find(window(), "doneText")->property("text").toString());
           QMetaObject::invokeMethod(find(window(), "doneDlg"), "accept");
         }},
    };
  } else if (mode.startsWith("shots:")) {
    const QString folder = mode.mid(6);
    script->steps = {
        {[] { return backend() != nullptr && window()->isExposed(); }, [] {}},
        {[] { return true; }, [] {}},  // a frame or two drawn
        {[] { return true; },
         [folder] {
           const bool dotnet = backend()->property("dotnet").toBool();
           shoot(folder, dotnet ? "vexlo_dotnet.png" : "vexlo_cmake.png");
           if (!dotnet) click("copyButton");
           else QCoreApplication::exit(0);
         }},
        {[] { return !backend()->property("copyFile").toString().isEmpty(); }, [] {}},
        {[] { return true; },
         [folder] {
           say("file", backend()->property("copyFile").toString());
           say("button", find(window(), "abortButton")->property("text").toString());
           say("closeEnabled", find(window(), "closeButton")->property("enabled").toBool() ? "yes" : "no");
           shoot(folder, "vexlo_progress.png");
           click("abortButton");
         }},
        {[] { return opened("doneDlg"); }, [] {}},
        {[] { return true; }, [] {}},
        {[] { return true; },
         [folder] {
           shoot(folder, "vexlo_done.png");
           QMetaObject::invokeMethod(find(window(), "doneDlg"), "accept");
         }},
    };
  } else {
    delete script;
    return;
  }
  QTimer::singleShot(0, qApp, [script] { script->run(); });
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(drive)
