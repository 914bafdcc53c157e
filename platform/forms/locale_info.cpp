/*
 * Turns glibc's locale data into numbered items: strftime patterns become picture strings,
 * grouping bytes become digit lists, and monetary flags become format numbers. Locale::Item
 * chooses the source, reads it mostly through RawItem or CharItem, and passes it to the helpers,
 * whose pattern work starts from SplitPattern. T_FMT has its composite conversions expanded before
 * TimePicture sees it, because the time field table holds single fields only. Opened locales are
 * shared by pointer; the user default is fixed on first use, while each thread may hold its own
 * override.
 */
#include "platform/forms/locale_info.h"

#include <langinfo.h>
#include <locale.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace platform::forms {

// Defined here so that the header does not need the C locale types.
struct Locale::Handle {
  locale_t loc;
};

namespace {

// Values of the C locale for numeric items that glibc leaves unspecified or lacks.
constexpr char kCCurrencyDigits[] = "2";
constexpr char kCCurrencyFormat[] = "0";
constexpr char kCNegativeCurrency[] = "1";
constexpr char kCDigits[] = "2";
constexpr char kCLeadingZero[] = "1";
constexpr char kCNegativeNumber[] = "1";
constexpr char kCNegativeSign[] = "-";
constexpr char kCDecimal[] = ".";

// A strftime pattern split into conversions ("%d", "%-m", "%Ey") and literal text.
struct Piece {
  bool conversion;
  char letter;  // the conversion letter, flags and modifiers dropped
  std::string text;
};

std::vector<Piece> SplitPattern(std::string_view pattern) {
  std::vector<Piece> pieces;
  for (size_t i = 0; i < pattern.size();) {
    if (pattern[i] == '%' && i + 1 < pattern.size()) {
      size_t j = i + 1;
      while (j < pattern.size() && std::strchr("-_0^#EO", pattern[j]) != nullptr) ++j;
      // A pattern that ends inside a conversion, such as "%d%-", loses that unfinished tail.
      if (j >= pattern.size()) break;
      if (pattern[j] == '%') {
        // "%%" is stored as a bare "%", so code that rebuilds a pattern from pieces must double it
        // again.
        pieces.push_back({false, 0, "%"});
      } else if (pattern[j] == 'n' || pattern[j] == 't') {
        pieces.push_back({false, 0, " "});
      } else {
        pieces.push_back({true, pattern[j], std::string(pattern.substr(i, j + 1 - i))});
      }
      i = j + 1;
    } else {
      const size_t start = i;
      while (i < pattern.size() && pattern[i] != '%') ++i;
      if (i == start) ++i;  // a lone trailing '%'
      pieces.push_back({false, 0, std::string(pattern.substr(start, i - start))});
    }
  }
  return pieces;
}

// Literal text in a picture string: ASCII letters are quoted so that they are not taken
// for fields.
void AppendLiteral(std::string_view text, std::string* out) {
  // Tracks whether a quoted run is open. Quotes are written only where letters start or stop, so "
  // de " becomes " 'de' ".
  bool quoted = false;
  for (char c : text) {
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (letter != quoted) {
      out->push_back('\'');
      quoted = letter;
    }
    if (c == '\'') {
      out->append("''");
    } else {
      out->push_back(c);
    }
  }
  // Closes a run that reaches the end of the text, so that the next field is not swallowed by the
  // quotes.
  if (quoted) out->push_back('\'');
}

// A flagged conversion has at least three characters ("%-d"); only the first flag is looked at.
bool HasMinusFlag(const Piece& p) { return p.text.size() > 2 && p.text[1] == '-'; }

// How a strftime conversion appears in a picture; `unpadded` is for the "-" flag.
struct FieldPicture {
  char letter;
  const char* padded;
  const char* unpadded;
};

constexpr FieldPicture kDateFields[] = {
    {'d', "dd", "d"},
    {'e', "d", "d"},
    {'m', "MM", "M"},
    {'y', "yy", "yy"},
    {'Y', "yyyy", "yyyy"},
    {'b', "MMM", "MMM"},
    {'h', "MMM", "MMM"},
    {'B', "MMMM", "MMMM"},
    {'a', "ddd", "ddd"},
    {'A', "dddd", "dddd"},
    {'D', "MM/dd/yy", "MM/dd/yy"},
    {'F', "yyyy-MM-dd", "yyyy-MM-dd"},
};

// Minutes and seconds keep two digits even with the "-" flag. %T, %R, %r and %X have no entry, so
// a pattern using them must pass through ExpandTimePattern first or they vanish from the picture.
constexpr FieldPicture kTimeFields[] = {
    {'H', "HH", "H"},  {'k', "H", "H"},   {'I', "hh", "h"},  {'l', "h", "h"},
    {'M', "mm", "mm"}, {'S', "ss", "ss"}, {'p', "tt", "tt"}, {'P', "tt", "tt"},
};

// A strftime pattern as a picture; conversions without a field (eras, week numbers and
// the like) are dropped.
template <size_t N>
std::string Picture(std::string_view pattern, const FieldPicture (&fields)[N]) {
  // With kDateFields, "%d.%m.%Y" gives "dd.MM.yyyy" and "%-d.%-m.%Y" gives "d.M.yyyy".
  std::string out;
  for (const Piece& p : SplitPattern(pattern)) {
    if (!p.conversion) {
      AppendLiteral(p.text, &out);
      continue;
    }
    // A letter with no match adds nothing, but the literal text around it stays: "%V. %d" gives ".
    // dd".
    for (const FieldPicture& f : fields) {
      if (f.letter == p.letter) {
        out += HasMinusFlag(p) ? f.unpadded : f.padded;
        break;
      }
    }
  }
  return out;
}

// A strftime date pattern as a date picture ("dd.MM.yyyy").
std::string DatePicture(std::string_view pattern) { return Picture(pattern, kDateFields); }

// The time pattern with %r, %T, %R and %X written out.
std::string ExpandTimePattern(std::string_view pattern, std::string_view ampm_pattern,
                              std::string_view time_pattern, int depth = 0) {
  // The depth limit stops endless recursion when a pattern refers to itself, for example a T_FMT
  // that contains %X. At depth 2 the conversion is copied unchanged, and TimePicture later drops
  // it.
  std::string out;
  for (const Piece& p : SplitPattern(pattern)) {
    if (!p.conversion) {
      // Literal runs stop before a '%', so a piece holding one is exactly "%". It is doubled
      // because the result is split again.
      out += p.text == "%" ? "%%" : p.text;
    } else if (p.letter == 'r' && depth < 2) {
      out += ExpandTimePattern(ampm_pattern, ampm_pattern, time_pattern, depth + 1);
    } else if (p.letter == 'X' && depth < 2) {
      out += ExpandTimePattern(time_pattern, ampm_pattern, time_pattern, depth + 1);
    } else if (p.letter == 'T') {
      out += "%H:%M:%S";
    } else if (p.letter == 'R') {
      out += "%H:%M";
    } else {
      out += p.text;
    }
  }
  return out;
}

// An expanded strftime time pattern as a time picture ("HH:mm:ss", "hh:mm:ss tt").
std::string TimePicture(std::string_view pattern) { return Picture(pattern, kTimeFields); }

// The first literal character (not a blank) between two fields of a pattern, or "".
std::string FirstSeparator(std::string_view pattern) {
  // Text ahead of the first field is skipped, and blanks never count, so a pattern with only
  // blanks after its fields returns "" and the caller's fallback applies.
  bool seen_field = false;
  for (const Piece& p : SplitPattern(pattern)) {
    if (p.conversion) {
      seen_field = true;
    } else if (seen_field) {
      for (char c : p.text) {
        if (c != ' ') return std::string(1, c);
      }
    }
  }
  return "";
}

// The date part of the locale's date-and-time display pattern: time and zone fields are
// dropped with the separators that follow them, and runs of blanks become one blank.
std::string LongDatePicture(std::string_view date_time_pattern) {
  // Example: "%a %b %e %H:%M:%S %Y" keeps "%a %b %e  %Y" with two blanks, collapses to "%a %b %e
  // %Y", and ends as "ddd MMM d yyyy".
  std::string kept;
  bool dropping = false;
  for (const Piece& p : SplitPattern(date_time_pattern)) {
    if (p.conversion) {
      dropping = std::strchr("HMSTRrZzpPIlkXsc", p.letter) != nullptr;
      if (!dropping) kept += p.text;
      continue;
    }
    std::string_view text = p.text;
    // Only colons and periods right after a dropped field go. A blank stays, so that date fields
    // on either side of the time do not run together.
    if (dropping) {
      while (!text.empty() && (text.front() == ':' || text.front() == '.')) text.remove_prefix(1);
    }
    kept += p.text == "%" ? std::string("%%") : std::string(text);
    dropping = false;
  }
  // Blanks are collapsed while the text is still a strftime pattern, before DatePicture adds
  // quotes. Leading blanks go as well, because an empty result counts as ending in a blank.
  std::string collapsed;
  for (char c : kept) {
    if (c == ' ' && (collapsed.empty() || collapsed.back() == ' ')) continue;
    collapsed.push_back(c);
  }
  while (!collapsed.empty() && collapsed.back() == ' ') collapsed.pop_back();
  return DatePicture(collapsed);
}

// glibc grouping bytes (each a group size, the last repeating, CHAR_MAX ends grouping)
// in the notation "3;0" (a trailing 0 repeats the last size) or "3" (no repetition).
std::string GroupingText(std::string_view bytes) {
  // Examples: bytes 3,3 give "3;0"; bytes 3,2 give "3;2;0"; bytes 3,127 give "3"; no bytes, or 127
  // first, give "0". Running out of bytes means that the last size repeats.
  std::vector<int> sizes;
  bool repeats = true;
  for (char b : bytes) {
    const int v = static_cast<unsigned char>(b);
    if (v == 0 || v >= 127) {
      repeats = false;
      break;
    }
    sizes.push_back(v);
  }
  if (sizes.empty()) return "0";
  if (repeats) {
    // Equal sizes at the end say no more than the repetition does, so "3;3;0" is shortened to
    // "3;0". Without repetition each size counts and none is removed.
    while (sizes.size() > 1 && sizes[sizes.size() - 1] == sizes[sizes.size() - 2]) {
      sizes.pop_back();
    }
  }
  std::string out;
  for (size_t i = 0; i < sizes.size(); ++i) {
    if (i > 0) out += ';';
    out += std::to_string(sizes[i]);
  }
  if (repeats) out += ";0";
  return out;
}

// Weekday of a yyyymmdd date, 0 = Sunday (Zeller's congruence on the Gregorian calendar).
int WeekdayOf(long yyyymmdd) {
  int y = static_cast<int>(yyyymmdd / 10000);
  int m = static_cast<int>(yyyymmdd / 100 % 100);
  const int d = static_cast<int>(yyyymmdd % 100);
  // January and February count as months 13 and 14 of the year before. For 20000101 this gives m =
  // 13, y = 1999, k = 99, j = 19, so h = (1 + 36 + 99 + 24 + 4 + 95) % 7 = 0, a Saturday, returned
  // as 6.
  if (m < 3) {
    m += 12;
    y -= 1;
  }
  const int k = y % 100;
  const int j = y / 100;
  const int h = (d + 13 * (m + 1) / 5 + k + k / 4 + j / 4 + 5 * j) % 7;  // 0 = Saturday
  return (h + 6) % 7;
}

// Positive currency format 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $" from the monetary conventions.
std::optional<std::string> PositiveCurrencyFormat(int precedes, int separated) {
  // Unspecified values arrive as -1 or 127 from CharItem, fall outside these ranges, and make the
  // caller use its C-locale constant. A separation of 2 is treated like 1.
  if (precedes < 0 || precedes > 1 || separated < 0 || separated > 2) return std::nullopt;
  return std::to_string(precedes ? (separated ? 2 : 0) : (separated ? 3 : 1));
}

// Negative currency format 0 to 15 from the monetary conventions.
std::optional<std::string> NegativeCurrencyFormat(int precedes, int separated, int sign_position) {
  if (precedes < 0 || precedes > 1 || separated < 0 || separated > 2 || sign_position < 0 ||
      sign_position > 4) {
    return std::nullopt;
  }
  // Rows: symbol before / after the amount; columns: sign position 0 (parentheses),
  // 1 (before all), 2 (after all), 3 (just before the symbol), 4 (just after the symbol).
  static constexpr int kJoined[2][5] = {{4, 5, 7, 6, 7}, {0, 1, 3, 1, 2}};
  static constexpr int kSpaced[2][5] = {{15, 8, 10, 13, 10}, {14, 9, 11, 9, 12}};
  // precedes is the row index, so the first row serves a symbol after the amount. Symbol after,
  // separated, sign position 1 gives kSpaced[0][1] = 8; symbol before, joined, sign position 1
  // gives kJoined[1][1] = 1.
  return std::to_string(separated ? kSpaced[precedes][sign_position]
                                  : kJoined[precedes][sign_position]);
}

std::string OrDefault(std::string value, const char* fallback) {
  return value.empty() ? std::string(fallback) : value;
}

}  // namespace

