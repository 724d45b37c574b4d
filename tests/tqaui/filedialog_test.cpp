// The file dialog over Qt's widget dialog on the offscreen platform, driven through the
// widget itself and by key clicks; and, on a virtual display with the GTK platform
// theme, over the platform's own dialog (the test filedialog_native).

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <string>
#include <vector>

#include "qt_checks.h"
#include "support.h"
#include "tqaui/widgetfiledialog.h"

namespace {

// The widget dialog behind an opened WidgetFileDialog: the one visible QFileDialog.
QFileDialog* ShownWidget() {
  // Hidden dialogs are passed over, since a closed WidgetFileDialog may keep its widget. The
  // result is null when none is shown, which callers check first; a second visible one is reported
  // as a failure.
  QFileDialog* found = nullptr;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible()) {
      EXPECT_EQ(found, nullptr) << "two file dialogs shown";
      found = dialog;
    }
  }
  return found;
}

// Accepts as the dialog's OK button does (QFileDialog's own check of the name included).
void Accept(QFileDialog* widget) { static_cast<QDialog*>(widget)->accept(); }

// A folder in the scratch folder, its URL, and empty files made in it on request.
struct Folder {
  QUrl url() const { return QUrl::fromLocalFile(dir.path()); }
  // The assertion returns from this function alone; the calling test goes on with the failure
  // recorded.
  void touch(const QString& name) const {
    QFile file(dir.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  // The directory and its files are deleted with the Folder, so it has to outlive the dialog's use
  // of it.
  QTemporaryDir dir;
};

// Opens the dialog, gives the widget dialog one name and accepts; the chosen file's name
// (empty when nothing was accepted).
QString ChooseThrough(WidgetFileDialog& dialog, const QString& name) {
  // The spy must exist before the dialog opens. open() returns while the dialog is still up, which
  // lets the code below drive the widget from the same thread.
  QSignalSpy accepted(&dialog, &WidgetFileDialog::accepted);
  dialog.open();
  QFileDialog* widget = ShownWidget();
  if (!widget) {
    // ASSERT macros cannot be used in a function that returns a value, so the failure is added by
    // hand and an empty name returned.
    ADD_FAILURE() << "no widget dialog shown";
    return {};
  }
  widget->selectFile(name);
  Accept(widget);
  // The signal has to arrive while accept() runs, because no event loop turns between the two
  // lines.
  EXPECT_EQ(accepted.count(), 1);
  EXPECT_FALSE(dialog.visible());
  return dialog.fileUrl().fileName();
}

TEST(WidgetFileDialog, SaveSuffix) {
  const QString images = "Images (*.png *.jpg)";
  const QString all = "All files (*)";
  struct Case {
    // Read each row as the inputs followed by the expected name. A save with "Images (*.png
    // *.jpg)" adds the filter's first extension unless the name already ends in one of them:
    // "photo" becomes "photo.png", "photo.jpg" stays, and "photo.JPG" becomes "photo.JPG.png". The
    // default suffix is used just where the filter names no extension.
    const char* name;
    QString filter;
    QString suffix;
    bool selectExisting, selectMultiple;
    QString typed, chosen;
  };
  const std::vector<Case> cases = {
      {"first extension of the filter", images, "", false, false, "photo", "photo.png"},
      {"another extension of the filter kept", images, "", false, false, "photo.jpg", "photo.jpg"},
      {"extensions compared case-sensitively", images, "", false, false, "photo.JPG", "photo.JPG.png"},
      {"filter before the default suffix", images, "txt", false, false, "photo", "photo.png"},
      {"no extension in the filter: the suffix", all, "csv", false, false, "data", "data.csv"},
      {"the suffix with its dot", all, ".csv", false, false, "data", "data.csv"},
      {"an open dialog unchanged", images, "csv", true, false, "photo", "photo"},
      {"several files to open unchanged", images, "csv", true, true, "photo", "photo"},
      {"selectMultiple alone: a save dialog without suffix", images, "", false, true, "photo", "photo"},
  };
  for (const Case& c : cases) {
    Folder folder;
    // An open dialog accepts existing files only, so the file must be there before the name is
    // accepted.
    if (c.selectExisting) folder.touch("photo");  // a save over it would ask first
    WidgetFileDialog dialog;
    dialog.setFolder(folder.url());
    // The case's filter is put second and then selected, so a suffix taken from the first filter
    // in the list instead of the selected one would fail the image cases.
    dialog.setNameFilters({all, c.filter});
    dialog.setSelectedNameFilter(c.filter);
    dialog.setDefaultSuffix(c.suffix);
    dialog.setSelectExisting(c.selectExisting);
    dialog.setSelectMultiple(c.selectMultiple);
    EXPECT_EQ(ChooseThrough(dialog, c.typed), c.chosen) << c.name;
    EXPECT_EQ(dialog.fileUrls().size(), 1) << c.name;
  }
}

TEST(WidgetFileDialog, FileAndAcceptModes) {
  struct Case {
    const char* name;
    // The flags are not independent. selectFolder outranks the other two, and selectMultiple has
    // an effect on the mode only together with selectExisting; alone it still gives a save dialog
    // for one file.
    bool selectExisting, selectMultiple, selectFolder;
    QFileDialog::FileMode fileMode;
    QFileDialog::AcceptMode acceptMode;
    QString title;
  };
  const Case cases[] = {
      {"save", false, false, false, QFileDialog::AnyFile, QFileDialog::AcceptSave, "Save File"},
      {"save, multiple ignored", false, true, false, QFileDialog::AnyFile, QFileDialog::AcceptSave, "Save File"},
      {"open one", true, false, false, QFileDialog::ExistingFile, QFileDialog::AcceptOpen, "Open File"},
      {"open several", true, true, false, QFileDialog::ExistingFiles, QFileDialog::AcceptOpen, "Open File"},
      {"folder", true, true, true, QFileDialog::Directory, QFileDialog::AcceptOpen, "Select Folder"},
  };
  for (const Case& c : cases) {
    WidgetFileDialog dialog;
    dialog.setSelectExisting(c.selectExisting);
    dialog.setSelectMultiple(c.selectMultiple);
    dialog.setSelectFolder(c.selectFolder);
    // These spies are made after the setters and before open(), so they count what opening itself
    // reports: the default title being filled in and the dialog becoming visible.
    QSignalSpy title(&dialog, &WidgetFileDialog::titleChanged);
    QSignalSpy visible(&dialog, &WidgetFileDialog::visibleChanged);
    dialog.open();
    EXPECT_TRUE(dialog.visible()) << c.name;
    EXPECT_EQ(visible.count(), 1) << c.name;
    QFileDialog* widget = ShownWidget();
    ASSERT_NE(widget, nullptr) << c.name;
    EXPECT_EQ(widget->fileMode(), c.fileMode) << c.name;
    EXPECT_EQ(widget->acceptMode(), c.acceptMode) << c.name;
    EXPECT_EQ(widget->testOption(QFileDialog::ShowDirsOnly), c.selectFolder) << c.name;
    // The test did not ask for this option; without a dialog from the platform, the widget one is
    // used and marked as such.
    EXPECT_TRUE(widget->testOption(QFileDialog::DontUseNativeDialog)) << c.name;
    EXPECT_EQ(dialog.title(), c.title) << c.name;
    EXPECT_EQ(widget->windowTitle(), c.title) << c.name;
    EXPECT_EQ(title.count(), 1) << c.name;
    // close() leaves visible to the reject that the widget's closing reports.
    QSignalSpy rejected(&dialog, &WidgetFileDialog::rejected);
    dialog.close();
    EXPECT_EQ(rejected.count(), 1) << c.name;
    EXPECT_FALSE(dialog.visible()) << c.name;
    // The widget is still read after closing, so close() has to hide it and not delete it.
    EXPECT_FALSE(widget->isVisible()) << c.name;
  }
  // A title of the host's own is kept.
  WidgetFileDialog dialog;
  dialog.setTitle("Export");
  dialog.open();
  EXPECT_EQ(dialog.title(), "Export");
  ASSERT_NE(ShownWidget(), nullptr);
  EXPECT_EQ(ShownWidget()->windowTitle(), "Export");
  // Hiding through the property is the other way to close the dialog, next to close().
  dialog.setVisible(false);
  EXPECT_FALSE(dialog.visible());
}

TEST(WidgetFileDialog, FolderAfterAccept) {
  Folder folder;
  folder.touch("b.txt");
  WidgetFileDialog dialog;
  dialog.setSelectExisting(true);
  QSignalSpy folderChanged(&dialog, &WidgetFileDialog::folderChanged);
  tqatest::SignalLog log;
  log.watch(&dialog, &WidgetFileDialog::visibleChanged, "visible");
  log.watch(&dialog, &WidgetFileDialog::accepted, "accepted");
  dialog.setFolder(folder.url());
  EXPECT_EQ(folderChanged.count(), 1);
  dialog.setFolder(folder.url());
  // Setting an equal folder is silent, so the count stays at 1 until the accept below.
  EXPECT_EQ(folderChanged.count(), 1);
  EXPECT_EQ(ChooseThrough(dialog, "b.txt"), "b.txt");
  // The first "visible" is the opening and the second the closing. Since accepted comes last, a
  // handler for it already finds the dialog hidden.
  EXPECT_EQ(log.take(), "visible, visible, accepted");
  EXPECT_EQ(dialog.fileUrl(), QUrl::fromLocalFile(folder.dir.filePath("b.txt")));
  // Accepting derives the folder from the chosen file and ends it with a slash. That differs from
  // the URL that was set, so it counts as a change although it names the same directory.
  EXPECT_EQ(dialog.folder(), QUrl::fromLocalFile(folder.dir.path() + "/"));
  EXPECT_EQ(folderChanged.count(), 2);  // ".../a" became ".../a/"
  // The next open starts there and keeps the kind of dialog.
  dialog.setDontUseNativeDialog(true);
  dialog.open();
  ASSERT_NE(ShownWidget(), nullptr);
  // Comparing canonical paths ignores a trailing slash and any symbolic link in the temporary
  // path.
  EXPECT_EQ(QDir(ShownWidget()->directory()).canonicalPath(), QDir(folder.dir.path()).canonicalPath());
  ShownWidget()->reject();
  EXPECT_FALSE(dialog.visible());
}

TEST(WidgetFileDialog, DefaultName) {
  Folder folder;
  WidgetFileDialog dialog;
  dialog.setFolder(folder.url());
  dialog.setDefaultName("report.csv");
  dialog.open();
  QFileDialog* widget = ShownWidget();
  ASSERT_NE(widget, nullptr);
  // "fileNameEdit" is the object name that QFileDialog gives its own line edit; the lookup depends
  // on Qt's widget dialog being in use.
  const auto edit = widget->findChild<QLineEdit*>("fileNameEdit");
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->text(), "report.csv");
  // Nothing is typed, so the accepted name can come only from the default name. With no filter or
  // suffix set, it is returned unchanged.
  Accept(widget);
  EXPECT_EQ(dialog.fileUrl(), QUrl::fromLocalFile(folder.dir.filePath("report.csv")));
}

TEST(WidgetFileDialog, NameFilters) {
  WidgetFileDialog dialog;
  const QStringList filters = {"Text (*.txt)", "Images (*.png)", "All files (*)"};
  QSignalSpy changed(&dialog, &WidgetFileDialog::selectedNameFilterChanged);
  QSignalSpy filtersChanged(&dialog, &WidgetFileDialog::nameFiltersChanged);
  dialog.setNameFilters(filters);
  dialog.setNameFilters(filters);
  EXPECT_EQ(filtersChanged.count(), 1);
  // Setting the list selects nothing: the index is -1 and the filter empty until one is chosen.
  EXPECT_EQ(dialog.selectedNameFilterIndex(), -1);
  dialog.setSelectedNameFilterIndex(5);
  dialog.setSelectedNameFilterIndex(-1);
  // Index 5 is past the three filters and -1 is before them; both are ignored without a signal,
  // and the empty selection stays.
  EXPECT_EQ(changed.count(), 0);
  EXPECT_EQ(dialog.selectedNameFilter(), "");
  dialog.setSelectedNameFilterIndex(1);
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(dialog.selectedNameFilter(), "Images (*.png)");
  EXPECT_EQ(dialog.selectedNameFilterIndex(), 1);
  // Once shown, the widget's own choice.
  dialog.open();
  QFileDialog* widget = ShownWidget();
  ASSERT_NE(widget, nullptr);
  EXPECT_EQ(widget->nameFilters(), filters);
  EXPECT_EQ(widget->selectedNameFilter(), "Images (*.png)");
  widget->selectNameFilter("All files (*)");
  // The filter was changed on the widget, behind the dialog's back, so the getter has to ask the
  // widget instead of returning the value set earlier.
  EXPECT_EQ(dialog.selectedNameFilterIndex(), 2);
  dialog.setSelectedNameFilter("Text (*.txt)");
  // The other direction works as well: a setter called while the dialog is shown reaches the
  // widget at once.
  EXPECT_EQ(widget->selectedNameFilter(), "Text (*.txt)");
  widget->reject();
}

TEST(WidgetFileDialog, SettersOnlyWhenDifferent) {
  WidgetFileDialog dialog;
  tqatest::SignalLog log;
  log.watch(&dialog, &WidgetFileDialog::titleChanged, "title");
  log.watch(&dialog, &WidgetFileDialog::defaultSuffixChanged, "suffix");
  log.watch(&dialog, &WidgetFileDialog::defaultNameChanged, "name");
  log.watch(&dialog, &WidgetFileDialog::selectExistingChanged, "existing");
  log.watch(&dialog, &WidgetFileDialog::selectFolderChanged, "folder");
  log.watch(&dialog, &WidgetFileDialog::selectMultipleChanged, "multiple");
  log.watch(&dialog, &WidgetFileDialog::sidebarVisibleChagned, "sidebar");
  log.watch(&dialog, &WidgetFileDialog::modalityChanged, "modality");
  log.watch(&dialog, &WidgetFileDialog::dontUseNativeDialogChanged, "native");
  // The first round needs values that differ from the defaults, since each setter is expected to
  // signal. The second repeats them and must stay silent; take() also empties the log, so the
  // rounds do not mix.
  for (int round = 0; round < 2; ++round) {
    dialog.setTitle("T");
    dialog.setDefaultSuffix("txt");
    dialog.setDefaultName("a");
    dialog.setSelectExisting(true);
    dialog.setSelectFolder(true);
    dialog.setSelectMultiple(true);
    dialog.setSidebarVisible(true);
    dialog.setModality(Qt::ApplicationModal);
    dialog.setDontUseNativeDialog(true);
    EXPECT_EQ(log.take(), round == 0 ? "title, suffix, name, existing, folder, multiple, sidebar, modality, native" : "");
  }
  dialog.setTitle("t");  // case counts
  EXPECT_EQ(log.take(), "title");
  EXPECT_TRUE(dialog.sidebarVisible());
  EXPECT_EQ(dialog.modality(), Qt::ApplicationModal);
  EXPECT_TRUE(dialog.dontUseNativeDialog());
  // Nothing opened: nothing chosen.
  EXPECT_TRUE(dialog.fileUrls().isEmpty());
  EXPECT_TRUE(dialog.fileUrl().isEmpty());
}

TEST(WidgetFileDialog, Shortcuts) {
  // QStandardPaths finds the user's folders through these two variables, so the test points them
  // at a scratch home and puts the old values back at the end.
  const QByteArray home = qgetenv("HOME");
  const QByteArray config = qgetenv("XDG_CONFIG_HOME");
  {
    QTemporaryDir scratch;
    const QString homeDir = scratch.filePath("home");
    const QString configDir = scratch.filePath("config");
    ASSERT_TRUE(QDir().mkpath(homeDir + "/Docs"));
    ASSERT_TRUE(QDir().mkpath(configDir));
    QFile dirs(configDir + "/user-dirs.dirs");
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
    // Only the documents folder is configured. $HOME in this file stands for the home directory
    // set below, so the entry resolves to Docs inside the scratch home.
    dirs.write("XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n");
    // The file must be closed, and so flushed, before shortcuts() causes it to be read.
    dirs.close();
    qputenv("HOME", homeDir.toUtf8());
    qputenv("XDG_CONFIG_HOME", configDir.toUtf8());

    const QVariantMap shortcuts = WidgetFileDialog().shortcuts();
    // A QVariantMap keeps its keys sorted, so this list has to be in alphabetical order.
    EXPECT_EQ(shortcuts.keys(), (QStringList{"desktop", "documents", "home", "movies", "music", "pictures"}));
    EXPECT_EQ(shortcuts.value("documents").toUrl(), QUrl::fromLocalFile(homeDir + "/Docs"));
    EXPECT_EQ(shortcuts.value("home").toUrl(), QUrl::fromLocalFile(homeDir));
    // No entry was written for pictures, so the expected value is whatever QStandardPaths falls
    // back to under the same environment.
    EXPECT_EQ(shortcuts.value("pictures").toUrl(),
              QUrl::fromLocalFile(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation)));
  }
  qputenv("HOME", home);
  // qgetenv() returns a null array for an unset variable and an empty one for a variable set to
  // nothing. Writing the null array back would leave the variable set but empty, so it is unset
  // instead.
  if (config.isNull()) {
    qunsetenv("XDG_CONFIG_HOME");
  } else {
    qputenv("XDG_CONFIG_HOME", config);
  }
}

