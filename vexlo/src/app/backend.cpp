/*
 * Holds the state behind a user interface that copies an example folder and then opens or
 * configures the result. The command line supplies the source, the folder name and the dotnet
 * mode; setters change the rest and signal real changes only. start creates a worker thread, whose
 * signals feed the progress and file properties, and finishedCopyWorker turns its outcome into a
 * status. A non-null worker_ marks a copy in progress, so it guards start and abort.
 */
#include "app/backend.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include "copy/copyworker.h"
#include "copy/destination.h"
#include "copy/kitfolder.h"

namespace {

QString documents() { return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation); }

// The second argument names a folder below Documents: one name, never a path.
bool plainFolderName(const QString& name) {
  // Without the test for "..", the cleaned destination would be the parent of Documents.
  return !name.isEmpty() && name != "." && name != ".." && !name.contains('/') && !name.contains('\\');
}

}  // namespace

// The first argument is the program itself, so mid(1) skips it.
Backend::Backend(QObject* parent) : Backend(QCoreApplication::arguments().mid(1), parent) {}

Backend::Backend(const QStringList& arguments, QObject* parent) : QObject(parent), destination_(documents()) {
  readCommandLine(arguments);
}

// Destroying a QThread that still runs ends the program, so the wait has to come before QObject
// deletes its children.
Backend::~Backend() {
  // The copy runs to its end; the worker, a child, goes with this object.
  if (worker_ != nullptr) worker_->wait();
}

// The --dotnet switch may stand anywhere and is not counted. For example, "--dotnet /kits/demo/
// Demo" gives source /kits/demo and name Demo, and is usable.
Backend::SCommandLine Backend::ParseCommandLine(const QStringList& arguments) {
  SCommandLine call;
  int counted = 0;
  bool plainName = true;
  for (const QString& argument : arguments) {
    if (argument == "--dotnet") {
      call.dotnet = true;
      continue;
    }
    if (counted == 0) {
      call.source = QDir::cleanPath(argument);
    } else if (counted == 1) {
      call.name = argument;
      call.named = true;
      plainName = plainFolderName(argument);
    }
    // Counting goes on past two, so a third plain argument makes the call unusable instead of
    // being overlooked.
    ++counted;
  }
  call.usable = counted == 2 && plainName;
  return call;
}

// Sets the fields without signals, since nothing can be connected while the constructor runs.
void Backend::readCommandLine(const QStringList& arguments) {
  const SCommandLine call = ParseCommandLine(arguments);
  dotnet_ = call.dotnet;
  source_ = call.source;
  if (call.named) destination_ = QDir::cleanPath(documents() + "/" + call.name);
  valid_ = call.usable;
}

QString Backend::destinationUrl() const { return QUrl::fromLocalFile(destination_).toString(); }

void Backend::setDestinationUrl(const QString& url) {
  const QString path = QUrl(url, QUrl::TolerantMode).toLocalFile();
  if (path == destination_) return;
  destination_ = path;
  emit destinationChanged();
}

void Backend::setDestination(const QString& destination) {
  if (destination == destination_) return;
  destination_ = destination;
  emit destinationChanged();
}

void Backend::setCopyWrapper(bool copyWrapper) {
  if (copyWrapper == copyWrapper_) return;
  copyWrapper_ = copyWrapper;
  emit copyWrapperChanged();
}

bool Backend::destinationExists() const { return !destination_.isEmpty() && QFileInfo::exists(destination_); }

void Backend::setRunCMake(bool runCMake) {
  if (runCMake == runCMake_) return;
  runCMake_ = runCMake;
  emit runCMakeChanged();
}

void Backend::setOpenSolution(bool openSolution) {
  if (openSolution == openSolution_) return;
  openSolution_ = openSolution;
  emit openSolutionChanged();
}

bool Backend::isWindows() const {
#ifdef Q_OS_WIN
  return true;
#else
  return false;
#endif
}

