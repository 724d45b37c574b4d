#pragma once
// A file dialog for QML: open files, save a file or choose a folder, shown without
// blocking. Behind it stands the platform's own dialog when the platform theme offers
// one, else Qt's widget dialog; the kind is chosen at the first open() and kept. A save
// dialog completes the chosen name with the selected filter's extension or the default
// suffix.

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <memory>

#include "tqaui/export.h"

class TQAUI_API WidgetFileDialog : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
  Q_PROPERTY(QStringList nameFilters READ nameFilters WRITE setNameFilters NOTIFY nameFiltersChanged)
  Q_PROPERTY(QString selectedNameFilter READ selectedNameFilter WRITE setSelectedNameFilter NOTIFY selectedNameFilterChanged)
  Q_PROPERTY(int selectedNameFilterIndex READ selectedNameFilterIndex WRITE setSelectedNameFilterIndex NOTIFY selectedNameFilterChanged)
  Q_PROPERTY(bool selectExisting READ selectExisting WRITE setSelectExisting NOTIFY selectExistingChanged)
  Q_PROPERTY(bool selectFolder READ selectFolder WRITE setSelectFolder NOTIFY selectFolderChanged)
  Q_PROPERTY(bool selectMultiple READ selectMultiple WRITE setSelectMultiple NOTIFY selectMultipleChanged)
  Q_PROPERTY(QString defaultSuffix READ defaultSuffix WRITE setDefaultSuffix NOTIFY defaultSuffixChanged)
  Q_PROPERTY(QUrl fileUrl READ fileUrl)
  Q_PROPERTY(QList<QUrl> fileUrls READ fileUrls)
  Q_PROPERTY(QUrl folder READ folder WRITE setFolder NOTIFY folderChanged)
  Q_PROPERTY(QString defaultName READ defaultName WRITE setDefaultName NOTIFY defaultNameChanged)
  Q_PROPERTY(QVariantMap shortcuts READ shortcuts CONSTANT)
  Q_PROPERTY(bool visible READ visible WRITE setVisible NOTIFY visibleChanged)
  Q_PROPERTY(bool sidebarVisible READ sidebarVisible WRITE setSidebarVisible NOTIFY sidebarVisibleChagned)
  Q_PROPERTY(Qt::WindowModality modality READ modality WRITE setModality NOTIFY modalityChanged)
  Q_PROPERTY(bool dontUseNativeDialog READ dontUseNativeDialog WRITE setDontUseNativeDialog NOTIFY dontUseNativeDialogChanged)

 public:
  explicit WidgetFileDialog(QObject* parent = nullptr);
  ~WidgetFileDialog() override;
  WidgetFileDialog(const WidgetFileDialog&) = delete;
  WidgetFileDialog& operator=(const WidgetFileDialog&) = delete;

  QString title() const;
  void setTitle(const QString& title);
  QStringList nameFilters() const;
  void setNameFilters(const QStringList& filters);
  // The dialog's own choice once one exists, else the one to select at the start.
  QString selectedNameFilter() const;
  void setSelectedNameFilter(const QString& filter);
  // -1 when the selected filter is none of nameFilters; an index outside them is ignored.
  int selectedNameFilterIndex() const;
  void setSelectedNameFilterIndex(int index);
  bool selectExisting() const;
  void setSelectExisting(bool on);
  bool selectFolder() const;
  void setSelectFolder(bool on);
  // Without selectExisting it has no effect: a save dialog picks one file.
  bool selectMultiple() const;
  void setSelectMultiple(bool on);
  QString defaultSuffix() const;
  void setDefaultSuffix(const QString& suffix);
  // The one chosen file, empty unless exactly one.
  QUrl fileUrl() const;
  // The chosen files; a save dialog's name gets the selected filter's extension (or the
  // default suffix) unless it already ends with one of the filter's extensions.
  QList<QUrl> fileUrls() const;
  // The start folder; after an accept, the folder of the chosen file.
  QUrl folder() const;
  void setFolder(const QUrl& folder);
  QString defaultName() const;
  void setDefaultName(const QString& name);
  // "desktop", "documents", "home", "music", "movies" and "pictures" as local-file URLs.
  QVariantMap shortcuts() const;
  // True from open() until the dialog is accepted or rejected.
  bool visible() const;
  void setVisible(bool visible);
  // Stored and reported; neither dialog shows or hides a sidebar by it.
  bool sidebarVisible() const;
  void setSidebarVisible(bool visible);
  Qt::WindowModality modality() const;
  void setModality(Qt::WindowModality modality);
  // Matters only until the first open().
  bool dontUseNativeDialog() const;
  void setDontUseNativeDialog(bool on);

  // Shows the dialog without blocking. A host without a widget application and without a
  // platform dialog gets rejected() at once.
  Q_INVOKABLE void open();
  // Closes or hides the dialog; visible stays until it reports accept or reject.
  Q_INVOKABLE void close();

 signals:
  void accepted();
  void rejected();
  void titleChanged();
  void nameFiltersChanged();
  void selectedNameFilterChanged();
  void selectExistingChanged();
  void selectFolderChanged();
  void selectMultipleChanged();
  void defaultSuffixChanged();
  void folderChanged();
  void defaultNameChanged();
  void visibleChanged();
  void sidebarVisibleChagned();
  void modalityChanged();
  void dontUseNativeDialogChanged();

 private slots:
  void acceptedDlg();
  void rejectedDlg();

 private:
  struct Private;
  bool create();
  void finish(bool accept);

  std::unique_ptr<Private> d_;
};
