#pragma once
// Which folders a copy may empty and fill. The copy removes its destination whole, so a
// destination is allowed only when it is absolute; is neither the root, the home or the
// Documents folder nor an ancestor of one of them; is not a symbolic link; and neither
// contains nor lies inside the example or the kit folder (copy/kitfolder.h).
// Folders are compared as the file system resolves them: the existing part of each path
// with its links resolved, the rest as written.

#include <QString>

bool destinationAllowed(const QString& destination, const QString& source);
// Why the destination is not allowed, one sentence for the window; empty where it is.
QString destinationRefusal(const QString& destination, const QString& source);

// The folder a dialog choosing the destination opens at: the destination where it is a
// folder, else the nearest folder it would be made in; empty for no absolute path.
QString dialogFolder(const QString& destination);

// The path with the links of its longest existing part resolved, cleaned.
QString resolvedPath(const QString& path);
