#pragma once
// The thread that does one copy of an example: it lists what to copy (the example's
// files, and for a .NET example the kit's binaries and, on request, the wrapper's
// sources), empties the destination, copies item by item with progress, and adapts the
// copied project files, also after an abort. What it could not copy or write it keeps as
// its failure for the back end.

#include <QList>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>

struct CopyItem {
  QString source;       // absolute path of the file or folder to copy
  QString destination;  // absolute path it is copied to
  QString display;      // text sent with fileChanged
};

class CopyWorker : public QThread {
  Q_OBJECT

 public:
  CopyWorker(QObject* parent, QString source, QString destination, bool dotnet, bool copyWrapper);

  // Set from the GUI thread; read before each item.
  std::atomic<bool>& abortFlag() { return abort_; }
  // Why the copy is incomplete: the first item that could not be copied or the project
  // file that could not be adapted; empty when every step succeeded. Read once the
  // thread has finished.
  QString failure() const { return failure_; }

 signals:
  void fileChanged(QString file);
  void progressChanged(double value);

 protected:
  void run() override;

 private:
  QString source_;
  QString destination_;
  std::atomic<bool> abort_{false};
  QString failure_;
  bool dotnet_;
  bool copyWrapper_;
};

// Appends prefix + "/" + the path below folder of every entry under it, a folder before
// what it holds. The include and exclude lists (exact names) act on the first level
// only. Symbolic links are neither followed nor listed: a link cycle would never end,
// and a link could lead outside the example.
void collectEntries(QStringList& list, const QString& prefix, const QString& folder, const QStringList& include,
                    const QStringList& exclude);

// The kit's release binaries, into the copy's bin/Debug and bin/Release.
void addDotnetBinaries(QList<CopyItem>& items, const QString& source, const QString& destination);