// Takes ownership of handle, which must not be null because the destructor dereferences it.
// Copying is deleted, so it is freed once.
Locale::Locale(std::string name, Handle* handle) : name_(std::move(name)), handle_(handle) {}

Locale::~Locale() {
  freelocale(handle_->loc);
  delete handle_;
}

std::shared_ptr<const Locale> Locale::Open(std::string_view name) {
  // The view need not end in a null character, which newlocale requires, hence the copy.
  const std::string wanted(name);
  locale_t loc = newlocale(LC_ALL_MASK, wanted.c_str(), static_cast<locale_t>(nullptr));
  if (loc == static_cast<locale_t>(nullptr)) return nullptr;
  std::string resolved = wanted;
  // For the environment's locale the name is taken from LC_NUMERIC, even if other categories use
  // different locales.
  if (resolved.empty()) {
    const char* numeric = nl_langinfo_l(_NL_LOCALE_NAME(LC_NUMERIC), loc);
    resolved = numeric != nullptr ? numeric : "";
  }
  // The constructor is private, so std::make_shared cannot call it.
  return std::shared_ptr<const Locale>(new Locale(std::move(resolved), new Handle{loc}));
}

std::shared_ptr<const Locale> Locale::Classic() {
  static const std::shared_ptr<const Locale> classic = Open("C");
  return classic;
}

