// The runtime's readers of text: integers, floats, times, string-list text, float
// pictures and date pictures. Conversions that succeed must be consistent with the
// writers.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/forms/conversions.h"
#include "platform/forms/date_time.h"
#include "platform/forms/exceptions.h"
#include "platform/forms/format_settings.h"
#include "platform/forms/string_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace pf = platform::forms;
  if (size < 1) return 0;
  pf::TFormatSettings fs;
  if (data[0] & 0x80) {
    fs.decimal_separator = ",";
    fs.thousand_separator = ".";
    fs.date_separator = ".";
  }
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  try {
    int64_t i = 0;
    if (pf::TryStrToInt64(text, &i) && text.find_first_of("$xX") == std::string_view::npos &&
        pf::StrToInt64(pf::IntToStr(i)) != i) {
      std::abort();
    }
    double d = 0;
    if (pf::TextToFloat(text, &d, fs)) {
      double back = 0;
      if (!pf::TextToFloat(pf::FloatToStrF(d, pf::ffGeneral, 17, 0, fs), &back, fs)) std::abort();
      if (std::isfinite(d) && back != d) std::abort();
    }
    // A time read is a time of day, and the runtime's text of it reads back the same.
    pf::TDateTime t = 0;
    if (pf::TryStrToTime(text, &t, fs)) {
      if (!(t >= 0 && t < 1)) std::abort();
      const std::string written =
          pf::FormatDateTime("hh:nn:ss\"" + fs.decimal_separator + "\"zzz", t, fs);
      pf::TDateTime back = -1;
      if (!pf::TryStrToTime(written, &back, fs) || std::abs(back - t) > 1e-9) std::abort();
    }
    pf::TStringList lines;
    lines.SetText(text);
    pf::TStringList again;
    again.SetText(lines.Text());
    if (!again.Equals(lines)) std::abort();
    pf::FormatFloat(text, -1234.5678, fs);
    pf::FormatFloat(text, 0.0, fs);
    pf::FormatFloat(text, 1e300, fs);
    pf::FormatDateTime(text, 44000.5625, fs);
  } catch (const pf::Exception&) {
  }
  return 0;
}
