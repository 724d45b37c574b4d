#pragma once
// Reading and adapting the project files of a copied example: the project names of a
// solution, the kit folder written into a CMake example, and a solution with its
// project files re-based onto the copy.

#include <QString>
#include <QStringList>

#include <string>
#include <vector>

// The next token of a text, cut in place in the manner of strtok: a delimiter inside
// double quotes does not split, and a token written in double quotes comes back without
// them. The first call passes the text, later ones null; cursor keeps the place.
char* nextQuotedToken(char* text, const char* delimiters, char** cursor);

// The lines of a solution's bytes: split at line feeds, each ended at its first carriage
// return, of any length. A last line without a line feed counts; the empty rest after a
// final line feed does not.
std::vector<std::string> solutionLines(const char* data, size_t size);

// Tokens 2 and 3 of a solution line that is a project entry with a fourth token (its
// name and its project file); false for any other line.
bool projectEntry(const std::string& line, std::string& name, std::string& path);

// The project names of <folder>/dotnet.sln in file order; empty when it cannot be read.
QStringList solutionProjectNames(const QString& folder);

// Files of the copy are rewritten whole: a new file beside each is renamed over it once
// every byte is written, so a write that fails or falls short leaves the file as copied.
// A false result says why in failure (when given), a text for the window.

// Writes the kit folder into the placeholder line of a copied CMakeLists.txt; false when
// the file cannot be read or its rewritten form cannot be written.
bool replaceSdkDirectory(const QString& file, const QString& sdkFolder, QString* failure = nullptr);

// Writes the solution into the destination folder with CR LF line ends, then rewrites
// each of its project files there: build output into the copy's bin folder, source
// items and copy tasks pointing into the copy, the kit or the copied wrapper. A project
// that cannot be read stays as copied. False when the solution cannot be read, its copy
// cannot be written (then no project is touched), or a rewritten project cannot be
// written (the others are still rewritten; failure names the first).
bool rewriteSolution(const QString& solutionFile, const QString& destination, bool copyWrapper,
                     QString* failure = nullptr);