bool Backend::wrapperAvailable() const { return !source_.isEmpty() && QFileInfo(kitFolder(source_) + "/dotnet").isDir(); }

// The leading :: selects the free function, which the member of the same name would otherwise
// hide.
bool Backend::destinationAllowed() const { return valid_ && ::destinationAllowed(destination_, source_); }

QString Backend::destinationRefusal() const {
  if (!valid_) return QStringLiteral("The command line names no example to copy.");
  return ::destinationRefusal(destination_, source_);
}

QString Backend::dialogFolderUrl() const {
  const QString folder = dialogFolder(destination_);
  return folder.isEmpty() ? QString() : QUrl::fromLocalFile(folder).toString();
}

void Backend::setCopyFile(const QString& file) {
  if (file == copyFile_) return;
  copyFile_ = file;
  emit copyFileChanged();
}

void Backend::setCopyProgress(double progress) {
  // Compared as values: a NaN never equals anything and is always stored.
  if (progress == copyProgress_) return;
  copyProgress_ = progress;
  emit copyProgressChanged();
}

void Backend::setCopying(bool copying) {
  if (copying == copying_) return;
  copying_ = copying;
  emit copyingChanged();
}

void Backend::setStatus(ESTATUS status, const QString& failure) {
  // The text is compared too, so a second failure with another message is still announced.
  if (status == status_ && failure == copyFailure_) return;
  status_ = status;
  copyFailure_ = failure;
  emit statusChanged();
}

void Backend::abort() {
  // Only raises the flag; worker_ and the copying state are reset in finishedCopyWorker once the
  // thread has ended.
  if (worker_ != nullptr) worker_->abortFlag().exchange(true);
}

void Backend::start() {
  if (worker_ != nullptr) return;
  if (!destinationAllowed()) return;
  setCopyFile(QString());
  setCopyProgress(0);
  setCopying(true);
  worker_ = new CopyWorker(this, source_, destination_, dotnet_, copyWrapper_);
  connect(worker_, &CopyWorker::progressChanged, this, &Backend::setCopyProgress);
  connect(worker_, &CopyWorker::fileChanged, this, &Backend::setCopyFile);
  // All connections are made before the thread starts, so no early signal is lost.
  connect(worker_, &QThread::finished, this, &Backend::finishedCopyWorker);
  worker_->start();
}

void Backend::finishedCopyWorker() {
  // The thread has finished: what it wrote is ours to read.
  const QString failure = worker_->failure();
  worker_->deleteLater();
  // Cleared before copyDone is emitted, so a slot on that signal can call start again.
  worker_ = nullptr;
  // A failure rules out any follow-up step. In dotnet mode the CMake choice is not consulted.
  if (!failure.isEmpty()) {
    setStatus(STATUS_COPY_FAILED, failure);
  } else if (dotnet_) {
    if (openSolution_) {
      const QUrl solution = QUrl::fromLocalFile(QDir::cleanPath(destination_ + "/dotnet.sln"));
      setStatus(QDesktopServices::openUrl(solution) ? STATUS_SOLUTION_OPENED : STATUS_SOLUTION_OPEN_FAILED);
    } else {
      setStatus(STATUS_COPY_DONE);
    }
  } else if (runCMake_) {
    // Tries the search path, then /usr/local/bin, and last the bare name, which leaves the lookup
    // to startDetached.
    QString program = QStandardPaths::findExecutable("cmake-gui");
    if (program.isEmpty()) program = QStandardPaths::findExecutable("cmake-gui", {"/usr/local/bin"});
    if (program.isEmpty()) program = "cmake-gui";
    const QStringList arguments{"-S", destination_, "-B", QDir::cleanPath(destination_ + "/build")};
    setStatus(QProcess::startDetached(program, arguments) ? STATUS_CMAKE_RUNNING : STATUS_CMAKE_RUN_FAILED);
  } else {
    setStatus(STATUS_COPY_DONE);
  }
  // Follows the status, so whoever reacts to copyingChanged already reads the final result.
  setCopying(false);
  emit copyDone();
}
