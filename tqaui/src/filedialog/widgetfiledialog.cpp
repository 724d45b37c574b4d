/*
 * Runs a file dialog for QML without blocking, over either a platform helper or a QFileDialog. The
 * setters store into the private state and the shared options; open() has create() make the dialog
 * if there is none and bring it up to date, then shows it. The answer returns through
 * acceptedDlg() or rejectedDlg() to finish(), which clears the visible flag, takes over the folder
 * and emits the result. The chosen names are not stored here: fileUrls() reads them from the
 * dialog at each call and completes them.
 */
#include "tqaui/widgetfiledialog.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSharedPointer>
#include <QStandardPaths>
#include <QWindow>
#include <qpa/qplatformdialoghelper.h>
#include <qpa/qplatformtheme.h>
#include <private/qguiapplication_p.h>

#include <type_traits>

// The state that outlives a single opening. create() fills at most one of the two dialog pointers,
// and the destructor deletes whichever exists. The three select flags become file and accept modes
// in create(), so the dialog itself learns of a change at the next open().
struct WidgetFileDialog::Private {
  Private() : options(QFileDialogOptions::create()) {}
  ~Private() {
    delete widgetDialog;
    delete platformDialog;
  }

  QFileDialog* widgetDialog = nullptr;
  QPlatformFileDialogHelper* platformDialog = nullptr;
  // Not owned; a window closed before the dialog is no dangling parent.
  QPointer<QWindow> parentWindow;
  QString defaultName;
  // The platform helper is given this same object in create(), so title, filters and folder have
  // one home for both kinds of dialog.
  QSharedPointer<QFileDialogOptions> options;
  bool selectMultiple = false;
  bool selectFolder = false;
  bool selectExisting = false;
  bool visible = false;
  bool sidebarVisible = false;
  Qt::WindowModality modality = Qt::WindowModal;
};

namespace {

// Stores a changed value of the private state and emits its signal.
template <class T, class Signal>
void Assign(T& field, const T& value, WidgetFileDialog* dialog, Signal signal) {
  if (field == value) return;
  field = value;
  emit(dialog->*signal)();
}

// A value kept in the shared options, applied to the widget dialog when it exists.
template <class T>
void SetOption(WidgetFileDialog* dialog, QFileDialogOptions& options, T (QFileDialogOptions::*get)() const,
               void (QFileDialogOptions::*set)(const T&), QFileDialog* widget,
               std::type_identity_t<void (QFileDialog::*)(const T&)> apply, void (WidgetFileDialog::*signal)(),
               const T& value) {
  // The options change first, then the widget dialog, and the signal goes out last, so its
  // handlers find the new value in both. An equal value does none of this, which also ends binding
  // loops.
  if (value == (options.*get)()) return;
  (options.*set)(value);
  if (widget) (widget->*apply)(value);
  emit(dialog->*signal)();
}

// The extension a pattern such as "*.png" names (".png"), empty for any other pattern.
QString Extension(const QString& pattern) {
  // A compound extension is kept whole, so "*.tar.gz" gives ".tar.gz"; a bare "*." is too short
  // and gives nothing.
  return pattern.size() > 2 && pattern.startsWith(QLatin1String("*.")) ? pattern.mid(1) : QString();
}

}  // namespace

WidgetFileDialog::WidgetFileDialog(QObject* parent) : QObject(parent), d_(std::make_unique<Private>()) {}

WidgetFileDialog::~WidgetFileDialog() = default;

QString WidgetFileDialog::title() const { return d_->options->windowTitle(); }

void WidgetFileDialog::setTitle(const QString& title) {
  SetOption(this, *d_->options, &QFileDialogOptions::windowTitle, &QFileDialogOptions::setWindowTitle, d_->widgetDialog,
            &QFileDialog::setWindowTitle, &WidgetFileDialog::titleChanged, title);
}

QStringList WidgetFileDialog::nameFilters() const { return d_->options->nameFilters(); }