TEST(WidgetFileDialog, DrivenByKeys) {
  Folder folder;
  WidgetFileDialog dialog;
  dialog.setFolder(folder.url());
  dialog.setNameFilters({"Text (*.txt)"});
  QSignalSpy accepted(&dialog, &WidgetFileDialog::accepted);
  QSignalSpy rejected(&dialog, &WidgetFileDialog::rejected);
  dialog.open();
  QFileDialog* widget = ShownWidget();
  ASSERT_NE(widget, nullptr);
  // Key events are sent once the window is exposed, so that the dialog is ready to handle them.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(widget));
  auto* edit = widget->findChild<QLineEdit*>("fileNameEdit");
  ASSERT_NE(edit, nullptr);
  QTest::keyClicks(edit, "notes");
  QTest::keyClick(edit, Qt::Key_Return);
  ASSERT_EQ(accepted.count(), 1);
  // The filter was listed but never selected through the dialog, and its extension is still added:
  // "notes" becomes "notes.txt".
  EXPECT_EQ(dialog.fileUrl(), QUrl::fromLocalFile(folder.dir.filePath("notes.txt")));
  dialog.open();
  // The pointer from the first opening is used again, so reopening has to show the same widget.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(widget));
  QTest::keyClick(widget, Qt::Key_Escape);
  // One rejection in total: the Escape gave it, and the accept before it reported none.
  EXPECT_EQ(rejected.count(), 1);
  EXPECT_FALSE(dialog.visible());
}

