/*
 * Derives the kit folder from the path's text alone, without looking at the disk.
 */
#include "copy/kitfolder.h"

#include <QDir>

QString kitFolder(const QString& example) {
  const QString folder = QDir::cleanPath(example);
  const QString installed = QStringLiteral("/") + QDir::cleanPath(QStringLiteral(TQA_EXAMPLES_DIR));
  if (folder.endsWith(installed)) {
    const QString prefix = folder.left(folder.size() - installed.size());
    // An example folder directly below the root leaves an empty prefix.
    return prefix.isEmpty() ? QStringLiteral("/") : prefix;
  }
  return QDir::cleanPath(folder + "/..");
}
