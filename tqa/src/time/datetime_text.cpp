// Text forms of dates, times and durations: percent-code patterns, IRIG codes, HTTP dates.
#include <fmt/format.h>

#include <array>
#include <iterator>

#include "text/isdigit.h"
#include "tqa/ascii.h"
#include "tqa/datetime.h"

namespace tqa {
namespace {

constexpr const char* kMonths[12] = {"January", "February", "March",     "April",   "May",      "June",
                                     "July",    "August",   "September", "October", "November", "December"};
constexpr const char* kShortMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr const char* kWeekdays[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
constexpr const char* kShortWeekdays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kError = "I AM ERROR";

// Takes 64 bits so that the most negative int, passed in widened, still has a positive
// counterpart.
int64_t Abs(int64_t v) { return v < 0 ? -v : v; }

using detail::IsDigit;

// The shared expansion loop: `code` handles a letter and returns false when it is not
// one; `named` handles the text of a named code including its ')'.
template <typename Code, typename Named>
std::string Expand(std::string_view pattern, Code code, Named named) {
  std::string out;
  out.reserve(pattern.size() + 16);
  // The inserter refers to the string itself and not to a position in it, so it stays valid while
  // out grows, and its writes mix freely with the direct appends.
  auto it = std::back_inserter(out);
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c != '%') {
      out += c;
      continue;
    }
    if (i + 1 >= pattern.size()) break;  // a trailing lone '%' is dropped
    const char k = pattern[++i];
    if (k == '%') {
      out += '%';
    } else if (k == '(') {
      const size_t close = pattern.find(')', i + 1);
      // The text passed on includes the closing bracket: in "%(irig)" the '(' is at 1 and the ')'
      // at 6, so five characters from 2 give "irig)". An unknown or unclosed name falls back to a
      // plain '(' and the rest is copied as ordinary text, so "%(foo)" prints "(foo)".
      if (close == std::string_view::npos || !named(pattern.substr(i + 1, close - i), it)) {
        out += '(';
      } else {
        i = close;
      }
    } else if (!code(k, it)) {
      // An unknown letter is printed without its percent sign: "%q" gives "q".
      out += k;
    }
  }
  return out;
}

// fmt's "{:0Nd}" for one number, written directly: frame stamps go through here.
template <typename It>
void Padded(It it, int64_t v, int width) {
  // Remainders of a negative number are negative and would not give digit characters, so fmt
  // handles that case; its width includes the minus sign.
  if (v < 0) {
    fmt::format_to(it, "{:0{}d}", v, width);
    return;
  }
  // Twenty places suffice, as the largest int64_t has 19 digits. The do loop gives zero its one
  // digit.
  char digits[20];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  // Digits were collected lowest first and are written backwards after the padding: 7 at width 3
  // gives two zeros, then "7". A number wider than the width is not cut.
  for (int i = n; i < width; ++i) *it++ = '0';
  while (n > 0) *it++ = digits[--n];
}

template <typename It>
void IrigTime(It it, int64_t h, int64_t m, int64_t s, int64_t ms, int64_t us) {
  Padded(it, h, 2);
  *it++ = ':';
  Padded(it, m, 2);
  *it++ = ':';
  Padded(it, s, 2);
  *it++ = '.';
  // Milliseconds and microseconds are padded to three digits each, so together they read as one
  // six-digit fraction.
  Padded(it, ms, 3);
  Padded(it, us, 3);
}

}  // namespace

// Any int gives a valid index: 1 is January, 13 wraps to January, and 0 lands on February through
// the absolute value. Widening before the subtraction avoids overflow at the smallest int.
const char* CDateTime::GetMonthName(int month) { return kMonths[Abs(int64_t{month} - 1) % 12]; }
const char* CDateTime::GetShortMonthName(int month) { return kShortMonths[Abs(int64_t{month} - 1) % 12]; }
const char* CDateTime::GetLongWeekdayName(int day) { return kWeekdays[Abs(day) % 7]; }
const char* CDateTime::GetShortWeekdayName(int day) { return kShortWeekdays[Abs(day) % 7]; }