void WidgetFileDialog::setNameFilters(const QStringList& filters) {
  SetOption(this, *d_->options, &QFileDialogOptions::nameFilters, &QFileDialogOptions::setNameFilters, d_->widgetDialog,
            &QFileDialog::setNameFilters, &WidgetFileDialog::nameFiltersChanged, filters);
}

QString WidgetFileDialog::selectedNameFilter() const {
  if (d_->widgetDialog) return d_->widgetDialog->selectedNameFilter();
  if (d_->platformDialog) return d_->platformDialog->selectedNameFilter();
  return d_->options->initiallySelectedNameFilter();
}

void WidgetFileDialog::setSelectedNameFilter(const QString& filter) {
  if (filter == d_->options->initiallySelectedNameFilter()) return;
  d_->options->setInitiallySelectedNameFilter(filter);
  if (d_->widgetDialog) d_->widgetDialog->selectNameFilter(filter);
  if (d_->platformDialog) d_->platformDialog->selectNameFilter(filter);
  emit selectedNameFilterChanged();
}

int WidgetFileDialog::selectedNameFilterIndex() const {
  return static_cast<int>(nameFilters().indexOf(selectedNameFilter()));
}

void WidgetFileDialog::setSelectedNameFilterIndex(int index) {
  const QStringList filters = nameFilters();
  if (index >= 0 && index < filters.size()) setSelectedNameFilter(filters.at(index));
}

bool WidgetFileDialog::selectExisting() const { return d_->selectExisting; }

void WidgetFileDialog::setSelectExisting(bool on) {
  Assign(d_->selectExisting, on, this, &WidgetFileDialog::selectExistingChanged);
}

bool WidgetFileDialog::selectFolder() const { return d_->selectFolder; }

void WidgetFileDialog::setSelectFolder(bool on) { Assign(d_->selectFolder, on, this, &WidgetFileDialog::selectFolderChanged); }

bool WidgetFileDialog::selectMultiple() const { return d_->selectMultiple; }

void WidgetFileDialog::setSelectMultiple(bool on) {
  Assign(d_->selectMultiple, on, this, &WidgetFileDialog::selectMultipleChanged);
}

QString WidgetFileDialog::defaultSuffix() const { return d_->options->defaultSuffix(); }

// Kept in the options alone: the widget dialog would append it itself before the filter's
// extension is considered (photo.txt.png), so fileUrls() alone completes names.
void WidgetFileDialog::setDefaultSuffix(const QString& suffix) {
  if (suffix == d_->options->defaultSuffix()) return;
  d_->options->setDefaultSuffix(suffix);
  emit defaultSuffixChanged();
}

QUrl WidgetFileDialog::fileUrl() const {
  // Built on fileUrls(), so a saved name comes back with its extension already added.
  const QList<QUrl> urls = fileUrls();
  return urls.size() == 1 ? urls.first() : QUrl();
}

