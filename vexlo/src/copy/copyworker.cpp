#include "copy/copyworker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegExp>
#include <QSet>

#include <utility>

#include "copy/destination.h"
#include "copy/kitfolder.h"
#include "copy/solutionfiles.h"

namespace {

// The library names of the .NET binaries, each matched with ".dll" after it.
const char* const kLibraryPatterns[] = {
    "zlib1",   "sqlite3",         "CharLS", "tbb",     "minizip", "zulSDK",     "Pellant",
    "dns",     "GenICamRefImpl",  "TrevaneProtocol",   "Tremsol", "tqa*",       "GenApi",
    "GenICam", "kvnd",            "cti64",  "volq-gentl",         "uvc",        "usb-1.0.0",
};
// The programs, each matched with ".exe" after it.
const char* const kProgramPatterns[] = {"kvnd"};

struct PatternList {
  const char* const* patterns;
  int count;
  const char* prefix;
  const char* suffix;
};

// Listed in name order, ASCII case ignored, so that a copy runs alike on every machine;
// links are left out.
QFileInfoList listFolder(const QString& folder) {
  QFileInfoList entries = QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot,
                                                     QDir::Name | QDir::IgnoreCase);
  QFileInfoList kept;
  for (const QFileInfo& entry : std::as_const(entries))
    if (!entry.isSymLink()) kept.append(entry);
  return kept;
}

bool wildcardMatch(const QString& pattern, const QString& name) {
  return QRegExp(pattern, Qt::CaseSensitive, QRegExp::Wildcard).exactMatch(name);
}

// A folder F as a tree into target: its own item, then everything below it.
void addTree(QList<CopyItem>& items, const QFileInfo& folder, const QString& target, const QDir& copy) {
  QStringList below;
  collectEntries(below, QString(), folder.absoluteFilePath(), {}, {});
  const QString top = target + "/" + folder.fileName();
  items.append({folder.absoluteFilePath(), top, copy.relativeFilePath(top)});
  for (const QString& x : std::as_const(below))
    items.append({folder.absoluteFilePath() + x, top + x, copy.relativeFilePath(top + x)});
}

void addMatches(QList<CopyItem>& items, const QFileInfoList& listing, const QString& target, const PatternList& list,
                const QDir& copy) {
  for (int p = 0; p < list.count; ++p) {
    const QString pattern = QString::fromLatin1(list.patterns[p]);
    const QString filePattern = QString::fromLatin1(list.prefix) + pattern + QString::fromLatin1(list.suffix);
    for (const QFileInfo& entry : listing) {
      if (entry.isDir()) {
        if (wildcardMatch(pattern, entry.fileName())) addTree(items, entry, target, copy);
      } else if (wildcardMatch(filePattern, entry.fileName())) {
        const QString to = target + "/" + entry.fileName();
        items.append({entry.absoluteFilePath(), to, copy.relativeFilePath(to)});
      }
    }
  }
}

}  // namespace

CopyWorker::CopyWorker(QObject* parent, QString source, QString destination, bool dotnet, bool copyWrapper)
    : QThread(parent),
      source_(QDir::cleanPath(source)),
      destination_(QDir::cleanPath(destination)),
      dotnet_(dotnet),
      copyWrapper_(copyWrapper) {}

void collectEntries(QStringList& list, const QString& prefix, const QString& folder, const QStringList& include,
                    const QStringList& exclude) {
  for (const QFileInfo& entry : listFolder(folder)) {
    const QString name = entry.fileName();
    if (!include.isEmpty() && !include.contains(name)) continue;
    if (!exclude.isEmpty() && exclude.contains(name)) continue;
    const QString path = prefix + "/" + name;
    list.append(path);
    if (entry.isDir()) collectEntries(list, path, entry.absoluteFilePath(), {}, {});
  }
}