const char* CDateTime::ClockToString(EClock clock) {
  switch (clock) {
    case System: return "System";
    case IrigNoYear: return "IrigNoYear";
  }
  // Reached when the enum holds a value outside its named constants, for instance after a cast
  // from an integer.
  return kError;
}

const char* CDateTime::TimeZoneTypeToString(ETimeZoneType zone) {
  switch (zone) {
    case Utc: return "Utc";
    case Local: return "Local";
    case Unknown: return "Unknown";
  }
  return kError;
}

std::string CDateTime::Format(std::string_view pattern) const {
  auto code = [this](char k, auto it) {
    switch (k) {
      case 'Y': Padded(it, year_, 4); break;
      case 'y': Padded(it, year_ % 100, 2); break;
      case 'm': Padded(it, month_, 2); break;
      case 'n': fmt::format_to(it, "{}", month_); break;
      case 'D': Padded(it, day_, 2); break;
      case 'd': fmt::format_to(it, "{}", day_); break;
      case 'j': Padded(it, dayInYear_, 3); break;
      case 'H': Padded(it, hour_, 2); break;
      case 'I':
      case 'i': {
        // Hours 1 to 11 stay and 13 to 23 lose 12; all else, midnight and noon included, shows 12.
        const int h = hour_ >= 1 && hour_ <= 11 ? hour_ : hour_ >= 13 && hour_ <= 23 ? hour_ - 12 : 12;
        if (k == 'I')
          fmt::format_to(it, "{:02d}", h);
        else
          fmt::format_to(it, "{}", h);
        break;
      }
      case 'p': fmt::format_to(it, "{}", hour_ >= 12 && hour_ <= 23 ? "pm" : "am"); break;
      case 'M': Padded(it, minute_, 2); break;
      case 'S': Padded(it, second_, 2); break;
      case 'T': Padded(it, millisecond_, 3); break;
      case 'U': Padded(it, microsecond_, 3); break;
      case 'A': fmt::format_to(it, "{}", GetLongWeekdayName(GetDayInWeek(month_, day_, year_))); break;
      case 'a': fmt::format_to(it, "{}", GetShortWeekdayName(GetDayInWeek(month_, day_, year_))); break;
      case 'B': fmt::format_to(it, "{}", GetMonthName(month_)); break;
      case 'b': fmt::format_to(it, "{}", GetShortMonthName(month_)); break;
      case 'z':
        // Without a bias the code prints nothing but still counts as handled, so Expand does not
        // echo the letter.
        if (timeZoneBias_) {
          const int64_t b = *timeZoneBias_;
          // Turns minutes into an hhmm number: 330 gives 30 + 500, printed "+0530". Quotient and
          // remainder share the sign, so -90 gives -30 - 100 and prints "-0130". The width of 5
          // includes the sign.
          fmt::format_to(it, "{:+05d}", b % 60 + b / 60 * 100);
        }
        break;
      default: return false;
    }
    return true;
  };
  auto named = [this](std::string_view name, auto it) {
    // The names are compared with their ')' because Expand passes it along.
    if (name == "irig)") {
      IrigTime(it, hour_, minute_, second_, millisecond_, microsecond_);
    } else if (name == "timestamp)") {
      // Seconds counted from the day number as it stands, the same count as asTimestampNoYear: day
      // 1 at 00:00:01 is 86401.
      const int64_t s = int64_t{dayInYear_} * 86'400 + hour_ * 3'600 + minute_ * 60 + second_;
      fmt::format_to(it, "{:02d}.{:03d}{:03d}", s, millisecond_, microsecond_);
    } else if (name == "z:)") {
      if (timeZoneBias_) {
        const int64_t b = *timeZoneBias_;
        // The sign is written on its own because the hour part can be zero: -30 minutes prints
        // "-00:30", where -30 / 60 alone would lose the minus.
        fmt::format_to(it, "{}{:02d}:{:02d}", b < 0 ? '-' : '+', Abs(b) / 60, Abs(b) % 60);
      }
    } else {
      return false;
    }
    return true;
  };
  return Expand(pattern, code, named);
}

