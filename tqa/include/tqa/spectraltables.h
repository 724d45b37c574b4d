#pragma once
// Readers of the spectral text tables that calibrations load: two- and three-column
// tables (a spectral response, a filter curve) and the tabular output of the MODTRAN
// radiative-transfer program (atmospheric transmittance and path radiance).
//
// Lines hold at most 511 characters; a longer line is refused, as is a line with too few
// fields. Rows read before a refused line stay in the vectors. Numbers are read without
// regard to the locale; a field that is not a number reads as 0. The readers log nothing.

#include <string>
#include <vector>

#include "tqa/export.h"

namespace tqa {

class IFile;
class IFileSystem;

// Two or three columns separated by commas, blanks or tabs (runs count as one); empty
// lines and lines that begin with '#' are skipped; further columns are ignored. True when
// the whole file was read and held at least one row.
TQA_API bool ReadXYFile(std::vector<double>& x, std::vector<double>& y, IFile* file);
TQA_API bool ReadXYFile(std::vector<double>& x, std::vector<double>& y, IFileSystem* fileSystem,
                        const std::wstring& path);
TQA_API bool ReadXYYFile(std::vector<double>& x, std::vector<double>& y, std::vector<double>& z,
                         IFile* file);
TQA_API bool ReadXYYFile(std::vector<double>& x, std::vector<double>& y, std::vector<double>& z,
                         IFileSystem* fileSystem, const std::wstring& path);

// The rows after the "FREQ" heading up to a "-9999." line, each with the wavenumber
// (cm^-1), the total transmittance and the path thermal radiance per wavenumber, fields
// separated by spaces. Returned over an ascending wavelength axis (um, for a table of
// ascending wavenumbers) with the radiance per micrometre.
TQA_API bool ReadModtranFile(std::vector<double>& wavelength, std::vector<double>& transmittance,
                             std::vector<double>& pathRadiance, IFile* file);
TQA_API bool ReadModtranFile(std::vector<double>& wavelength, std::vector<double>& transmittance,
                             std::vector<double>& pathRadiance, IFileSystem* fileSystem,
                             const std::wstring& path);

}  // namespace tqa