std::string Locale::RawItem(int item) const {
  // The text belongs to the locale, so it is copied out. The copy stops at the first null byte,
  // which also ends the grouping byte strings.
  const char* text = nl_langinfo_l(static_cast<nl_item>(item), handle_->loc);
  return text != nullptr ? text : "";
}

int Locale::CharItem(int item) const {
  const char* text = nl_langinfo_l(static_cast<nl_item>(item), handle_->loc);
  // Reading the byte as signed char makes 0xFF come out as -1 on every platform, the same value as
  // for a missing text. Callers reject it by range.
  return text != nullptr ? static_cast<signed char>(text[0]) : -1;
}

std::optional<std::string> Locale::Item(uint32_t lctype) const {
  if (lctype >= LOCALE_SDAYNAME1 && lctype < LOCALE_SDAYNAME1 + 7) {
    // Items start at Monday but glibc's days start at Sunday, so the offset is rotated: 0 becomes
    // DAY_2, and 6 becomes (6 + 1) % 7 = 0, DAY_1.
    return RawItem(DAY_1 + static_cast<int>((lctype - LOCALE_SDAYNAME1 + 1) % 7));
  }
  if (lctype >= LOCALE_SABBREVDAYNAME1 && lctype < LOCALE_SABBREVDAYNAME1 + 7) {
    return RawItem(ABDAY_1 + static_cast<int>((lctype - LOCALE_SABBREVDAYNAME1 + 1) % 7));
  }
  if (lctype >= LOCALE_SMONTHNAME1 && lctype < LOCALE_SMONTHNAME1 + 12) {
    return RawItem(MON_1 + static_cast<int>(lctype - LOCALE_SMONTHNAME1));
  }
  if (lctype >= LOCALE_SABBREVMONTHNAME1 && lctype < LOCALE_SABBREVMONTHNAME1 + 12) {
    return RawItem(ABMON_1 + static_cast<int>(lctype - LOCALE_SABBREVMONTHNAME1));
  }
  const auto time_pattern = [&] {
    // T_FMT serves both as the pattern to expand and as the meaning of %X inside it.
    return ExpandTimePattern(RawItem(T_FMT), RawItem(T_FMT_AMPM), RawItem(T_FMT));
  };
  switch (lctype) {
    case LOCALE_ICALENDARTYPE:
      return "1";
    case LOCALE_ICURRDIGITS: {
      const int digits = CharItem(__FRAC_DIGITS);
      if (digits < 0 || digits > 9) return kCCurrencyDigits;
      return std::to_string(digits);
    }
    case LOCALE_ICURRENCY:
      return PositiveCurrencyFormat(CharItem(__P_CS_PRECEDES), CharItem(__P_SEP_BY_SPACE))
          .value_or(kCCurrencyFormat);
    case LOCALE_INEGCURR:
      return NegativeCurrencyFormat(CharItem(__N_CS_PRECEDES), CharItem(__N_SEP_BY_SPACE),
                                    CharItem(__N_SIGN_POSN))
          .value_or(kCNegativeCurrency);
    case LOCALE_IDIGITS:
      return kCDigits;
    case LOCALE_ILZERO:
      return kCLeadingZero;
    case LOCALE_INEGNUMBER:
      return kCNegativeNumber;
    case LOCALE_IFIRSTDAYOFWEEK: {
      // A 32-bit word item comes back in the low half of the pointer; the high half is
      // not defined for locales loaded from the archive.
      const auto week_start = static_cast<uint32_t>(
          reinterpret_cast<uintptr_t>(nl_langinfo_l(_NL_TIME_WEEK_1STDAY, handle_->loc)));
      const int first = CharItem(_NL_TIME_FIRST_WEEKDAY);
      // The first weekday counts from 1, relative to the weekday of the reference date. With
      // 19971130, a Sunday, and first = 2, this gives (0 + 2 - 1 + 7) % 7 = 1, then (1 + 6) % 7 =
      // 0, Monday. Adding 7 keeps the dividend from going negative when first is 0.
      const int sunday_based = (WeekdayOf(static_cast<long>(week_start)) + first - 1 + 7) % 7;
      return std::to_string((sunday_based + 6) % 7);  // 0 = Monday ... 6 = Sunday
    }
    case LOCALE_IFIRSTWEEKOFYEAR: {
      const int minimal_days = CharItem(_NL_TIME_WEEK_1STWEEK);
      // "1" stands for the first full week, "2" for the first week with at least four days, and
      // "0" for the week containing January 1.
      return minimal_days == 7 ? "1" : minimal_days == 4 ? "2" : "0";
    }
    case LOCALE_IMEASURE:
      return CharItem(_NL_MEASUREMENT_MEASUREMENT) == 2 ? "1" : "0";
    case LOCALE_ITIME: {
      const std::string picture = TimePicture(time_pattern());
      // A lower-case h is the 12-hour field: "hh:mm:ss tt" gives "0" and "HH:mm:ss" gives "1".
      return picture.find('h') != std::string::npos ? "0" : "1";
    }
    case LOCALE_ITLZERO: {
      const std::string picture = TimePicture(time_pattern());
      return (picture.find("HH") != std::string::npos || picture.find("hh") != std::string::npos)
                 ? "1"
                 : "0";
    }
    case LOCALE_ITIMEMARKPOSN: {
      // Uses the AM/PM pattern because a 24-hour T_FMT has no mark to locate. "tt hh:mm" gives
      // "1"; a picture lacking the mark or the hour gives "0".
      const std::string picture = TimePicture(RawItem(T_FMT_AMPM));
      const size_t mark = picture.find('t');
      const size_t hour = picture.find_first_of("hH");
      return (mark != std::string::npos && hour != std::string::npos && mark < hour) ? "1" : "0";
    }
    case LOCALE_S1159:
      return RawItem(AM_STR);
    case LOCALE_S2359:
      return RawItem(PM_STR);
    case LOCALE_SCURRENCY:
      return RawItem(__CURRENCY_SYMBOL);
    case LOCALE_SDATE:
      return OrDefault(FirstSeparator(RawItem(D_FMT)), "/");
    case LOCALE_STIME:
      // Expansion must come first: "%T" holds no literal text, while "%H:%M:%S" yields ":".
      return OrDefault(FirstSeparator(time_pattern()), ":");
    case LOCALE_SDECIMAL:
      return OrDefault(RawItem(RADIXCHAR), kCDecimal);
    case LOCALE_STHOUSAND:
      // No fallback here, since an empty text is a real answer: the locale does not separate
      // thousands.
      return RawItem(THOUSEP);
    case LOCALE_SGROUPING:
      return GroupingText(RawItem(__GROUPING));
    case LOCALE_SLIST:
      return OrDefault(RawItem(RADIXCHAR), kCDecimal) == "," ? ";" : ",";
    case LOCALE_SSHORTDATE:
      return DatePicture(RawItem(D_FMT));
    case LOCALE_SLONGDATE:
      return LongDatePicture(RawItem(_DATE_FMT));
    case LOCALE_STIMEFORMAT:
      return TimePicture(time_pattern());
    case LOCALE_SMONDECIMALSEP:
      // Falls back from the monetary separator to the numeric one, then to ".". The inner
      // temporary lives until the outer call has copied it.
      return OrDefault(RawItem(__MON_DECIMAL_POINT),
                       OrDefault(RawItem(RADIXCHAR), kCDecimal).c_str());
    case LOCALE_SMONTHOUSANDSEP:
      return RawItem(__MON_THOUSANDS_SEP);
    case LOCALE_SMONGROUPING:
      return GroupingText(RawItem(__MON_GROUPING));
    case LOCALE_SNEGATIVESIGN:
      return OrDefault(RawItem(__NEGATIVE_SIGN), kCNegativeSign);
    case LOCALE_SPOSITIVESIGN:
      return RawItem(__POSITIVE_SIGN);
    default:
      return std::nullopt;
  }
}

std::shared_ptr<const Locale> UserDefaultLocale() {
  static const std::shared_ptr<const Locale> user = [] {
    // Runs once per process, so later changes to the environment variables have no effect on the
    // result.
    std::shared_ptr<const Locale> env = Locale::Open("");
    return env ? env : Locale::Classic();
  }();
  return user;
}

namespace {
// Null until the thread sets a locale; the shared pointer keeps that locale alive for as long as
// it is set.
thread_local std::shared_ptr<const Locale> t_thread_locale;
}  // namespace

std::shared_ptr<const Locale> GetThreadLocale() {
  return t_thread_locale ? t_thread_locale : UserDefaultLocale();
}

void SetThreadLocale(std::shared_ptr<const Locale> locale) { t_thread_locale = std::move(locale); }

std::string GetLocaleStr(const Locale& locale, uint32_t lctype, std::string_view default_text) {
  std::optional<std::string> item = locale.Item(lctype);
  // Only a missing value selects the default; an item whose text is empty is returned as "".
  return item ? *std::move(item) : std::string(default_text);
}

}  // namespace platform::forms