// Only on a display with the GTK theme (the CTest test tqaui_filedialog_native_test).
TEST(NativeFileDialog, ShownAndHidden) {
  // Both conditions are needed: xwininfo and the screenshot work on an X display, and the GTK
  // theme supplies the native dialog.
  if (QGuiApplication::platformName() != "xcb" || qgetenv("QT_QPA_PLATFORMTHEME") != "gtk3") {
    GTEST_SKIP() << "needs a display and the GTK platform theme";
  }
  const std::string title = "Native probe";
  // Asks the X server about the window by its title, which therefore has to be unique on the
  // display. Quoting keeps the space in the title within one argument.
  const auto mapState = [&title] {
    std::string out;
    tqatest::Run("xwininfo -name " + tqatest::ShellQuote(title) + " 2>&1", &out);
    const auto at = out.find("Map State: ");
    // "Map State: " is 11 characters long, so the result is the rest of that line, such as
    // "IsViewable". When xwininfo finds no window, the text is absent and the result is "none".
    return at == std::string::npos ? std::string("none") : out.substr(at + 11, out.find('\n', at) - at - 11);
  };
  Folder folder;
  folder.touch("frames.qrx");
  WidgetFileDialog dialog;
  dialog.setTitle(QString::fromStdString(title));
  dialog.setFolder(folder.url());
  dialog.setNameFilters({"Recordings (*.qrx)"});
  dialog.setSelectExisting(true);
  dialog.open();
  EXPECT_TRUE(dialog.visible());
  EXPECT_EQ(ShownWidget(), nullptr);  // the platform's dialog, no widget
  std::string state;
  // Tries up to 100 times, 50 ms apart, so about five seconds plus the time of the commands.
  // qWait() keeps the event loop running meanwhile, and the last state is kept for the check
  // below.
  for (int i = 0; i < 100 && (state = mapState()) != "IsViewable"; ++i) QTest::qWait(50);
  EXPECT_EQ(state, "IsViewable");
  QTest::qWait(300);  // drawn
  // The picture is for people to look at; the command's result is not checked. The folder macro
  // has to be a string literal, as it is joined with the file name at compile time.
  tqatest::Run(std::string("import -window root ") + tqatest::ShellQuote(TQAUI_SHOT_DIR "/filedialog-native.png"));
  dialog.close();
  for (int i = 0; i < 100 && (state = mapState()) == "IsViewable"; ++i) QTest::qWait(50);
  // A closed dialog may be unmapped or gone altogether, which gives "none", so the test asks just
  // that it is no longer viewable.
  EXPECT_NE(state, "IsViewable");
}

}  // namespace
