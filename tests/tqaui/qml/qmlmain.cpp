// The QML-level tests of the Qt component library: Qt Quick Test over every tst_*.qml of
// one folder. Its main is the one QUICK_TEST_MAIN_WITH_SETUP writes, run inside the
// common application and scratch folder; the setup registers the library's QML types
// through the host's one call and, for the style's tests, does what a styled host does:
// selects the style on the resources' import path and provides the icon font's family as
// "fontAwesome" (and the folder for screenshots as "shotDir").

#include <QObject>
#include <QQmlEngine>
#include <QtQuickTest>

#include "qtapp.h"
#include "tqaui/plugin.h"

#ifdef TQAUI_QML_STYLE
#include <QFontDatabase>
#include <QQmlContext>
#include <QQmlPropertyMap>
#include <QQuickStyle>
#endif

namespace {

class Setup : public QObject {
  Q_OBJECT

 public slots:
  void applicationAvailable() {
    tqauiInitPlugin();
#ifdef TQAUI_QML_STYLE
    QQuickStyle::setStyle(TQAUI_QML_STYLE);
    const QStringList families = QFontDatabase::applicationFontFamilies(QFontDatabase::addApplicationFont(TQAUI_ICON_FONT));
    iconFamily_ = families.value(0);
#endif
  }

  void qmlEngineAvailable(QQmlEngine* engine) {
#ifdef TQAUI_QML_STYLE
    engine->addImportPath(QStringLiteral("qrc:/"));
    auto* font = new QQmlPropertyMap(engine);
    font->insert(QStringLiteral("name"), iconFamily_);
    engine->rootContext()->setContextProperty(QStringLiteral("fontAwesome"), font);
    engine->rootContext()->setContextProperty(QStringLiteral("shotDir"), QStringLiteral(TQAUI_SHOT_DIR));
#else
    (void)engine;
#endif
  }

 private:
  QString iconFamily_;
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
