/*
 * Makes starting codebooks from a seeded generator and prints codebook sets as C++ source.
 * SeedCodebooks sizes its tables from the parameter set, and View lends them out as plain
 * pointers. CodebookFileText first writes the arrays and then a table that refers to them by name,
 * so both halves must build names in the same way and agree on which sets share tables.
 */
#include "testing/codecs/music/owned_codebooks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

#include "player/codecs/music/music_config.h"

namespace plenar::music {
namespace {

constexpr int kSpectrumSizeIndex[3] = {kSizeSpectrumLong, kSizeSpectrumMedium, kSizeSpectrumShort};
constexpr int kBarkSizeIndex[3] = {kSizeBarkLong, kSizeBarkMedium, kSizeBarkShort};
constexpr const char* kKindNames[3] = {"Long", "Medium", "Short"};

// The range is symmetric, so -32768 is never stored.
int16_t Stored(double v) {
  const double r = std::nearbyint(v);
  return static_cast<int16_t>(std::clamp(r, -32767.0, 32767.0));
}

// Box-Muller over the engine's 32-bit output, so the values are the same with every
// standard library.
double Gaussian(std::mt19937& random) {
  // Adding 1 keeps u1 above 0, where the logarithm would be infinite. The smallest u1 bounds the
  // result's magnitude at about 6.66. Two separate statements also fix which draw goes to which
  // factor.
  const double u1 = (static_cast<double>(random()) + 1.0) / 4294967297.0;
  const double u2 = static_cast<double>(random()) / 4294967296.0;
  return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
}

void AppendInts(std::string* out, const std::string& name, const std::vector<int16_t>& v) {
  char line[64];
  std::snprintf(line, sizeof line, "const int16_t %s[%zu] = {", name.c_str(), v.size());
  *out += line;
  for (size_t i = 0; i < v.size(); ++i) {
    if (i % 16 == 0) *out += "\n   ";
    std::snprintf(line, sizeof line, " %d,", v[i]);
    *out += line;
  }
  *out += "\n};\n";
}

void AppendFloats(std::string* out, const std::string& name, const std::vector<float>& v) {
  char line[64];
  std::snprintf(line, sizeof line, "const float %s[%zu] = {", name.c_str(), v.size());
  *out += line;
  for (size_t i = 0; i < v.size(); ++i) {
    if (i % 8 == 0) *out += "\n   ";
    // Nine significant digits give every float back exactly; a literal needs a point or
    // an exponent before its suffix.
    std::snprintf(line, sizeof line, "%.9g", static_cast<double>(v[i]));
    std::string text = line;
    // The value 2 prints as "2" and becomes "2.0f"; "1e-05" already has an exponent and only gets
    // the suffix.
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    *out += " " + text + "f,";
  }
  *out += "\n};\n";
}

// Spectrum tables are left out on purpose: they are written for each set, and only the remaining
// tables can be shared.
bool SharesEnvelopes(const OwnedCodebooks& a, const OwnedCodebooks& b) {
  for (int kind = 0; kind < 3; ++kind) {
    if (a.bark[kind] != b.bark[kind]) return false;
  }
  return a.peak == b.peak && a.lsp == b.lsp;
}

}  // namespace

MusicCodebooks OwnedCodebooks::View() const {
  MusicCodebooks view{};
  for (int kind = 0; kind < 3; ++kind) {
    view.spectrum[kind][0] = spectrum[kind][0].data();
    view.spectrum[kind][1] = spectrum[kind][1].data();
    view.bark[kind] = bark[kind].data();
  }
  view.peak = peak.data();
  view.lsp = lsp.data();
  return view;
}

// All tables draw from one generator in turn, so changing a size, a loop's order or the number of
// draws alters every random table filled after that point.
OwnedCodebooks SeedCodebooks(int param_set, uint32_t seed) {
  const MusicCoderParams& p = ParamSet(param_set);
  std::mt19937 random(seed);
  OwnedCodebooks books;
  books.param_set = param_set;
  for (int kind = 0; kind < 3; ++kind) {
    for (int ab = 0; ab < 2; ++ab) {
      auto& v = books.spectrum[kind][ab];
      v.resize(p.codebook_sizes[kSpectrumSizeIndex[kind]]);
      for (auto& x : v) x = Stored(1448.0 * Gaussian(random));
    }
  }
  for (int kind = 0; kind < 3; ++kind) {
    auto& v = books.bark[kind];
    v.resize(p.codebook_sizes[kBarkSizeIndex[kind]]);
    // The spread is 1024 here and about 2867 for the peak table. Even a draw of 6.66 stays near
    // 19100 in the wider one, well inside the clamp of Stored.
    for (auto& x : v) x = Stored(2048.0 * 0.5 * Gaussian(random));
  }
  books.peak.resize(p.codebook_sizes[kSizePeak]);
  for (auto& x : books.peak) x = Stored(2048.0 * 1.4 * Gaussian(random));
  const int order = p.lpc_order;
  const int stage1 = 1 << p.lsp_stage1_bits;
  const int split = 1 << p.lsp_split_bits;
  const double pi = 3.14159265358979323846;
  for (int r = 0; r < stage1; ++r) {
    std::vector<float> row(order);
    for (int i = 0; i < order; ++i) {
      // Centres sit in the middle of equal slices of 0 to pi: for an order of 4 they are about
      // 0.39, 1.18, 1.96 and 2.75, before the random shift.
      row[i] = static_cast<float>(pi * (i + 0.5) / order + 0.08 * Gaussian(random));
    }
    // The shifts can make neighbours change places, so the row is sorted again. Clamping
    // afterwards cannot undo the order, though values at a bound may become equal.
    std::sort(row.begin(), row.end());
    for (float& x : row) x = std::clamp(x, 0.01f, 3.13f);
    books.lsp.insert(books.lsp.end(), row.begin(), row.end());
  }
  for (int r = 0; r < split; ++r) {
    for (int i = 0; i < order; ++i) {
      books.lsp.push_back(static_cast<float>(0.02 * Gaussian(random)));
    }
  }
  // The two predictor rows close the table, which then holds (stage1 + split + 2) * order floats.
  // With 8 first-stage rows, 4 split rows and an order of 4 that is 56.
  for (int i = 0; i < order; ++i) books.lsp.push_back(0.5f);
  for (int i = 0; i < order; ++i) books.lsp.push_back(0.25f);
  return books;
}

std::string CodebookFileText(int rate_class, const std::vector<OwnedCodebooks>& sets,
                             const std::vector<std::string>& header) {
  std::string out;
  for (const std::string& line : header) out += "// " + line + "\n";
  out += "// clang-format off\n";
  const std::string prefix = "kClass" + std::to_string(rate_class);
  for (size_t s = 0; s < sets.size(); ++s) {
    const OwnedCodebooks& b = sets[s];
    const std::string set = prefix + "Set" + std::to_string(b.param_set);
    for (int kind = 0; kind < 3; ++kind) {
      AppendInts(&out, set + "Spectrum" + kKindNames[kind] + "A", b.spectrum[kind][0]);
      AppendInts(&out, set + "Spectrum" + kKindNames[kind] + "B", b.spectrum[kind][1]);
    }
    // Leaves out tables equal to the first set's. The test must match the one that picks the
    // shared name below, or the table would name arrays that were never written. The first set
    // always writes its own.
    if (s > 0 && SharesEnvelopes(b, sets[0])) continue;
    for (int kind = 0; kind < 3; ++kind) {
      AppendInts(&out, set + "Bark" + kKindNames[kind], b.bark[kind]);
    }
    AppendInts(&out, set + "Peak", b.peak);
    AppendFloats(&out, set + "Lsp", b.lsp);
  }
  out += "const MusicCodebooks kCodebooksClass" + std::to_string(rate_class) + "[] = {\n";
  for (const OwnedCodebooks& b : sets) {
    const std::string set = prefix + "Set" + std::to_string(b.param_set);
    // Sets of one class that share their envelope, peak and LSP tables name the first's.
    const std::string shared =
        SharesEnvelopes(b, sets[0]) ? prefix + "Set" + std::to_string(sets[0].param_set) : set;
    out += "    {{";
    for (int kind = 0; kind < 3; ++kind) {
      out += "{" + set + "Spectrum" + kKindNames[kind] + "A, " + set + "Spectrum" +
             kKindNames[kind] + "B}";
      // After the third kind the separator closes the spectrum group and opens the bark group, so
      // the braces balance only with exactly three kinds.
      out += kind < 2 ? ", " : "},\n     {";
    }
    for (int kind = 0; kind < 3; ++kind) {
      out += shared + "Bark" + kKindNames[kind] + (kind < 2 ? ", " : "},\n     ");
    }
    out += shared + "Peak, " + shared + "Lsp},\n";
  }
  out += "};\n// clang-format on\n";
  return out;
}

}  // namespace plenar::music
