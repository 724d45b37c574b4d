// Arbitrary bytes as solution lines through the tokenizer and the project-entry reader,
// then as a solution and its one project file rewritten inside a scratch folder: the
// bytes up to the first NUL are the solution, the rest the project "p/p.csproj" that a
// leading line names. Nothing may be written outside the scratch folder's copy.
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "copy/solutionfiles.h"

namespace {

QString scratch() {
  static const QString folder = [] {
    const QByteArray tmp = qgetenv("TMPDIR");
    QString base = tmp.isEmpty() ? QStringLiteral("/tmp") : QString::fromLocal8Bit(tmp);
    QString path = base + "/solution_fuzz." + QString::number(getpid());
    QDir().mkpath(path);
    return path;
  }();
  return folder;
}

void writeFile(const QString& path, const char* data, size_t size) {
  QFile f(path);
  if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(data, static_cast<qint64>(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  for (const std::string& line : solutionLines(bytes, size)) {
    std::vector<char> buffer(line.begin(), line.end());
    buffer.push_back('\0');
    char* cursor = nullptr;
    for (char* t = nextQuotedToken(buffer.data(), "= ", &cursor); t != nullptr; t = nextQuotedToken(nullptr, ", ", &cursor))
      if (t < buffer.data() || t > buffer.data() + buffer.size() - 1) std::abort();
    std::string name, path;
    projectEntry(line, name, path);
  }

  const QString root = scratch();
  const QString source = root + "/kit/examples";
  const QString copy = root + "/copy";
  QDir(root).removeRecursively();
  QDir().mkpath(source + "/p");
  QDir().mkpath(copy + "/p");
  const void* nul = std::memchr(bytes, '\0', size);
  const size_t solutionSize = nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - bytes) : size;
  const std::string solution = "Project(\"{G}\") = \"p\", \"p\\p.csproj\", \"{H}\"\n" + std::string(bytes, solutionSize);
  writeFile(source + "/dotnet.sln", solution.data(), solution.size());
  if (nul != nullptr) writeFile(source + "/p/p.csproj", bytes + solutionSize + 1, size - solutionSize - 1);
  for (bool wrapper : {false, true}) rewriteSolution(source + "/dotnet.sln", copy, wrapper);
  solutionProjectNames(source);
  // Everything written lies in the copy: the scratch folder holds the kit and the copy only.
  const QStringList top = QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
  if (top != QStringList({"copy", "kit"}) && top != QStringList({"kit", "copy"})) std::abort();
  QDir(root).removeRecursively();
  return 0;
}
