// Qt's linter over every QML file the library compiles in, as a host's tooling would see
// them. The types of "com.volq.tqaui" are registered at run time by tqauiInitPlugin(), so the
// module has no type description of its own: the test writes one from the registered
// classes' meta objects, so that the linter checks the style's use of them against the
// classes as built.

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLibraryInfo>
#include <QMetaEnum>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QProcess>
#include <QRegularExpressionValidator>
#include <QTemporaryDir>
#include <QtQml/qqml.h>

#include <string>
#include <vector>

#include "tqaui/dialoghelpers.h"
#include "tqaui/plugin.h"
#include "tqaui/rangeslider.h"
#include "tqaui/validators.h"
#include "tqaui/valuelistmodels.h"
#include "tqaui/widgetfiledialog.h"

namespace {

const char* const kUri = "com.volq.tqaui";

struct SType {
  const char* exportName;
  const QMetaObject* meta;
  const QMetaObject* attached;  // the attached-object class, if any
};

// Has to be kept in step with what tqauiInitPlugin() registers, because both the type description
// and the registration check are driven by this list. DialogWindowResizer serves as its own
// attached class.
std::vector<SType> RegisteredTypes() {
  return {
      {"WidgetFileDialog", &WidgetFileDialog::staticMetaObject, nullptr},
      {"StringListModel", &StringListModel::staticMetaObject, nullptr},
      {"DialogButtonBoxHelper", &DialogButtonBoxHelper::staticMetaObject, nullptr},
      {"RegularExpressionValidator", &QRegularExpressionValidator::staticMetaObject, nullptr},
      {"RangeSliderEx", &RangeSliderEx::staticMetaObject, nullptr},
      {"RangeSliderExHandle", &RangeSliderExHandle::staticMetaObject, nullptr},
      {"IntValidatorEx", &IntValidatorEx::staticMetaObject, nullptr},
      {"DoubleValidatorEx", &DoubleValidatorEx::staticMetaObject, nullptr},
      {"DialogWindowResizer", &DialogWindowResizer::staticMetaObject, &DialogWindowResizer::staticMetaObject},
  };
}

// Nothing is escaped, which suits the class, member and type names passed in but not arbitrary
// text.
QString Quoted(const QByteArray& s) { return QLatin1Char('"') + QString::fromLatin1(s) + QLatin1Char('"'); }

// A C++ type name as the type descriptions spell it: no pointer mark, which becomes a flag.
QString TypeLine(QByteArray type, const char* key = "type") {
  // "QObject*" becomes type: "QObject"; isPointer: true, while "int" stays type: "int". Only one
  // trailing star is taken off.
  const bool pointer = type.endsWith('*');
  if (pointer) type.chop(1);
  QString line = QStringLiteral("%1: %2").arg(QLatin1String(key), Quoted(type.trimmed()));
  if (pointer) line += QStringLiteral("; isPointer: true");
  return line;
}

void WriteMethod(QString& out, const QMetaMethod& m) {
  // Slots and invokable methods are both written as Method; only signals get a kind of their own.
  out += m.methodType() == QMetaMethod::Signal ? QStringLiteral("        Signal {\n") : QStringLiteral("        Method {\n");
  out += QStringLiteral("            name: %1\n").arg(Quoted(m.name()));
  // A void return is expressed by leaving the type out.
  if (m.methodType() != QMetaMethod::Signal && m.returnType() != QMetaType::Void)
    out += QStringLiteral("            %1\n").arg(TypeLine(m.typeName()));
  const QList<QByteArray> names = m.parameterNames();
  const QList<QByteArray> types = m.parameterTypes();
  for (qsizetype i = 0; i < types.size(); ++i) {
    // The meta object has an empty name for a parameter left unnamed in its declaration; such a
    // parameter is written as arg0, arg1 and so on by position.
    out += QStringLiteral("            Parameter { name: %1; %2 }\n")
               .arg(Quoted(i < names.size() && !names[i].isEmpty() ? names[i] : QByteArray("arg") + QByteArray::number(i)),
                    TypeLine(types[i]));
  }
  out += QStringLiteral("        }\n");
}

void WriteComponent(QString& out, const QMetaObject* meta, const char* exportName, bool creatable,
                    const QMetaObject* attached) {
  out += QStringLiteral("    Component {\n");
  out += QStringLiteral("        name: %1\n").arg(Quoted(meta->className()));
  out += QStringLiteral("        accessSemantics: \"reference\"\n");
  // The superclass is only named. Its members are not repeated, so the linter looks them up in the
  // description of that class.
  if (meta->superClass() != nullptr)
    out += QStringLiteral("        prototype: %1\n").arg(Quoted(meta->superClass()->className()));
  if (exportName != nullptr) {
    // StringListModel, for example, is exported as "com.volq.tqaui/StringListModel 1.0". The
    // revision below is that same version as one number, major times 256 plus minor.
    out += QStringLiteral("        exports: [\"%1/%2 1.0\"]\n").arg(QLatin1String(kUri), QLatin1String(exportName));
    out += QStringLiteral("        exportMetaObjectRevisions: [256]\n");
  }
  if (!creatable) out += QStringLiteral("        isCreatable: false\n");
  if (attached != nullptr) out += QStringLiteral("        attachedType: %1\n").arg(Quoted(attached->className()));
  // Starting at the offset skips what was inherited, which the prototype already provides. The
  // property and method loops below do the same.
  for (int i = meta->enumeratorOffset(); i < meta->enumeratorCount(); ++i) {
    const QMetaEnum e = meta->enumerator(i);
    QStringList values;
    for (int k = 0; k < e.keyCount(); ++k) values << Quoted(e.key(k));
    out += QStringLiteral("        Enum { name: %1; values: [%2] }\n").arg(Quoted(e.name()), values.join(", "));
  }
  for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
    const QMetaProperty p = meta->property(i);
    out += QStringLiteral("        Property { name: %1; %2").arg(Quoted(p.name()), TypeLine(p.typeName()));
    // The property entry is built up in pieces on one line, so each optional part brings its own
    // leading semicolon and the closing brace comes last.
    if (!p.isWritable()) out += QStringLiteral("; isReadonly: true");
    if (p.hasNotifySignal()) out += QStringLiteral("; notify: %1").arg(Quoted(p.notifySignal().name()));
    out += QStringLiteral(" }\n");
  }
  for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
    const QMetaMethod m = meta->method(i);
    // Protected and private slots are left out, as QML code has no business calling them.
    if (m.access() == QMetaMethod::Public || m.methodType() == QMetaMethod::Signal) WriteMethod(out, m);
  }
  out += QStringLiteral("    }\n");
}