void addDotnetBinaries(QList<CopyItem>& items, const QString& source, const QString& destination) {
  const QString bin = destination + "/bin";
  const QString targets[] = {bin + "/Debug", bin + "/Release"};
  const QString binaries = QDir::cleanPath(kitFolder(source) + "/bin/Release");
  items.append({binaries, bin, "/bin"});
  items.append({binaries, targets[0], "/bin/Debug"});
  items.append({binaries, targets[1], "/bin/Release"});
  const QFileInfoList listing = listFolder(binaries);
  const QDir copy(destination);
  const PatternList programs{kProgramPatterns, int(std::size(kProgramPatterns)), "", ".exe"};
  const PatternList libraries{kLibraryPatterns, int(std::size(kLibraryPatterns)), "", ".dll"};
  for (const QString& target : targets) addMatches(items, listing, target, programs, copy);
  for (const QString& target : targets) addMatches(items, listing, target, libraries, copy);
}

void CopyWorker::run() {
  // Nothing is touched for a destination the copy may not empty, nor for an example
  // folder that is gone or cannot be read (the program checks it at its start; it may
  // have gone since): the failure names the example, not the destination.
  if (!destinationAllowed(destination_, source_)) return;
  if (const QFileInfo example(source_); !example.isDir() || !example.isReadable() || !example.isExecutable()) {
    failure_ = QStringLiteral("Could not read the example folder %1").arg(QDir::toNativeSeparators(source_));
    return;
  }

  QStringList names = solutionProjectNames(source_);
  names.append("dotnet.sln");
  QList<CopyItem> items;
  QStringList entries;
  if (dotnet_) {
    addDotnetBinaries(items, source_, destination_);
    if (copyWrapper_) {
      const QString wrapper = QDir::cleanPath(kitFolder(source_) + "/dotnet");
      QStringList w;
      collectEntries(w, QString(), wrapper, {}, {"doc"});
      items.append({wrapper, destination_ + "/dotnet", "/dotnet"});
      for (const QString& x : std::as_const(w)) items.append({wrapper + x, destination_ + "/dotnet" + x, "/dotnet" + x});
    }
    collectEntries(entries, QString(), source_, names, {});
  } else {
    collectEntries(entries, QString(), source_, {}, names);
  }

  QDir dest(destination_);
  if (dest.exists()) dest.removeRecursively();
  if (!dest.exists()) dest.mkpath(".");

  for (const QString& x : std::as_const(entries)) items.append({source_ + x, destination_ + x, x});

  // An item that cannot be copied does not stop the others; the first says why. A source
  // that is not there (a kit without its binary folder) gives nothing to copy, and a file
  // the list names twice (a binary folder both passes match) is there after its first
  // copy: neither is a failure.
  const auto failed = [this](const QString& why) {
    if (failure_.isEmpty()) failure_ = why;
  };
  QSet<QString> copied;
  const qsizetype n = items.size();
  for (qsizetype i = 0; i < n; ++i) {
    if (abort_.load()) break;
    const CopyItem& item = items[i];
    emit fileChanged(item.display);
    if (QFileInfo(item.source).isDir()) {
      if (!QDir(item.destination).mkpath("."))
        failed(QStringLiteral("Could not create the folder %1").arg(QDir::toNativeSeparators(item.destination)));
    } else {
      QFile from(item.source);
      if (from.copy(item.destination))
        copied.insert(item.destination);
      else if (!copied.contains(item.destination) && from.exists())
        failed(QStringLiteral("Could not copy %1: %2").arg(QDir::toNativeSeparators(item.source), from.errorString()));
    }
    emit progressChanged(double(i + 1) / double(n));
  }

  QString why;
  const bool adapted = dotnet_ ? rewriteSolution(source_ + "/dotnet.sln", destination_, copyWrapper_, &why)
                               : replaceSdkDirectory(destination_ + "/CMakeLists.txt", kitFolder(source_), &why);
  // After an abort the files to adapt may never have been copied.
  if (!adapted && !abort_.load()) failed(why);
}
