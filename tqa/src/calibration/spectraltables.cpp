// Readers of spectral text tables: x-y and x-y-z columns, and MODTRAN's tabular output.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "tqa/ascii.h"
#include "tqa/curvemath.h"
#include "tqa/filesystem.h"
#include "tqa/ifile.h"
#include "tqa/spectraltables.h"

namespace tqa {

namespace {

// The line buffer of the tables: 511 characters and the terminator.
constexpr int kLineBuffer = 512;

enum class LineStatus { kLine, kEnd, kFailed };

// The next line's text, up to its first carriage return or NUL. A line that does not fit
// the buffer, or a stream that stops giving bytes before its end, is a failure rather than
// the end of the table: reading on would silently drop the rest of the file.
LineStatus NextLine(IFile* file, char (&buffer)[kLineBuffer], std::string_view& text) {
  if (file->GetLine(buffer, kLineBuffer)) {
    text = std::string_view(buffer, strnlen(buffer, kLineBuffer));
    return LineStatus::kLine;
  }
  // A stream that does not know its size still has bytes to give after a long line.
  char probe = 0;
  return file->GetRemaining() > 0 || file->Read(&probe, 1) == 1 ? LineStatus::kFailed : LineStatus::kEnd;
}

// Trailing white space removed (the first character always stays), then leading white
// space skipped.
std::string_view Trimmed(std::string_view line) {
  size_t end = line.size();
  while (end > 1 && ascii_isspace(static_cast<unsigned char>(line[end - 1]))) --end;
  size_t begin = 0;
  while (begin < end && ascii_isspace(static_cast<unsigned char>(line[begin]))) ++begin;
  return line.substr(begin, end - begin);
}

// Up to fields.size() fields of the line, separated by runs of the separator characters;
// returns how many were found.
template <size_t N>
size_t Split(std::string_view line, std::string_view separators, std::array<std::string_view, N>& fields) {
  size_t found = 0;
  size_t pos = 0;
  while (found < N) {
    pos = line.find_first_not_of(separators, pos);
    if (pos == std::string_view::npos) break;
    const size_t end = std::min(line.find_first_of(separators, pos), line.size());
    fields[found++] = line.substr(pos, end - pos);
    pos = end;
  }
  return found;
}

template <size_t N>
bool ReadColumns(const std::array<std::vector<double>*, N>& columns, IFile* file) {
  for (auto* column : columns) column->clear();
  if (file == nullptr) return false;
  char buffer[kLineBuffer];
  std::string_view line;
  for (;;) {
    const LineStatus status = NextLine(file, buffer, line);
    if (status == LineStatus::kFailed) return false;
    if (status == LineStatus::kEnd) return !columns[0]->empty();
    if (line.empty() || line[0] == '#') continue;
    std::array<std::string_view, N> fields;
    if (Split(Trimmed(line), ", \t", fields) < N) return false;
    for (size_t i = 0; i < N; ++i) columns[i]->push_back(double_from_ascii(fields[i]));
  }
}

// The rows of the table in file order; false for a malformed line or a line too long.
bool ReadModtranRows(std::vector<double>& wavelength, std::vector<double>& transmittance,
                     std::vector<double>& pathRadiance, IFile* file) {
  char buffer[kLineBuffer];
  std::string_view line;
  bool inTable = false;
  for (;;) {
    const LineStatus status = NextLine(file, buffer, line);
    if (status == LineStatus::kFailed) return false;
    if (status == LineStatus::kEnd) return true;
    if (line.empty()) continue;
    line = Trimmed(line);
    if (!inTable) {
      inTable = ascii_case_starts_with(line, "FREQ");
      continue;
    }
    if (ascii_case_starts_with(line, "-9999.")) return true;
    std::array<std::string_view, 3> fields;
    if (Split(line, " ", fields) < 3) return false;
    const double wavenumber = double_from_ascii(fields[0]);
    wavelength.push_back(ToMicrons(wavenumber));
    transmittance.push_back(double_from_ascii(fields[1]));
    pathRadiance.push_back((wavenumber * wavenumber / 1e4) * double_from_ascii(fields[2]));
  }
}

// The path forms: the file opened for reading, false when it cannot be.
template <class Reader>
bool OverPath(IFileSystem* fileSystem, const std::wstring& path, Reader reader) {
  if (fileSystem == nullptr) return false;
  std::unique_ptr<IFile> file = fileSystem->OpenFile(path, OpenExisting | Read | ShareRead);
  if (file == nullptr) return false;
  const bool ok = reader(file.get());
  file->Close();
  return ok;
}

}  // namespace

bool ReadXYFile(std::vector<double>& x, std::vector<double>& y, IFile* file) {
  return ReadColumns<2>({&x, &y}, file);
}

bool ReadXYFile(std::vector<double>& x, std::vector<double>& y, IFileSystem* fileSystem,
                const std::wstring& path) {
  return OverPath(fileSystem, path, [&](IFile* file) { return ReadXYFile(x, y, file); });
}

bool ReadXYYFile(std::vector<double>& x, std::vector<double>& y, std::vector<double>& z, IFile* file) {
  return ReadColumns<3>({&x, &y, &z}, file);
}

bool ReadXYYFile(std::vector<double>& x, std::vector<double>& y, std::vector<double>& z,
                 IFileSystem* fileSystem, const std::wstring& path) {
  return OverPath(fileSystem, path, [&](IFile* file) { return ReadXYYFile(x, y, z, file); });
}

bool ReadModtranFile(std::vector<double>& wavelength, std::vector<double>& transmittance,
                     std::vector<double>& pathRadiance, IFile* file) {
  wavelength.clear();
  transmittance.clear();
  pathRadiance.clear();
  if (file == nullptr) return false;
  // Each row belongs in front of the ones before it (descending wavenumbers are ascending
  // wavelengths): gathered in file order and turned round once, also when a bad line ends
  // the table early.
  const bool ok = ReadModtranRows(wavelength, transmittance, pathRadiance, file);
  Reverse(wavelength);
  Reverse(transmittance, pathRadiance);
  return ok && !wavelength.empty();
}

bool ReadModtranFile(std::vector<double>& wavelength, std::vector<double>& transmittance,
                     std::vector<double>& pathRadiance, IFileSystem* fileSystem,
                     const std::wstring& path) {
  return OverPath(fileSystem, path, [&](IFile* file) {
    return ReadModtranFile(wavelength, transmittance, pathRadiance, file);
  });
}

}  // namespace tqa