// Hours wrap at 24, so whole days show up just in %j and in the timestamp form. One day, one hour,
// one minute and one second prints "01:01:01.000000" for %(irig) and "90061.000000" for
// %(timestamp).
std::string CDuration::Format(std::string_view pattern) const {
  const int64_t n = count_;
  auto code = [this, n](char k, auto it) {
    switch (k) {
      case 'j': Padded(it, days(), 3); break;
      case 'H': Padded(it, n / 3'600'000'000 % 24, 2); break;
      case 'M': Padded(it, n / 60'000'000 % 60, 2); break;
      case 'S': Padded(it, n / 1'000'000 % 60, 2); break;
      case 'T': Padded(it, n / 1'000 % 1'000, 3); break;
      case 'U': Padded(it, n % 1'000, 3); break;
      default: return false;
    }
    return true;
  };
  auto named = [n](std::string_view name, auto it) {
    if (name == "irig)") {
      IrigTime(it, n / 3'600'000'000 % 24, n / 60'000'000 % 60, n / 1'000'000 % 60, n / 1'000 % 1'000, n % 1'000);
    } else if (name == "timestamp)") {
      fmt::format_to(it, "{:02d}.{:03d}{:03d}", n / 1'000'000, n / 1'000 % 1'000, n % 1'000);
    } else {
      return false;
    }
    return true;
  };
  return Expand(pattern, code, named);
}

std::ostream& operator<<(std::ostream& out, const CDateTime& t) {
  // Tested before the zone, since the year of such a value is a placeholder and must not be
  // printed, whatever zone it has.
  if (t.clock() == CDateTime::IrigNoYear) return out << t.Format("%j:%(irig)");
  if (t.timeZoneType() == CDateTime::Utc) return out << t.Format("%Y-%m-%DT%H:%M:%S.%T%UZ");
  // For local and unknown zones the offset comes from the stored bias; when there is none, the
  // text ends after the fraction.
  return out << t.Format("%Y-%m-%DT%H:%M:%S.%T%U%z");
}

// The day is written as its number in the year, with no month: 1 March 2024 at 12:30 with both
// options gives "2024:061:12:30:00.000000".
std::string CDateTime::ToIrigString(bool withMicroseconds, bool withYear) const {
  std::string out;
  auto it = std::back_inserter(out);
  if (withYear) fmt::format_to(it, "{:04d}:", year_);
  fmt::format_to(it, "{:03d}:{:02d}:{:02d}:{:02d}.{:03d}", dayInYear_, hour_, minute_, second_, millisecond_);
  if (withMicroseconds) fmt::format_to(it, "{:03d}", microsecond_);
  return out;
}

std::string CDuration::ToIrigString(bool withMicroseconds) const {
  const int64_t n = count_;
  std::string out;
  auto it = std::back_inserter(out);
  fmt::format_to(it, "{:03d}:{:02d}:{:02d}:{:02d}.{:03d}", days(), n / 3'600'000'000 % 24, n / 60'000'000 % 60,
                 n / 1'000'000 % 60, n / 1'000 % 1'000);
  if (withMicroseconds) fmt::format_to(it, "{:03d}", n % 1'000);
  return out;
}

// Cuts the text into runs of digits, each with the character that ended it, and lets the
// separators decide which form it is. Forms that fit no pattern give the default value; field
// ranges are not checked here. The results have Unknown zone and no bias.
CDateTime CDateTime::ParseIrig(std::string_view text) {
  struct Group {
    std::string_view digits;
    char separator = 0;  // 0: the text ended
  };
  std::array<Group, 6> g{};
  size_t count = 0, pos = 0;
  // Stops after six groups, the most the longest form uses (year, day, hour, minute, second,
  // fraction); text beyond them is not looked at.
  while (count < g.size()) {
    const size_t start = pos;
    while (pos < text.size() && IsDigit(text[pos])) ++pos;
    g[count].digits = text.substr(start, pos - start);
    if (pos >= text.size()) {
      ++count;
      break;
    }
    g[count++].separator = text[pos++];
  }
  auto sep = [&](size_t i) { return i < count ? g[i].separator : '\0'; };
  // Microseconds of a fraction group: its first six digits, padded to six.
  auto fraction = [&](size_t i, bool present) {
    int64_t v = 0;
    if (!present || i >= count) return v;
    const std::string_view d = g[i].digits;
    // Missing digits count as zeros and those past the sixth are cut, not rounded: "5" gives
    // 500000 and "1234567" gives 123456.
    for (size_t k = 0; k < 6; ++k) v = v * 10 + (k < d.size() ? d[k] - '0' : 0);
    return v;
  };
  auto num = [&](size_t i) { return tqa::int32_from_ascii(g[i].digits); };
  auto time = [&](size_t first, int64_t us) {
    return CTime(static_cast<uint8_t>(num(first)), static_cast<uint8_t>(num(first + 1)),
                 static_cast<uint8_t>(num(first + 2)), static_cast<uint16_t>(us / 1000),
                 static_cast<uint16_t>(us % 1000));
  };
  const char s1 = sep(0), s2 = sep(1), s3 = sep(2), s4 = sep(3);
  // Two colons and no third mean hours, minutes and seconds, with a fraction if a dot follows. A
  // third colon, or a space after the first group, adds a day number in front, and a fourth colon
  // a year before that. So "061:12:30:00.5" is day 61, 12:30:00.500.
  if (s1 == ':' && s2 == ':' && s3 != ':') return CDateTime(time(0, fraction(3, s3 == '.')), Unknown, std::nullopt);
  if ((s1 == ':' && s2 == ':' && s3 == ':' && s4 != ':') || (s1 == ' ' && s2 == ':' && s3 == ':'))
    return CDateTime(CIrigDate(std::nullopt, static_cast<uint16_t>(num(0))), time(1, fraction(4, s4 == '.')), Unknown,
                     std::nullopt);
  if (s1 == ':' && s2 == ':' && s3 == ':' && s4 == ':')
    return CDateTime(CIrigDate(static_cast<int16_t>(num(0)), static_cast<uint16_t>(num(1))),
                     time(2, fraction(5, sep(4) == '.')), Unknown, std::nullopt);
  return CDateTime();
}

// Expects six fields parted by single spaces, as in "Sun, 06 Nov 1994 08:49:37 GMT"; a doubled
// space makes an extra empty field and is refused. The weekday and zone texts are not examined,
// and the result's zone is Unknown.
CDateTime CDateTime::ParseHttpDate(std::string_view text) {
  auto split = [](std::string_view s, char delimiter, std::string_view* parts, size_t max) {
    size_t n = 0, start = 0;
    for (;;) {
      const size_t end = s.find(delimiter, start);
      // Checked before the write, so parts is not overrun; the returned max + 1 fails the callers'
      // comparison with the exact count.
      if (n == max) return max + 1;  // too many
      parts[n++] = s.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
      if (end == std::string_view::npos) return n;
      start = end + 1;
    }
  };
  std::string_view fields[6];
  if (split(text, ' ', fields, 6) != 6) return CDateTime();
  int month = 0;
  // Names are matched with their exact case, and the index plus one is the month: "Nov" is at 10
  // and gives 11. Zero remains the mark for no match.
  for (int i = 0; i < 12; ++i)
    if (fields[2] == kShortMonths[i]) month = i + 1;
  if (month == 0) return CDateTime();
  std::string_view hms[3];
  if (split(fields[4], ':', hms, 3) != 3) return CDateTime();
  const int year = tqa::int32_from_ascii(fields[3]);
  const int day = tqa::int32_from_ascii(fields[1]);
  // dayInYear follows the stored (truncated) fields, so the value stays consistent.
  return CDateTime(CDate(static_cast<int16_t>(year), static_cast<uint8_t>(month), static_cast<uint8_t>(day)),
                   CTime(static_cast<uint8_t>(tqa::int32_from_ascii(hms[0])), static_cast<uint8_t>(tqa::int32_from_ascii(hms[1])),
                         static_cast<uint8_t>(tqa::int32_from_ascii(hms[2])), 0, 0),
                   Unknown, std::nullopt);
}

}  // namespace tqa
