// The compiled-in resources as the library's load makes them readable, before and after
// the registration call, against the files of the source tree; and the style's controls
// in an engine whose host gives no icon font.

#include <gtest/gtest.h>

#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QStringList>

#include <memory>

#include "tqaui/plugin.h"

namespace {

// Gives empty bytes both for a file that can't be opened and for an empty one. Two failed reads
// would compare equal, so callers check that the bytes are not empty before comparing them with
// the source tree.
QByteArray Read(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

const QString kSource = QStringLiteral(TQA_TEST_SOURCE "/../tqaui/resources/");

// Has to stay the first test here: GoogleTest runs tests in order of definition by default, and a
// later one calls tqauiInitPlugin().
TEST(Resources, ReadableFromTheLoadOnAndAfterTheCall) {
  // First: nothing has called tqauiInitPlugin() yet in this program.
  for (const char* path : {"tqaui/controls/WrappingDropdown.qml", "volqstyle/qmldir"}) {
    const QByteArray bytes = Read(QStringLiteral(":/") + path);
    EXPECT_FALSE(bytes.isEmpty()) << path;
    EXPECT_EQ(bytes, Read(kSource + path)) << path;
    EXPECT_EQ(Read(QStringLiteral("qrc:/") + path), QByteArray()) << "a qrc URL is no file path";
  }
  tqauiInitPlugin();
  tqauiInitPlugin();  // again: harmless
  EXPECT_FALSE(Read(":/volqstyle/qmldir").isEmpty());
}

TEST(Resources, TheStyleModule) {
  const QByteArray qmldir = Read(":/volqstyle/qmldir");
  ASSERT_TRUE(qmldir.endsWith("\r\n"));
  QList<QByteArray> lines = qmldir.split('\n');
  // The text ends in a line break, so split() leaves an empty last piece, which is dropped here.
  // The '\r' stays on every other piece and is part of the comparisons below.
  lines.removeLast();
  for (const QByteArray& line : lines) EXPECT_TRUE(line.endsWith('\r')) << line.toStdString();
  ASSERT_EQ(lines.size(), 30);
  // Taking the module line off leaves 29 lines, so that lines.at(i) pairs with controls.at(i).
  EXPECT_EQ(lines.takeFirst(), "module volqstyle\r");
  const QStringList controls = {
      "ApplicationWindow", "Button",      "CheckBox",    "ComboBox",      "Dialog",   "DialogButtonBox",
      "GroupBox",          "Label",       "Menu",        "MenuBar",       "MenuBarItem", "MenuButton",
      "MenuItem",          "MenuSeparator", "Popup",     "ProgressBar",   "RadioButton", "RangeSlider",
      "Slider",            "SpinBox",     "Switch",      "TabBar",        "TabButton", "Text",
      "TextArea",          "TextField",   "ToolBar",     "ToolButton",    "ToolTip"};
  ASSERT_EQ(controls.size(), 29);
  for (qsizetype i = 0; i < controls.size(); ++i) {
    EXPECT_EQ(QString::fromUtf8(lines.at(i)), controls.at(i) + " 1.0 " + controls.at(i) + ".qml\r");
    const QString file = "volqstyle/" + controls.at(i) + ".qml";
    const QByteArray bytes = Read(":/" + file);
    EXPECT_FALSE(bytes.isEmpty()) << file.toStdString();
    EXPECT_EQ(bytes, Read(kSource + file)) << file.toStdString();
    // Each file opens with its three comment lines.
    const QList<QByteArray> head = bytes.split('\n');
    // Four pieces are needed because head.at(3), the first line after the comments, is read below.
    ASSERT_GE(head.size(), 4);
    for (int l = 0; l < 3; ++l) EXPECT_TRUE(head.at(l).startsWith("// ")) << file.toStdString();
    EXPECT_FALSE(head.at(3).startsWith("//")) << file.toStdString();
  }
}

// Warnings while it lives, kept instead of printed.
class Warnings {
 public:
  // The message handler is global to the process, so the one found here is kept and put back by
  // the destructor.
  Warnings() { previous_ = qInstallMessageHandler(&Warnings::Handle); }
  ~Warnings() { qInstallMessageHandler(previous_); }
  Warnings(const Warnings&) = delete;
  Warnings& operator=(const Warnings&) = delete;
  // Static because Qt takes a plain function as its handler, which has no object to write to.
  static QStringList& seen() {
    static QStringList messages;
    return messages;
  }

 private:
  static void Handle(QtMsgType type, const QMessageLogContext&, const QString& message) {
    // Debug and info messages are dropped; warnings and anything more severe are kept.
    if (type != QtDebugMsg && type != QtInfoMsg) seen().append(message);
  }
  QtMessageHandler previous_ = nullptr;
};

TEST(Style, GlyphControlsWithoutTheIconFont) {
  tqauiInitPlugin();
  // The style has to be chosen before the first import of QtQuick.Controls, which happens when the
  // components below are compiled.
  QQuickStyle::setStyle("volqstyle");
  QQmlEngine engine;
  // Lets the engine find the style's module in the resources, as qrc:/volqstyle.
  engine.addImportPath("qrc:/");
  // Declared after the engine and so destroyed before it: messages from the engine's teardown go
  // to the previous handler.
  Warnings warnings;
  for (const char* control : {"CheckBox { checked: true }", "MenuItem { checked: true }", "ComboBox {}"}) {
    Warnings::seen().clear();
    QQmlComponent component(&engine);
    // The URL only gives the component a base and a name for messages; the source is the bytes
    // passed in, so no such file has to exist.
    component.setData(QByteArray("import QtQuick\nimport QtQuick.Controls\n") + control, QUrl::fromLocalFile("/made.qml"));
    std::unique_ptr<QObject> object(component.create());
    ASSERT_NE(object, nullptr) << control << ": " << component.errorString().toStdString();
    EXPECT_EQ(Warnings::seen().join("\n").toStdString(), "") << control;
  }
}

}  // namespace
