#include "palettetext.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <string>

#include "tqa/ascii.h"
#include "tqa/numcast.h"
#include "tqa/strings.h"

namespace tqa::reduce::palettetext {

namespace {

constexpr int kLineBuffer = 1024;  // lines of up to 1023 characters

// Lines through IFile::GetLine. The first line that cannot be read (the end of the data,
// or a line that does not fit the buffer) ends the reading for good.
class CLineReader {
 public:
  explicit CLineReader(IFile& file) : file_(file) {}

  bool Next(std::string_view& line) {
    if (ended_ || !file_.GetLine(buffer_, kLineBuffer)) {
      ended_ = true;
      return false;
    }
    // A CR has become a zero byte: the line's text ends at the first one.
    line = std::string_view(buffer_, strnlen(buffer_, kLineBuffer));
    return true;
  }

  // The next line that is not empty and does not begin with '#'.
  bool NextData(std::string_view& line) {
    while (Next(line))
      if (!line.empty() && line[0] != '#') return true;
    return false;
  }

 private:
  IFile& file_;
  char buffer_[kLineBuffer];
  bool ended_ = false;
};

uint8_t Low8(int32_t v) { return static_cast<uint8_t>(static_cast<uint32_t>(v)); }

SRGB Rgb(const int32_t (&v)[3]) {
  SRGB c;
  c.red = Low8(v[0]);
  c.green = Low8(v[1]);
  c.blue = Low8(v[2]);
  return c;
}

// Three numbers separated by blanks or else by commas that follow their number directly.
bool ReadTriple(std::string_view line, int32_t (&v)[3]) {
  return Scan(line, "%d %d %d", v, 3) == 3 || Scan(line, "%d, %d, %d", v, 3) == 3;
}

// Studio-range luma and colour differences to RGB (ITU-R BT.601), in the constants and
// the order of evaluation the section form was written with.
SRGB FromYCrCb(const int32_t (&v)[3]) {
  const double y = Low8(v[0]);
  const double cr = Low8(v[1]);
  const double cb = Low8(v[2]);
  const double e = y * 298.082 * 0.00390625;
  const double rgb[3] = {
      cr * 408.583 * 0.00390625 + e - 222.921,
      e - cb * 100.291 * 0.00390625 - cr * 208.12 * 0.00390625 + 135.576,
      cb * 516.412 * 0.00390625 + e - 276.836,
  };
  int32_t channels[3];
  for (int i = 0; i < 3; ++i) channels[i] = std::clamp(num::trunc_i32(rgb[i]), 0, 255);
  return Rgb(channels);
}

// Spreads N file colours over the 256 entries: entry e shows file colour map[e].
class CSpreadMap {
 public:
  explicit CSpreadMap(int32_t n) {
    if (n == CPalette::kColors) {
      std::iota(map_, map_ + CPalette::kColors, 0);
    } else if (n == 1) {
      std::fill_n(map_, CPalette::kColors, 0);
    } else {
      // Accumulated in 32-bit floating point as the form was always read; for 0 <= N <
      // 65536 this is floor(e * N / 256).
      const float step = static_cast<float>(n) * 0.00390625f;
      float x = 0.0f;
      for (int e = 0; e < CPalette::kColors; ++e) {
        map_[e] = num::trunc_i32(x);
        x += step;
      }
    }
    // Entries in the order of their file colours, so that each arriving colour finds its
    // entries without a scan of the table.
    std::iota(order_, order_ + CPalette::kColors, 0);
    std::stable_sort(order_, order_ + CPalette::kColors, [&](int a, int b) { return map_[a] < map_[b]; });
  }

  // File colour j, j = 0, 1, 2, ... in turn, to every entry that shows it.
  void Arrive(CPalette& palette, const SRGB& color) {
    while (cursor_ < CPalette::kColors && map_[order_[cursor_]] < next_) ++cursor_;
    for (int i = cursor_; i < CPalette::kColors && map_[order_[i]] == next_; ++i) palette.colors()[order_[i]] = color;
    ++next_;
  }

