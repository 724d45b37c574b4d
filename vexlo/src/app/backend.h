#pragma once
// The one object behind the main window: it reads the command line, holds the copy
// settings the window binds to, runs one copy worker at a time, mirrors its progress, and
// when the copy's thread has finished opens the solution or starts the CMake GUI, or
// says why the copy is incomplete.

#include <QObject>
#include <QString>
#include <QStringList>

class CopyWorker;

class Backend : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString destinationUrl READ destinationUrl WRITE setDestinationUrl NOTIFY destinationChanged)
  Q_PROPERTY(QString destination READ destination WRITE setDestination NOTIFY destinationChanged)
  Q_PROPERTY(bool copyWrapper READ copyWrapper WRITE setCopyWrapper NOTIFY copyWrapperChanged)
  Q_PROPERTY(bool destinationExists READ destinationExists NOTIFY destinationChanged)
  Q_PROPERTY(double copyProgress READ copyProgress NOTIFY copyProgressChanged)
  Q_PROPERTY(QString copyFile READ copyFile NOTIFY copyFileChanged)
  Q_PROPERTY(bool copying READ copying NOTIFY copyingChanged)
  Q_PROPERTY(bool valid READ valid CONSTANT)
  Q_PROPERTY(bool dotnet READ dotnet CONSTANT)
  Q_PROPERTY(bool runCMake READ runCMake WRITE setRunCMake NOTIFY runCMakeChanged)
  Q_PROPERTY(bool openSolution READ openSolution WRITE setOpenSolution NOTIFY openSolutionChanged)
  Q_PROPERTY(ESTATUS status READ status NOTIFY statusChanged)
  Q_PROPERTY(bool isWindows READ isWindows CONSTANT)
  // Whether the copy may empty and fill the destination (copy/destination.h); the window
  // offers "Copy" only then.
  Q_PROPERTY(bool destinationAllowed READ destinationAllowed NOTIFY destinationChanged)
  // Why "Copy" is not offered, for the window; empty where it is.
  Q_PROPERTY(QString destinationRefusal READ destinationRefusal NOTIFY destinationChanged)
  // Where the folder dialog opens: the destination, or the folder it would be made in.
  Q_PROPERTY(QString dialogFolderUrl READ dialogFolderUrl NOTIFY destinationChanged)
  // Why the last copy is incomplete (status STATUS_COPY_FAILED), for the window; empty
  // otherwise. It changes only together with the status.
  Q_PROPERTY(QString copyFailure READ copyFailure NOTIFY statusChanged)
  // Whether the example's kit holds the .NET wrapper's sources (<kit>/dotnet) to copy: the
  // window offers the wrapper only then (a Linux kit ships none).
  Q_PROPERTY(bool wrapperAvailable READ wrapperAvailable CONSTANT)

 public:
  enum ESTATUS : int {
    STATUS_NOT_STARTED = 0,
    STATUS_COPY_DONE = 1,
    STATUS_CMAKE_RUNNING = 2,
    STATUS_CMAKE_RUN_FAILED = 3,
    STATUS_SOLUTION_OPENED = 4,
    STATUS_SOLUTION_OPEN_FAILED = 5,
    // A file could not be copied or a project file not adapted: nothing is started on
    // the incomplete copy.
    STATUS_COPY_FAILED = 6,
  };
  Q_ENUM(ESTATUS)

  // What a command line asks for: the example folder, the folder name below Documents
  // and --dotnet. Usable where it names exactly those two, the name one plain name.
  struct SCommandLine {
    QString source;  // cleaned; empty where none is named
    QString name;    // as given
    bool named = false;  // a second argument was given
    bool dotnet = false;
    bool usable = false;
  };
  static SCommandLine ParseCommandLine(const QStringList& arguments);

  // Reads the application's arguments.
  explicit Backend(QObject* parent = nullptr);
  // The same from a given argument list without the program's name.
  Backend(const QStringList& arguments, QObject* parent);
  ~Backend() override;

  QString destinationUrl() const;
  void setDestinationUrl(const QString& url);
  QString destination() const { return destination_; }
  void setDestination(const QString& destination);
  bool copyWrapper() const { return copyWrapper_; }
  void setCopyWrapper(bool copyWrapper);
  bool destinationExists() const;
  double copyProgress() const { return copyProgress_; }
  QString copyFile() const { return copyFile_; }
  bool copying() const { return copying_; }
  bool valid() const { return valid_; }
  bool dotnet() const { return dotnet_; }
  bool runCMake() const { return runCMake_; }
  void setRunCMake(bool runCMake);
  bool openSolution() const { return openSolution_; }
  void setOpenSolution(bool openSolution);
  ESTATUS status() const { return status_; }
  QString copyFailure() const { return copyFailure_; }
  bool isWindows() const;
  bool wrapperAvailable() const;
  bool destinationAllowed() const;
  QString destinationRefusal() const;
  QString dialogFolderUrl() const;
  QString source() const { return source_; }

  Q_INVOKABLE void abort();
  Q_INVOKABLE void start();

 signals:
  void destinationChanged();
  void copyWrapperChanged();
  void copyProgressChanged();
  void copyFileChanged();
  void copyingChanged();
  void copyDone();
  void runCMakeChanged();
  void openSolutionChanged();
  void statusChanged();

 private slots:
  void finishedCopyWorker();

 private:
  void readCommandLine(const QStringList& arguments);
  void setCopyFile(const QString& file);
  void setCopyProgress(double progress);
  void setCopying(bool copying);
  void setStatus(ESTATUS status, const QString& failure = QString());

  QString copyFile_;
  QString source_;
  QString destination_;
  double copyProgress_ = 0;
  bool copying_ = false;
  bool copyWrapper_ = false;
  bool dotnet_ = false;
  bool valid_ = false;
  bool runCMake_ = true;
  bool openSolution_ = true;
  CopyWorker* worker_ = nullptr;
  ESTATUS status_ = STATUS_NOT_STARTED;
  QString copyFailure_;
};
