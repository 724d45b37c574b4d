/*
 * Decides from path text and file system look-ups whether a copy may empty a folder; nothing on
 * disk is changed here. destinationRefusal runs its checks in order and returns the first reason
 * that applies, and destinationAllowed only asks whether that reason is empty, so the two cannot
 * disagree. The overlap checks compare paths from resolvedPath, so a link higher up in a path does
 * not hide that two folders are one.
 */
#include "copy/destination.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "copy/kitfolder.h"

namespace {

// a equals b or lies below it.
bool within(const QString& a, const QString& b) {
  if (a == b) return true;
  // The added slash keeps /a/bc from counting as inside /a/b; the root already ends in one.
  const QString folder = b.endsWith('/') ? b : b + '/';
  return a.startsWith(folder);
}

}  // namespace

QString resolvedPath(const QString& path) {
  QString existing = QDir::cleanPath(path);
  QString rest;
  // Moves one trailing name per turn into rest until what remains exists. With /a/link leading to
  // /b and nothing below it, /a/link/new/x gives rest new/x and the result /b/new/x.
  while (!existing.isEmpty()) {
    const QFileInfo info(existing);
    if (info.exists()) {
      const QString canonical = info.canonicalFilePath();
      if (!canonical.isEmpty()) {
        if (rest.isEmpty()) return canonical;
        return QDir::cleanPath(canonical.endsWith('/') ? canonical + rest : canonical + '/' + rest);
      }
    }
    const qsizetype slash = existing.lastIndexOf('/');
    if (slash < 0) break;
    const QString name = existing.mid(slash + 1);
    rest = rest.isEmpty() ? name : name + '/' + rest;
    // /name is followed by /, and / by an empty string, which ends the loop.
    existing = slash == 0 ? (existing == "/" ? QString() : QStringLiteral("/")) : existing.left(slash);
  }
  return QDir::cleanPath(path);
}

QString destinationRefusal(const QString& destination, const QString& source) {
  if (destination.isEmpty()) return QStringLiteral("Choose a destination folder.");
  if (!QDir::isAbsolutePath(destination))
    return QStringLiteral("The destination %1 is not a full path.").arg(destination);
  // The copy empties its destination first: through a link it would empty the folder the
  // link leads to.
  if (QFileInfo(QDir::cleanPath(destination)).isSymLink())
    return QStringLiteral("The destination %1 is a symbolic link; the copy would empty the folder it leads to. "
                          "Choose the folder itself or a new one.")
        .arg(destination);
  // Resolved only after the link check, because the result no longer shows that the last name was
  // a link.
  const QString dest = resolvedPath(destination);
  if (dest == "/") return QStringLiteral("The destination is the root folder, which the copy would empty.");
  const QString kept[] = {QDir::homePath(), QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)};
  for (const QString& folder : kept) {
    if (folder.isEmpty()) continue;
    if (within(QDir::cleanPath(folder), dest) || within(resolvedPath(folder), dest))
      return QStringLiteral("The destination %1 holds %2, which the copy would empty.").arg(destination, folder);
  }
  // An empty source counts as the root, so a destination below the root is refused as overlapping.
  const QString example = resolvedPath(source.isEmpty() ? QStringLiteral("/") : source);
  const QString kit = resolvedPath(kitFolder(source));
  for (const QString& folder : {example, kit})
    if (within(dest, folder) || within(folder, dest))
      return QStringLiteral("The destination %1 overlaps %2, which the copy reads from.").arg(destination, folder);
  return {};
}

bool destinationAllowed(const QString& destination, const QString& source) {
  return destinationRefusal(destination, source).isEmpty();
}

// An existing file does not count as a folder, so the dialog then opens at the folder holding it.
QString dialogFolder(const QString& destination) {
  if (destination.isEmpty() || !QDir::isAbsolutePath(destination)) return {};
  QString folder = QDir::cleanPath(destination);
  while (!QFileInfo(folder).isDir() && folder != "/") folder = QFileInfo(folder).path();
  return folder;
}