bool WriteFile(const QString& path, const QByteArray& bytes) {
  // The result isn't checked here, since a folder that could not be made shows up as a failed open
  // below.
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The module's type description and qmldir under <root>/com/volq/tqaui/.
bool WriteModule(const QString& root) {
  QString types = QStringLiteral("import QtQuick.tooling 1.2\n\nModule {\n");
  for (const SType& t : RegisteredTypes()) {
    // A type with an attached class is described as not creatable: QML uses it through its
    // attached properties.
    const bool creatable = t.attached == nullptr;
    WriteComponent(types, t.meta, t.exportName, creatable, t.attached);
  }
  types += QStringLiteral("}\n");
  // The folders follow the parts of the module's URI, which is how an import path is searched. The
  // qmldir names the type description and pulls in QtQuick for the base classes the prototypes
  // refer to.
  const QString dir = root + QStringLiteral("/com/volq/tqaui/");
  return WriteFile(dir + "tqaui.qmltypes", types.toUtf8()) &&
         WriteFile(dir + "qmldir", "module com.volq.tqaui\ntypeinfo tqaui.qmltypes\ndepends QtQuick\n");
}

// Every QML file of the compiled-in resources, copied out under <root> with its path.
QStringList CopyResources(const QString& root) {
  QStringList files;
  for (const QString& top : {QStringLiteral(":/volqstyle"), QStringLiteral(":/tqaui")}) {
    QDirIterator it(top, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString source = it.next();
      // The qmldir files are copied as well, so that the copied style is still a module beside its
      // controls, but only .qml files are returned for linting.
      if (!source.endsWith(QStringLiteral(".qml")) && !source.endsWith(QStringLiteral("qmldir"))) continue;
      QFile in(source);
      if (!in.open(QIODevice::ReadOnly)) continue;
      // Dropping the leading ":/" turns ":/volqstyle/Button.qml" into
      // "<root>/volqstyle/Button.qml".
      const QString target = root + QLatin1Char('/') + source.mid(2);
      // An empty list stands for failure, which the caller's check of the file count turns into a
      // failed test.
      if (!WriteFile(target, in.readAll())) return {};
      if (target.endsWith(QStringLiteral(".qml"))) files << target;
    }
  }
  // The directory iterator promises no order, so sorting makes runs report the files in the same
  // sequence.
  files.sort();
  return files;
}

TEST(QmlLint, EveryCompiledInFileIsClean) {
  // Needed before the lookups below: qmlTypeId() answers -1 for a name that isn't registered.
  tqauiInitPlugin();
  // The description is of what is registered: every exported name resolves to its class.
  for (const SType& t : RegisteredTypes())
    EXPECT_GE(qmlTypeId(kUri, 1, 0, t.exportName), 0) << t.exportName;

  // The linter is taken from the Qt installation in use, so its rules match the Qt the library
  // runs with.
  const QString linter = QLibraryInfo::path(QLibraryInfo::BinariesPath) + QStringLiteral("/qmllint");
  ASSERT_TRUE(QFileInfo(linter).isExecutable()) << linter.toStdString();
  QTemporaryDir scratch;
  ASSERT_TRUE(scratch.isValid());
  const QString modules = scratch.filePath(QStringLiteral("modules"));
  ASSERT_TRUE(WriteModule(modules));
  const QStringList files = CopyResources(scratch.filePath(QStringLiteral("files")));
  // The style's 29 controls and the wrapping drop-down.
  ASSERT_EQ(files.size(), 30);

  for (const QString& file : files) {
    QProcess lint;
    // Errors and normal output arrive in one stream, so the single readAll() below sees both.
    lint.setProcessChannelMode(QProcess::MergedChannels);
    // The linter is an uninstrumented program: none of the test's sanitizer settings.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("LD_PRELOAD"));
    lint.setProcessEnvironment(env);
    // The -I path is the root WriteModule() wrote to, from which the linter resolves
    // com.volq.tqaui.
    lint.start(linter, {QStringLiteral("-I"), modules, file});
    // Allows a minute for each file. The call also returns false when the linter could not be
    // started.
    ASSERT_TRUE(lint.waitForFinished(60000)) << file.toStdString();
    const QString output = QString::fromUtf8(lint.readAll());
    // Checked as well as the exit code, which means nothing after a crash.
    EXPECT_EQ(lint.exitStatus(), QProcess::NormalExit) << file.toStdString();
    EXPECT_EQ(lint.exitCode(), 0) << file.toStdString();
    // Stricter than the exit code: a message that still lets the linter exit with 0 fails the test
    // too, and the text shows up in the failure.
    EXPECT_EQ(output.toStdString(), "") << file.toStdString();
  }
}

}  // namespace