QList<QUrl> WidgetFileDialog::fileUrls() const {
  // Only the starting value: an extension from the selected filter takes its place below.
  QString suffix = d_->options->defaultSuffix();
  QList<QUrl> urls;
  QString filter;
  if (d_->platformDialog) {
    urls = d_->platformDialog->selectedFiles();
    filter = d_->platformDialog->selectedNameFilter();
  } else if (d_->widgetDialog) {
    urls = d_->widgetDialog->selectedUrls();
    filter = d_->widgetDialog->selectedNameFilter();
  } else {
    return {};
  }
  if (urls.isEmpty() || d_->selectExisting || d_->selectFolder || d_->selectMultiple) return urls;

  // A save dialog: the first extension of the selected filter, unless the name already
  // ends with one of its extensions.
  const qsizetype open = filter.lastIndexOf(QLatin1Char('('));
  const qsizetype close = filter.lastIndexOf(QLatin1Char(')'));
  if (open >= 0 && close >= 0 && open < close) {
    // The last parentheses hold the patterns, so a description may have its own: "Images (raw)
    // (*.png *.jpg)" yields "*.png" and "*.jpg". With a filter such as "All files (*)" no pattern
    // names an extension and the default suffix stays.
    const QStringList patterns = filter.mid(open + 1, close - open - 1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QString firstPath = urls.first().toLocalFile();
    bool replaced = false;
    for (const QString& pattern : patterns) {
      const QString extension = Extension(pattern);
      if (extension.isEmpty()) continue;
      // The first extension becomes the suffix, but the loop goes on, because the name may end
      // with a later one. With "*.png *.jpg", photo becomes photo.png, while photo.jpg matches the
      // second pattern, clears the suffix and stays as it is.
      if (!replaced) {
        suffix = extension;
        replaced = true;
      }
      if (firstPath.endsWith(extension)) {
        suffix.clear();
        break;
      }
    }
  }
  if (suffix.isEmpty()) return urls;
  // The suffix may be given as "txt" or ".txt". With the dot in place, a name such as mytxt does
  // not pass for complete and becomes mytxt.txt.
  if (!suffix.startsWith(QLatin1Char('.'))) suffix.prepend(QLatin1Char('.'));
  for (QUrl& url : urls) {
    // Only names of local files can be completed; another scheme keeps its URL.
    if (!url.isLocalFile()) continue;
    const QString path = url.toLocalFile();
    if (!path.endsWith(suffix)) url = QUrl::fromLocalFile(path + suffix);
  }
  return urls;
}

QUrl WidgetFileDialog::folder() const { return d_->options->initialDirectory(); }

void WidgetFileDialog::setFolder(const QUrl& folder) {
  SetOption(this, *d_->options, &QFileDialogOptions::initialDirectory, &QFileDialogOptions::setInitialDirectory,
            d_->widgetDialog, &QFileDialog::setDirectoryUrl, &WidgetFileDialog::folderChanged, folder);
}

QString WidgetFileDialog::defaultName() const { return d_->defaultName; }

void WidgetFileDialog::setDefaultName(const QString& name) {
  Assign(d_->defaultName, name, this, &WidgetFileDialog::defaultNameChanged);
}

QVariantMap WidgetFileDialog::shortcuts() const {
  static const struct {
    const char* key;
    QStandardPaths::StandardLocation location;
  } kLocations[] = {
      {"desktop", QStandardPaths::DesktopLocation}, {"documents", QStandardPaths::DocumentsLocation},
      {"home", QStandardPaths::HomeLocation},       {"music", QStandardPaths::MusicLocation},
      {"movies", QStandardPaths::MoviesLocation},   {"pictures", QStandardPaths::PicturesLocation},
  };
  QVariantMap map;
  for (const auto& entry : kLocations) {
    // Looked up anew at each call; a location the system cannot name gives an empty path and so an
    // empty URL.
    map.insert(QLatin1String(entry.key), QUrl::fromLocalFile(QStandardPaths::writableLocation(entry.location)));
  }
  return map;
}

bool WidgetFileDialog::visible() const { return d_->visible; }

void WidgetFileDialog::setVisible(bool visible) {
  // The flag is not written here: open() sets it and finish() clears it, so it follows the dialog
  // and not the request.
  if (d_->visible && !visible) {
    close();
  } else if (!d_->visible && visible) {
    open();
  }
}

bool WidgetFileDialog::sidebarVisible() const { return d_->sidebarVisible; }

void WidgetFileDialog::setSidebarVisible(bool visible) {
  Assign(d_->sidebarVisible, visible, this, &WidgetFileDialog::sidebarVisibleChagned);
}

Qt::WindowModality WidgetFileDialog::modality() const { return d_->modality; }

void WidgetFileDialog::setModality(Qt::WindowModality modality) {
  if (modality == d_->modality) return;
  d_->modality = modality;
  // The platform dialog has no such call here; it gets the modality as an argument of show() at
  // the next open().
  if (d_->widgetDialog) d_->widgetDialog->setWindowModality(modality);
  emit modalityChanged();
}

bool WidgetFileDialog::dontUseNativeDialog() const {
  return d_->options->testOption(QFileDialogOptions::DontUseNativeDialog);
}

void WidgetFileDialog::setDontUseNativeDialog(bool on) {
  if (on == dontUseNativeDialog()) return;
  d_->options->setOption(QFileDialogOptions::DontUseNativeDialog, on);
  emit dontUseNativeDialogChanged();
}

bool WidgetFileDialog::create() {
  Private& d = *d_;
  bool created = false;
  // The kind of dialog is settled once in this block. The code after it runs at each open() and
  // brings modes, title and preselected file up to date.
  if (!d.widgetDialog && !d.platformDialog) {
    // A parent that is no Quick item, or an item in no window, leaves this null, and the dialog
    // then has no transient parent.
    if (auto* item = qobject_cast<QQuickItem*>(parent())) d.parentWindow = item->window();
    QPlatformTheme* theme = QGuiApplicationPrivate::platformTheme();
    if (!d.options->testOption(QFileDialogOptions::DontUseNativeDialog) && theme &&
        theme->usePlatformNativeDialog(QPlatformTheme::FileDialog)) {
      // A theme may offer native dialogs and still make none; the widget dialog then.
      d.platformDialog = static_cast<QPlatformFileDialogHelper*>(theme->createPlatformDialogHelper(QPlatformTheme::FileDialog));
      if (d.platformDialog) {
        d.platformDialog->setOptions(d.options);
        connect(d.platformDialog, &QPlatformDialogHelper::accept, this, &WidgetFileDialog::acceptedDlg);
        connect(d.platformDialog, &QPlatformDialogHelper::reject, this, &WidgetFileDialog::rejectedDlg);
      }
    }
    if (!d.platformDialog) {
      // Widgets need a widget application; under any other one there is no dialog.
      if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return false;
      d.widgetDialog = new QFileDialog(nullptr, QString(), QString(), QString());
      // The platform's dialog is already ruled out at this point, so QFileDialog must not bring
      // one up by itself.
      d.widgetDialog->setOption(QFileDialog::DontUseNativeDialog);
      connect(d.widgetDialog, &QDialog::accepted, this, &WidgetFileDialog::acceptedDlg);
      connect(d.widgetDialog, &QDialog::rejected, this, &WidgetFileDialog::rejectedDlg);
      created = true;
    }
  }

  // A folder choice overrides the other two flags. Without it, selectExisting decides between
  // opening and saving, and selectMultiple affects the mode only together with selectExisting.
  if (d.selectFolder) {
    d.options->setOption(QFileDialogOptions::ShowDirsOnly, true);
    d.options->setFileMode(QFileDialogOptions::Directory);
    d.options->setAcceptMode(QFileDialogOptions::AcceptOpen);
  } else {
    d.options->setOption(QFileDialogOptions::ShowDirsOnly, false);
    d.options->setFileMode(d.selectExisting ? (d.selectMultiple ? QFileDialogOptions::ExistingFiles : QFileDialogOptions::ExistingFile)
                                            : QFileDialogOptions::AnyFile);
    d.options->setAcceptMode(d.selectExisting ? QFileDialogOptions::AcceptOpen : QFileDialogOptions::AcceptSave);
  }

  if (title().isEmpty()) {
    const char* text = d.selectFolder ? "Select Folder" : d.selectExisting ? "Open File" : "Save File";
    // Stored like a title set from outside, so titleChanged() goes out and an existing widget
    // dialog gets the text too.
    setTitle(QCoreApplication::translate("WidgetFileDialog", text));
  }

  if (!d.defaultName.isEmpty()) {
    const QUrl folderUrl = folder();
    // Without a start folder the name is placed in the current directory, so report.txt under /tmp
    // becomes the URL of /tmp/report.txt.
    const QUrl file = folderUrl.isEmpty() ? QUrl::fromLocalFile(QDir::currentPath() + QLatin1Char('/') + d.defaultName)
                                          : QUrl(folderUrl.toString() + QLatin1Char('/') + d.defaultName, QUrl::TolerantMode);
    d.options->setInitiallySelectedFiles({file});
  }

  if (QFileDialog* w = d.widgetDialog) {
    w->setOption(QFileDialog::ShowDirsOnly, d.options->testOption(QFileDialogOptions::ShowDirsOnly));
    // The casts rely on QFileDialogOptions and QFileDialog giving their modes the same numeric
    // values.
    w->setFileMode(static_cast<QFileDialog::FileMode>(d.options->fileMode()));
    w->setAcceptMode(static_cast<QFileDialog::AcceptMode>(d.options->acceptMode()));
    if (!folder().isEmpty()) w->setDirectoryUrl(folder());
    const QList<QUrl> files = d.options->initiallySelectedFiles();
    // Only the bare name is passed, decoded so that %20 is a space again. The directory is set
    // before it, because a relative name is resolved there.
    if (!files.isEmpty()) w->selectFile(files.first().fileName(QUrl::FullyDecoded));
    // Needed once for a new widget dialog; later changes of title, filters and modality reach it
    // through their setters.
    if (created) {
      if (!title().isEmpty()) w->setWindowTitle(title());
      if (!nameFilters().isEmpty()) w->setNameFilters(nameFilters());
      const QString filter = d.options->initiallySelectedNameFilter();
      if (!filter.isEmpty()) w->selectNameFilter(filter);
      // The flags before the native window: changing them afterwards would make it anew
      // and lose the transient parent.
      w->setWindowFlags(Qt::Dialog);
      // windowHandle() is null until the native window exists, and the transient parent can be set
      // only on that handle.
      w->createWinId();
      if (QWindow* handle = w->windowHandle()) handle->setTransientParent(d.parentWindow);
      w->setWindowModality(d.modality);
    }
  }
  return true;
}

void WidgetFileDialog::open() {
  // Nothing is shown and visible stays false, but the caller still gets an answer and does not
  // wait for one that cannot come.
  if (!create()) {
    emit visibleChanged();
    emit rejected();
    return;
  }
  bool shown = true;
  if (d_->platformDialog) {
    d_->platformDialog->setFilter();
    // The parent is read at each opening and may be null by now if its window is gone.
    shown = d_->platformDialog->show(Qt::Dialog, d_->modality, d_->parentWindow);
  } else {
    d_->widgetDialog->show();
  }
  // Set before a failed show is handled, so that finish() takes it down again and listeners see an
  // opening followed by a rejection.
  d_->visible = true;
  emit visibleChanged();
  // A platform dialog that cannot show would never answer.
  if (!shown) rejectedDlg();
}

void WidgetFileDialog::close() {
  if (d_->widgetDialog) {
    // QDialog treats closing a shown dialog as a reject, so finish(false) runs inside this call,
    // and rejected() is emitted before the visibleChanged() below.
    d_->widgetDialog->close();
  } else if (d_->platformDialog) {
    d_->platformDialog->hide();
  }
  emit visibleChanged();
}

void WidgetFileDialog::finish(bool accept) {
  // Cleared before the first signal, so every handler called from here already reads visible as
  // false.
  d_->visible = false;
  if (d_->platformDialog) d_->platformDialog->hide();
  if (accept) {
    const QUrl file = fileUrl();
    if (!file.isEmpty()) setFolder(file.adjusted(QUrl::RemoveFilename));
  }
  emit visibleChanged();
  if (accept) {
    emit accepted();
  } else {
    emit rejected();
  }
}

void WidgetFileDialog::acceptedDlg() { finish(true); }

void WidgetFileDialog::rejectedDlg() { finish(false); }