 private:
  int32_t map_[CPalette::kColors];
  int order_[CPalette::kColors];
  int cursor_ = 0;
  int64_t next_ = 0;
};

// The special palette the ROI list colours its regions from.
void BuildRoiPalette(CPalette& palette) {
  SRGB colors[3];
  uint32_t count = 0;
  for (const char* name : {"analysis", "isotherm1", "isotherm2"}) {
    uint32_t color = 0;
    if (palette.GetSpecialColor(name, color)) colors[count++] = color;
  }
  if (count > 0) palette.SetSpecialPalette("roi", colors, count);
}

// The special colours each special line sets, in order, per form.
struct SSpecialLine {
  const char* first;
  const char* second;
};
constexpr SSpecialLine kHeaderSpecials[] = {
    {"isotherm1", nullptr}, {"isotherm2", nullptr},         {"analysis", nullptr},
    {"below", "clipUnderflow"}, {"above", "clipOverflow"}, {"underflow", "segmentationBelow"},
    {nullptr, nullptr},     {"overflow", "segmentationAbove"},
};
constexpr SSpecialLine kSectionSpecials[] = {
    {"overflow", "segmentationAbove"}, {"underflow", "segmentationBelow"}, {"above", "clipOverflow"},
    {"below", "clipUnderflow"},        {"isotherm1", nullptr},              {"isotherm2", nullptr},
    {"analysis", nullptr},
};

template <size_t N>
void SetSpecialLine(CPalette& palette, const SSpecialLine (&table)[N], int64_t k, const SRGB& color) {
  if (k < 0 || k >= static_cast<int64_t>(N)) return;
  for (const char* name : {table[k].first, table[k].second})
    if (name != nullptr) palette.SetSpecialColor(name, color);
}

void ReadTripleForm(CPalette& palette, CLineReader& lines, const char* pattern) {
  // A number a line does not yield keeps its value from the line before; before the
  // first line every number is 0. After the last line its colour repeats.
  int32_t v[3] = {0, 0, 0};
  std::string_view line;
  for (int i = 0; i < CPalette::kColors; ++i) {
    if (lines.Next(line)) Scan(line, pattern, v, 3);
    palette.colors()[i] = Rgb(v);
  }
}

void ReadHeaderForm(CPalette& palette, CLineReader& lines) {
  std::string_view line;
  int32_t header[2];
  bool found = false;
  while (!found && lines.NextData(line)) found = Scan(line, "%d , %d", header, 2) == 2;
  if (!found) return;
  CSpreadMap map(header[1]);
  int64_t specialsLeft = header[0];
  int64_t k = 0;
  int32_t v[3];
  while (lines.NextData(line)) {
    if (!ReadTriple(line, v)) continue;
    if (specialsLeft > 0) {
      SetSpecialLine(palette, kHeaderSpecials, k++, Rgb(v));
      if (--specialsLeft == 0) BuildRoiPalette(palette);
    } else {
      map.Arrive(palette, Rgb(v));
    }
  }
}

void ReadSectionForm(CPalette& palette, CLineReader& lines) {
  enum class EState { Start, Count, Sections, Palette, Special };
  EState state = EState::Start;
  CSpreadMap map(0);
  int64_t k = 0;
  std::string_view line;
  int32_t v[3];
  while (lines.NextData(line)) {
    if (ascii_case_starts_with(line, "name=")) {
      palette.setTitle(Trim(std::string(line.substr(5))));
      continue;
    }
    switch (state) {
      case EState::Start:
        if (ascii_case_equals(line, "[noOfColors]")) state = EState::Count;
        break;
      case EState::Count:
        map = CSpreadMap(int32_from_ascii(line, 0));
        state = EState::Sections;
        break;
      case EState::Sections:
        if (ascii_case_equals(line, "[palette]")) {
          state = EState::Palette;
        } else if (ascii_case_equals(line, "[specialColors]")) {
          state = EState::Special;
        }
        break;
      case EState::Palette:
        if (ascii_case_equals(line, "[specialColors]")) {
          state = EState::Special;
        } else if (ReadTriple(line, v)) {
          map.Arrive(palette, FromYCrCb(v));
        }
        break;
      case EState::Special:
        if (ascii_case_equals(line, "[palette]")) {
          state = EState::Palette;
        } else if (ReadTriple(line, v)) {
          SetSpecialLine(palette, kSectionSpecials, k++, Rgb(v));
        }
        break;
    }
  }
  BuildRoiPalette(palette);
}

}  // namespace

int Scan(std::string_view line, std::string_view pattern, int32_t* values, int capacity) noexcept {
  const char* in = line.data();
  const char* const end = line.data() + line.size();
  auto skipSpace = [&] {
    while (in != end && ascii_isspace(static_cast<unsigned char>(*in))) ++in;
  };
  int count = 0;
  for (size_t p = 0; p < pattern.size(); ++p) {
    const char c = pattern[p];
    if (ascii_isspace(static_cast<unsigned char>(c))) {
      skipSpace();
    } else if (c == '%' && p + 1 < pattern.size() && pattern[p + 1] == 'd') {
      if (count >= capacity) return count;
      skipSpace();
      const char* digits = in;
      if (digits != end && *digits == '+') ++digits;
      // from_chars takes the '-' itself; after a '+' a digit must follow.
      if (digits != in && (digits == end || *digits < '0' || *digits > '9')) return count;
      int32_t value = 0;
      const auto result = from_chars_int::from_chars(digits, end, value, 10);
      if (result.ec == std::errc::invalid_argument) return count;
      values[count++] = value;
      in = result.ptr;
      ++p;
    } else {
      if (in == end || *in != c) return count;
      ++in;
    }
  }
  return count;
}

EForm Probe(IFile& file) {
  CLineReader lines(file);
  std::string_view line;
  if (!lines.NextData(line)) return EForm::None;
  int32_t v[3];
  if (Scan(line, "%d , %d , %d", v, 3) == 3) return EForm::CommaTriple;
  if (Scan(line, "%d , %d", v, 2) == 2) return EForm::Header;
  if (Scan(line, "%d %d %d", v, 3) == 3) return EForm::SpaceTriple;
  if (ascii_case_equals(line, "[version]")) return EForm::Section;
  return EForm::None;
}

void Read(CPalette& palette, IFile& file, EForm form) {
  CLineReader lines(file);
  switch (form) {
    case EForm::SpaceTriple: ReadTripleForm(palette, lines, "%d %d %d"); break;
    case EForm::CommaTriple: ReadTripleForm(palette, lines, "%d , %d , %d"); break;
    case EForm::Header: ReadHeaderForm(palette, lines); break;
    case EForm::Section: ReadSectionForm(palette, lines); break;
    case EForm::None: break;
  }
}

}  // namespace tqa::reduce::palettetext
