// Fonts and text on Pango: a private font map over a fixed set of font files, layouts
// without kerning or ligatures, glyphs rendered to one-bit coverage and painted by the
// context.
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <list>
#include <optional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/gdi/dc_internal.h"
#include "platform/gdi/metafile_internal.h"

namespace platform::gdi {
namespace internal {
std::atomic<uint64_t> text_cell_pixels{0};
std::atomic<uint64_t> text_layouts{0};
std::atomic<uint64_t> text_layout_bytes{0};
std::atomic<uint64_t> text_position_bytes{0};
}  // namespace internal

class Font {
 public:
  LogFont log;
  std::string family;
  int32_t em_px = 0;  // absolute size handed to Pango
  TextMetric metrics;
  // Lines drawn here rather than by Pango, whose thin unantialiased rectangles can miss
  // every pixel centre: offsets below the baseline (negative above) and thicknesses.
  int32_t underline_offset = 1, underline_thickness = 1;
  int32_t strike_offset = -3, strike_thickness = 1;
};

namespace {

constexpr const char* kFontsConf =
#include "platform/gdi/fonts_conf.inc"
    ;

constexpr const char* kFontFiles[] = {
    "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSans-Italic.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSans-BoldItalic.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
    "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc",
};

// One font map and context for the process; Pango's objects are not thread-safe, so
// every use holds the lock. The pieces of a long line are laid out in the direction of
// the whole line: one context for each.
// The widths of long lines measured lately: controls and plots measure the same caption
// or title again and again as they lay out and draw it, and a long line costs its
// length each time.
struct MeasuredLine {
  std::string family;
  int32_t em_px, weight, extra;
  bool italic;
  std::string text;
  int32_t width;
};

struct FontSystem {
  std::mutex mutex;
  PangoFontMap* map = nullptr;
  PangoContext* context = nullptr;
  PangoContext* ltr_context = nullptr;
  PangoContext* rtl_context = nullptr;
  std::list<MeasuredLine> measured;  // the latest first
  size_t measured_bytes = 0;
};

// The system's text settings on a context of the font map.
PangoContext* MakeContext(PangoFontMap* map) {
  PangoContext* context = pango_font_map_create_context(map);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_NONE);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_FULL);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
  pango_cairo_context_set_font_options(context, options);
  cairo_font_options_destroy(options);
  pango_cairo_context_set_resolution(context, 96);
  pango_context_set_round_glyph_positions(context, TRUE);
  return context;
}

FontSystem& Fonts() {
  static FontSystem* system = [] {
    auto* fs = new FontSystem();
    // Pango's font map starts a thread that loads fontconfig's default configuration;
    // loaded here first, that thread finds it done instead of parsing it while this
    // thread builds its own configuration in the same library.
    FcInit();
    FcConfig* config = FcConfigCreate();
    FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(kFontsConf),
                                   FcTrue);
    for (const char* file : kFontFiles)
      FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(file));
    fs->map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
    pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(fs->map), config);
    FcConfigDestroy(config);
    pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(fs->map), 96);
    fs->context = MakeContext(fs->map);
    fs->ltr_context = MakeContext(fs->map);
    pango_context_set_base_dir(fs->ltr_context, PANGO_DIRECTION_LTR);
    fs->rtl_context = MakeContext(fs->map);
    pango_context_set_base_dir(fs->rtl_context, PANGO_DIRECTION_RTL);
    return fs;
  }();
  return *system;
}

PangoFontDescription* Describe(const std::string& family, const LogFont& lf, int32_t em_px) {
  PangoFontDescription* d = pango_font_description_new();
  pango_font_description_set_family(d, family.c_str());
  pango_font_description_set_absolute_size(d, static_cast<double>(em_px) * PANGO_SCALE);
  pango_font_description_set_weight(d, static_cast<PangoWeight>(std::clamp(lf.weight ? lf.weight : 400, 100, 1000)));
  pango_font_description_set_style(d, lf.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  return d;
}

// Ascent and descent in pixels of a family at an em size; lock held.
void CellOf(FontSystem& fs, const std::string& family, const LogFont& lf, int32_t em_px,
            int32_t* ascent, int32_t* descent) {
  PangoFontDescription* d = Describe(family, lf, em_px);
  PangoFont* font = pango_font_map_load_font(fs.map, fs.context, d);
  pango_font_description_free(d);
  *ascent = *descent = 0;
  if (font == nullptr) return;
  PangoFontMetrics* m = pango_font_get_metrics(font, nullptr);
  *ascent = PANGO_PIXELS(pango_font_metrics_get_ascent(m));
  *descent = PANGO_PIXELS(pango_font_metrics_get_descent(m));
  pango_font_metrics_unref(m);
  g_object_unref(font);
}

PangoLayout* MakeLayout(FontSystem& fs, const Font& font, std::string_view text, int32_t char_extra,
                        PangoContext* context = nullptr) {
  internal::text_layouts.fetch_add(1, std::memory_order_relaxed);
  internal::text_layout_bytes.fetch_add(text.size(), std::memory_order_relaxed);
  PangoLayout* layout = pango_layout_new(context ? context : fs.context);
  // A piece of a line takes the whole line's direction, not its own first letter's.
  if (context) pango_layout_set_auto_dir(layout, FALSE);
  PangoFontDescription* d = Describe(font.family, font.log, font.em_px);
  pango_layout_set_font_description(layout, d);
  pango_font_description_free(d);
  PangoAttrList* attrs = pango_attr_list_new();
  // The system places glyphs by their advances alone.
  pango_attr_list_insert(attrs, pango_attr_font_features_new("kern 0, liga 0, clig 0"));
  if (char_extra != 0)
    pango_attr_list_insert(attrs, pango_attr_letter_spacing_new(char_extra * PANGO_SCALE));
  pango_layout_set_attributes(layout, attrs);
  pango_attr_list_unref(attrs);
  pango_layout_set_single_paragraph_mode(layout, TRUE);
  // Text from scripts and files may be malformed: bad sequences show as U+FFFD.
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
    pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
  } else {
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    pango_layout_set_text(layout, valid, -1);
    g_free(valid);
  }
  return layout;
}

int32_t LayoutWidth(PangoLayout* layout) {
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  return PANGO_PIXELS(logical.width);
}

// Lines of many direction runs cost Pango's layout the square of their runs, so a line
// longer than kPieceBytes is laid out in pieces. A piece ends where the embedding level
// changes with one side at the line's own level: no run that is reordered or shaped
// together crosses there. Only a stretch four times as long without such a place is cut
// at any change of level. The pieces are laid out in the line's direction and stand side
// by side in its order; a later piece keeps the line's tab stops. A shorter line is one
// layout.
constexpr size_t kPieceBytes = 1024;

// Where the pieces after the first start (byte offsets); none for a line of one piece.
std::vector<size_t> PieceStarts(std::string_view text, bool* rtl) {
  std::vector<size_t> starts;
  *rtl = false;
  if (text.size() <= kPieceBytes) return starts;
  // The direction from the first strong character, left to right without one, as a
  // layout takes it.
  PangoDirection dir = PANGO_DIRECTION_NEUTRAL;
  guint8* levels =
      pango_log2vis_get_embedding_levels(text.data(), static_cast<int>(text.size()), &dir);
  if (levels == nullptr) return starts;
  *rtl = dir == PANGO_DIRECTION_RTL || dir == PANGO_DIRECTION_WEAK_RTL;
  const guint8 base = *rtl ? 1 : 0;
  size_t start = 0, safe = 0, any = 0;
  size_t k = 0;  // the character at byte b
  for (size_t b = 0; b < text.size(); ++b) {
    if ((static_cast<uint8_t>(text[b]) & 0xC0) == 0x80) continue;
    if (k > 0 && levels[k] != levels[k - 1]) {
      any = b;
      if (levels[k] == base || levels[k - 1] == base) safe = b;
    }
    ++k;
    if (b - start >= kPieceBytes && safe > start) {
      starts.push_back(start = safe);
    } else if (b - start >= 4 * kPieceBytes && any > start) {
      starts.push_back(start = any);
    }
  }
  g_free(levels);
  return starts;
}

// A line laid out: one layout, or the pieces of a long line. Pango units throughout.
class LineLayout {
 public:
  // Requires fs.mutex. Malformed UTF-8 is laid out as layouts make it valid.
  // A line that runs left to right is laid out only as far as `limit` (Pango units)
  // reaches: what lies past it cannot show.
  LineLayout(FontSystem& fs, const Font& font, std::string_view text, int32_t char_extra,
             int64_t limit = INT64_MAX) {
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
      text_.assign(text);
    } else {
      gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
      text_ = valid;
      g_free(valid);
    }
    bool rtl = false;
    const std::vector<size_t> starts = PieceStarts(text_, &rtl);
    if (starts.empty()) {
      Add(0, MakeLayout(fs, font, text_, char_extra));
      return;
    }
    PangoContext* context = rtl ? fs.rtl_context : fs.ltr_context;
    int32_t tab = 0;  // the distance between tab stops, when the line has tabs
    if (text_.find('\t') != std::string::npos) {
      PangoLayout* probe = MakeLayout(fs, font, "\t", char_extra, context);
      tab = LogicalWidth(probe);
      g_object_unref(probe);
    }
    for (size_t i = 0; i <= starts.size() && (rtl || width_ < limit); ++i) {
      const size_t begin = i == 0 ? 0 : starts[i - 1];
      const size_t end = i < starts.size() ? starts[i] : text_.size();
      PangoLayout* layout = MakeLayout(fs, font, std::string_view(text_).substr(begin, end - begin),
                                       char_extra, context);
      if (tab > 0 && !rtl && width_ > 0) {
        // The line's stops, counted from this piece's start; Pango goes on past the
        // second at the same distance.
        const int32_t first = tab - width_ % tab;
        PangoTabArray* tabs = pango_tab_array_new(2, FALSE);
        pango_tab_array_set_tab(tabs, 0, PANGO_TAB_LEFT, first);
        pango_tab_array_set_tab(tabs, 1, PANGO_TAB_LEFT, first + tab);
        pango_layout_set_tabs(layout, tabs);
        pango_tab_array_free(tabs);
      }
      Add(begin, layout);
    }
    // Right to left, the first piece stands at the right.
    if (rtl)
      for (Piece& p : pieces_) p.x = width_ - p.x - LogicalWidth(p.layout);
  }
  ~LineLayout() {
    for (Piece& p : pieces_) g_object_unref(p.layout);
  }
  LineLayout(const LineLayout&) = delete;
  LineLayout& operator=(const LineLayout&) = delete;

  const std::string& text() const { return text_; }
  int32_t Width() const { return PANGO_PIXELS(width_); }
  int32_t Baseline() const { return PANGO_PIXELS(pango_layout_get_baseline(pieces_[0].layout)); }

  // Draws the line, or adds its outlines to the path, with its top left corner at (x, y)
  // in user space. Pieces wholly outside [from, to) (user x) are left out.
  void Show(cairo_t* cr, double x, double y, bool path, double from = -HUGE_VAL,
            double to = HUGE_VAL) const {
    for (const Piece& p : pieces_) {
      const double left = x + static_cast<double>(p.x) / PANGO_SCALE;
      const double right = left + static_cast<double>(LogicalWidth(p.layout)) / PANGO_SCALE;
      if (pieces_.size() > 1 && (right < from || left >= to)) continue;
      cairo_move_to(cr, left, y);
      if (path)
        pango_cairo_layout_path(cr, p.layout);
      else
        pango_cairo_show_layout(cr, p.layout);
    }
  }

  // Where the characters starting at the given byte offsets of text() (ascending) stand:
  // the cluster each belongs to, and how many grapheme starts precede it. One walk over
  // the runs, whatever the number of offsets.
  struct Cell {
    int32_t leading = 0;  // the cluster's edge its text starts from: right for right to left
    int32_t left = 0, right = 0;
    int32_t graphemes_before = 0;
    bool found = false;
  };
  std::vector<Cell> CellsOf(const std::vector<size_t>& offsets) const {
    internal::text_position_bytes.fetch_add(text_.size(), std::memory_order_relaxed);
    struct Cluster {
      size_t start;
      int32_t left, right;
      bool rtl;
    };
    std::vector<Cluster> clusters;
    // Grapheme starts, by character, over all pieces.
    std::vector<bool> grapheme_start;
    for (const Piece& p : pieces_) {
      PangoLayoutIter* iter = pango_layout_get_iter(p.layout);
      PangoRectangle line;
      pango_layout_iter_get_line_extents(iter, nullptr, &line);
      pango_layout_iter_free(iter);
      int32_t x = p.x + line.x;
      for (GSList* r = pango_layout_get_line_readonly(p.layout, 0)->runs; r; r = r->next) {
        const auto* run = static_cast<const PangoGlyphItem*>(r->data);
        const PangoGlyphString* glyphs = run->glyphs;
        const bool rtl = run->item->analysis.level % 2 != 0;
        for (int i = 0; i < glyphs->num_glyphs;) {
          int j = i;
          int32_t w = 0;
          while (j < glyphs->num_glyphs && glyphs->log_clusters[j] == glyphs->log_clusters[i])
            w += glyphs->glyphs[j++].geometry.width;
          clusters.push_back({p.begin + static_cast<size_t>(run->item->offset) +
                                  static_cast<size_t>(glyphs->log_clusters[i]),
                              x, x + w, rtl});
          x += w;
          i = j;
        }
      }
      int count = 0;
      const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(p.layout, &count);
      for (int i = 0; i + 1 < count; ++i) grapheme_start.push_back(attrs[i].is_cursor_position);
    }
    std::sort(clusters.begin(), clusters.end(),
              [](const Cluster& a, const Cluster& b) { return a.start < b.start; });
    std::vector<Cell> cells(offsets.size());
    size_t c = 0, next = 0, k = 0;
    int32_t graphemes = -1;
    for (size_t b = 0; b < text_.size() && next < offsets.size(); ++b) {
      if ((static_cast<uint8_t>(text_[b]) & 0xC0) == 0x80) continue;
      if (k < grapheme_start.size() && grapheme_start[k]) ++graphemes;
      ++k;
      while (c + 1 < clusters.size() && clusters[c + 1].start <= b) ++c;
      for (; next < offsets.size() && offsets[next] <= b; ++next) {
        Cell& cell = cells[next];
        cell.found = true;
        cell.graphemes_before = std::max(graphemes, 0);
        if (c < clusters.size() && clusters[c].start <= b) {
          const Cluster& cl = clusters[c];
          cell.left = cl.left;
          cell.right = cl.right;
          cell.leading = cl.rtl ? cl.right : cl.left;
        }
      }
    }
    return cells;
  }

  // Grapheme starts in the whole line.
  int32_t Graphemes() const {
    int32_t n = 0;
    for (const Piece& p : pieces_) {
      int count = 0;
      const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(p.layout, &count);
      for (int i = 0; i + 1 < count; ++i) n += attrs[i].is_cursor_position ? 1 : 0;
    }
    return n;
  }

 private:
  struct Piece {
    size_t begin;
    PangoLayout* layout;
    int32_t x;
  };
  static int32_t LogicalWidth(PangoLayout* layout) {
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    return logical.width;
  }
  void Add(size_t begin, PangoLayout* layout) {
    pieces_.push_back({begin, layout, width_});
    width_ += LogicalWidth(layout);
  }

  std::string text_;
  std::vector<Piece> pieces_;
  int32_t width_ = 0;
};

const Font& FontOf(const Dc& dc) {
  static const FontRef kDefault = DefaultGuiFont();
  return dc.font() ? *dc.font() : *kDefault;
}

// Lines from this long on are kept measured, up to kMeasuredBytes of them.
constexpr size_t kMeasuredFrom = kPieceBytes;
constexpr size_t kMeasuredBytes = 4u << 20;

int32_t Measure(const Font& font, std::string_view text, int32_t char_extra) {
  FontSystem& fs = Fonts();
  std::lock_guard<std::mutex> lock(fs.mutex);
  const int32_t weight = font.log.weight;
  const auto same = [&](const MeasuredLine& m) {
    return m.em_px == font.em_px && m.weight == weight && m.italic == font.log.italic &&
           m.extra == char_extra && m.family == font.family && m.text == text;
  };
  const bool keep = text.size() >= kMeasuredFrom && text.size() <= kMeasuredBytes;
  if (keep) {
    for (auto it = fs.measured.begin(); it != fs.measured.end(); ++it) {
      if (!same(*it)) continue;
      fs.measured.splice(fs.measured.begin(), fs.measured, it);
      return it->width;
    }
  }
  const LineLayout line(fs, font, text, char_extra);
  int32_t w = line.Width();
  // Pango spaces letters between characters; the extra follows every character, the
  // last one included.
  if (char_extra != 0 && !text.empty()) w += char_extra;
  if (keep) {
    fs.measured.push_front(
        {font.family, font.em_px, weight, char_extra, font.log.italic, std::string(text), w});
    fs.measured_bytes += text.size();
    while (fs.measured_bytes > kMeasuredBytes) {
      fs.measured_bytes -= fs.measured.back().text.size();
      fs.measured.pop_back();
    }
  }
  return w;
}

// Byte offsets where the characters of text start: a lead byte and its continuation bytes
// make one character.
std::vector<size_t> CharStarts(std::string_view text) {
  std::vector<size_t> starts;
  for (size_t i = 0; i < text.size(); ++i)
    if (i == 0 || (static_cast<uint8_t>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
  return starts;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

std::string MappedFamily(std::string_view face) {
  if (EqualsIgnoreCase(face, "MS Sans Serif") || EqualsIgnoreCase(face, "Arial"))
    return "Liberation Sans";
  if (EqualsIgnoreCase(face, "SimSun") || face == "\xE5\xAE\x8B\xE4\xBD\x93")  // 宋体
    return "WenQuanYi Zen Hei";
  return "DejaVu Sans";
}

namespace {

// A new font: its em size and metrics from the font map.
FontRef MakeFont(const LogFont& lf) {
  auto font = std::make_shared<Font>();
  font->log = lf;
  font->family = MappedFamily(lf.face_name);
  FontSystem& fs = Fonts();
  std::lock_guard<std::mutex> lock(fs.mutex);
  int32_t ascent = 0, descent = 0;
  constexpr int32_t kDefaultCell = 16;
  constexpr int32_t kMaxEm = 2048;
  if (lf.height < 0) {
    font->em_px = std::min(-std::max(lf.height, -kMaxEm), kMaxEm);
    CellOf(fs, font->family, lf, font->em_px, &ascent, &descent);
  } else {
    // A cell height: the largest em size whose cell fits it.
    const int32_t cell = lf.height == 0 ? kDefaultCell : std::min(lf.height, kMaxEm);
    int32_t ref_a = 0, ref_d = 0;
    CellOf(fs, font->family, lf, 100, &ref_a, &ref_d);
    int32_t em = std::max(1, ref_a + ref_d > 0 ? cell * 100 / (ref_a + ref_d) + 2 : cell);
    for (; em > 1; --em) {
      CellOf(fs, font->family, lf, em, &ascent, &descent);
      if (ascent + descent <= cell) break;
    }
    font->em_px = em;
    CellOf(fs, font->family, lf, em, &ascent, &descent);
  }
  TextMetric& tm = font->metrics;
  tm.ascent = ascent;
  tm.descent = descent;
  tm.height = ascent + descent;
  tm.internal_leading = std::max(0, tm.height - font->em_px);
  tm.external_leading = 0;
  tm.weight = lf.weight ? lf.weight : kFwNormal;
  tm.italic = lf.italic;
  tm.underlined = lf.underline;
  tm.struck_out = lf.strike_out;
  tm.char_set = lf.char_set;
  {
    PangoFontDescription* d = Describe(font->family, lf, font->em_px);
    PangoFont* loaded = pango_font_map_load_font(fs.map, fs.context, d);
    pango_font_description_free(d);
    if (loaded != nullptr) {
      PangoFontMetrics* m = pango_font_get_metrics(loaded, nullptr);
      auto px = [](int units) { return (units + (units >= 0 ? PANGO_SCALE / 2 : -PANGO_SCALE / 2)) / PANGO_SCALE; };
      font->underline_offset = std::max(1, -px(pango_font_metrics_get_underline_position(m)));
      font->underline_thickness = std::max(1, px(pango_font_metrics_get_underline_thickness(m)));
      font->strike_offset = -std::max(1, px(pango_font_metrics_get_strikethrough_position(m)));
      font->strike_thickness = std::max(1, px(pango_font_metrics_get_strikethrough_thickness(m)));
      font->underline_offset = std::min(font->underline_offset, std::max(1, descent - font->underline_thickness));
      pango_font_metrics_unref(m);
      g_object_unref(loaded);
    }
  }
  // Scalable, variable pitch, sans serif.
  tm.pitch_and_family = kTmpfFixedPitch | kTmpfVector | kTmpfTrueType | 0x20;
  PangoLayout* layout = MakeLayout(fs, *font, "x", 0);
  tm.ave_char_width = LayoutWidth(layout);
  pango_layout_set_text(layout, "W", 1);
  tm.max_char_width = LayoutWidth(layout);
  g_object_unref(layout);
  return font;
}

// The fonts made so far, the most recently asked for first. Forms and scripts create the
// same fonts again and again, and a new font probes the font map at several sizes, which
// keeps what it loads: past the capacity the least recently used font goes, so that
// the cache does not grow with every new font.
struct FontCache {
  std::mutex mutex;
  std::list<std::pair<LogFont, FontRef>> entries;
};

FontCache& Cache() {
  static FontCache* cache = new FontCache();
  return *cache;
}

}  // namespace

FontRef CreateFontIndirect(const LogFont& lf) {
  FontCache& cache = Cache();
  // Every call gives a font of its own, as a copy of the one kept.
  const auto find = [&]() -> FontRef {
    for (auto it = cache.entries.begin(); it != cache.entries.end(); ++it) {
      if (!(it->first == lf)) continue;
      cache.entries.splice(cache.entries.begin(), cache.entries, it);
      return std::make_shared<Font>(*it->second);
    }
    return nullptr;
  };
  {
    std::lock_guard<std::mutex> lock(cache.mutex);
    if (FontRef font = find()) return font;
  }
  FontRef made = MakeFont(lf);
  {
    std::lock_guard<std::mutex> lock(cache.mutex);
    // Another thread may have made the same font meanwhile.
    if (FontRef font = find()) return font;
    cache.entries.emplace_front(lf, std::make_shared<Font>(*made));
    while (cache.entries.size() > kFontCacheCapacity) {
      cache.entries.pop_back();
    }
  }
  // Pango's own caches are left alone: clearing them races with the font map's loader
  // thread.
  return made;
}

size_t FontCacheSize() {
  FontCache& cache = Cache();
  std::lock_guard<std::mutex> lock(cache.mutex);
  return cache.entries.size();
}

bool FontCacheHolds(const LogFont& lf) {
  FontCache& cache = Cache();
  std::lock_guard<std::mutex> lock(cache.mutex);
  for (const auto& entry : cache.entries)
    if (entry.first == lf) return true;
  return false;
}

LogFont GetLogFont(const FontRef& font) { return font ? font->log : DefaultGuiFont()->log; }

FontRef DefaultGuiFont() {
  static const FontRef font = [] {
    LogFont lf;
    lf.height = -11;
    lf.face_name = "MS Sans Serif";
    return CreateFontIndirect(lf);
  }();
  return font;
}

bool GetTextMetrics(const Dc& dc, TextMetric* tm) {
  if (tm == nullptr) return false;
  *tm = FontOf(dc).metrics;
  return true;
}

bool GetTextExtentPoint(const Dc& dc, std::string_view text, Size* size) {
  if (size == nullptr) return false;
  const Font& font = FontOf(dc);
  size->cx = text.empty() ? 0 : Measure(font, text, DcAccess::CharExtra(dc));
  size->cy = font.metrics.height;
  return true;
}

namespace {

std::vector<int32_t> CharAdvances(const Font& font, std::string_view text, int32_t extra);

// The font's escapement in radians, counter-clockwise.
double EscapementAngle(const Font& font) { return (font.log.escapement % 3600) * M_PI / 1800.0; }

struct TurnedBounds {
  double min_x, min_y, max_x, max_y;
};

// The box of the text cell (corner (left, top), width cx) turned by the font's escapement
// about the reference point (x, y), with a margin of one em for overhanging glyphs.
TurnedBounds TurnedCellBounds(const Font& font, int32_t x, int32_t y, int32_t left,
                              int32_t top, int32_t cx) {
  const double angle = EscapementAngle(font);
  const double c = std::cos(angle), s = std::sin(angle);
  const int32_t margin = font.em_px + 2;
  TurnedBounds b{1e18, 1e18, -1e18, -1e18};
  for (int32_t px : {left - margin, left + cx + margin})
    for (int32_t py : {top - margin, top + font.metrics.height + margin}) {
      const double dx = px - x, dy = py - y;
      // Counter-clockwise on screen, whose y grows downwards.
      const double rx = x + dx * c + dy * s, ry = y - dx * s + dy * c;
      b.min_x = std::min(b.min_x, rx);
      b.max_x = std::max(b.max_x, rx);
      b.min_y = std::min(b.min_y, ry);
      b.max_y = std::max(b.max_y, ry);
    }
  return b;
}

// Records the outlines of the text's glyphs (and of its underline and strike-out) into the
// context's path, as flattened figures in device coordinates.
void RecordTextPath(Dc& dc, const Font& font, int32_t x, int32_t y, int32_t left, int32_t top,
                    int32_t cx, std::string_view text) {
  const TextMetric& tm = font.metrics;
  const Point org = dc.viewport_org();
  const double angle = EscapementAngle(font);
  // The surface covers the turned cell (Pango leaves out glyphs outside the surface), and
  // its corner is added back to the points.
  const auto [min_x, min_y, max_x, max_y] = TurnedCellBounds(font, x, y, left, top, cx);
  const int32_t bx = static_cast<int32_t>(std::floor(min_x)) + org.x;
  const int32_t by = static_cast<int32_t>(std::floor(min_y)) + org.y;
  const int32_t bw = std::clamp(static_cast<int32_t>(std::ceil(max_x - min_x)) + 2, 1,
                                internal::kMaxCoverageSide);
  const int32_t bh = std::clamp(static_cast<int32_t>(std::ceil(max_y - min_y)) + 2, 1,
                                internal::kMaxCoverageSide);
  FontSystem& fs = Fonts();
  std::lock_guard<std::mutex> lock(fs.mutex);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, bw, bh);
  cairo_t* cr = cairo_create(surface);
  cairo_set_tolerance(cr, 0.25);
  cairo_translate(cr, x + org.x - bx, y + org.y - by);
  cairo_rotate(cr, -angle);
  {
    const LineLayout line(fs, font, text, DcAccess::CharExtra(dc));
    line.Show(cr, left - x, top - y + tm.ascent - line.Baseline(), /*path=*/true);
  }
  const double base = top - y + tm.ascent;
  if (font.log.underline)
    cairo_rectangle(cr, left - x, base + font.underline_offset, cx, font.underline_thickness);
  if (font.log.strike_out)
    cairo_rectangle(cr, left - x, base + font.strike_offset, cx, font.strike_thickness);
  cairo_identity_matrix(cr);
  cairo_path_t* path = cairo_copy_path_flat(cr);
  std::vector<Point> figure;
  auto flush = [&](bool closed) {
    DcAccess::AddFigure(dc, std::move(figure), closed);
    figure.clear();
  };
  for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
    const cairo_path_data_t& d = path->data[i];
    auto point = [&] {
      return Point{static_cast<int32_t>(std::lround(path->data[i + 1].point.x)) + bx,
                   static_cast<int32_t>(std::lround(path->data[i + 1].point.y)) + by};
    };
    switch (d.header.type) {
      case CAIRO_PATH_MOVE_TO:
        flush(false);
        figure.push_back(point());
        break;
      case CAIRO_PATH_LINE_TO:
        if (figure.empty() || !(figure.back() == point())) figure.push_back(point());
        break;
      case CAIRO_PATH_CLOSE_PATH:
        flush(true);
        break;
      default:
        break;
    }
  }
  flush(false);
  cairo_path_destroy(path);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

// Text turned by the font's escapement (tenths of a degree, counter-clockwise) about the
// reference point (x, y); (left, top) is the unturned cell's corner.
bool RotatedTextOut(Dc& dc, const Font& font, int32_t x, int32_t y, int32_t left, int32_t top,
                    int32_t cx, const std::optional<Rect>& clip_rect, std::string_view text) {
  const TextMetric& tm = font.metrics;
  const Point org = dc.viewport_org();
  const double angle = EscapementAngle(font);
  const auto [min_x, min_y, max_x, max_y] = TurnedCellBounds(font, x, y, left, top, cx);
  const Rect area = Offset(Rect{static_cast<int32_t>(std::floor(min_x)),
                                static_cast<int32_t>(std::floor(min_y)),
                                static_cast<int32_t>(std::ceil(max_x)) + 1,
                                static_cast<int32_t>(std::ceil(max_y)) + 1},
                           org.x, org.y);
  // Pango renders each glyph whole, however little of it shows.
  if (!area.IsEmpty())
    internal::text_cell_pixels.fetch_add(static_cast<uint64_t>(area.Width()) * area.Height(),
                                         std::memory_order_relaxed);
  Rect visible = Intersect(area, internal::TargetBounds(dc));
  if (clip_rect) visible = Intersect(visible, *clip_rect);
  if (visible.IsEmpty()) return true;
  internal::Coverage cov;
  {
    FontSystem& fs = Fonts();
    std::lock_guard<std::mutex> lock(fs.mutex);
    const int w = visible.Width(), h = visible.Height();
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(surface);
      return false;
    }
    cairo_t* cr = cairo_create(surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_translate(cr, x + org.x - visible.left, y + org.y - visible.top);
    cairo_rotate(cr, -angle);
    {
      const LineLayout line(fs, font, text, DcAccess::CharExtra(dc));
      line.Show(cr, left - x, top - y + tm.ascent - line.Baseline(), /*path=*/false);
    }
    const double base = top - y + tm.ascent;
    if (font.log.underline)
      cairo_rectangle(cr, left - x, base + font.underline_offset, cx, font.underline_thickness);
    if (font.log.strike_out)
      cairo_rectangle(cr, left - x, base + font.strike_offset, cx, font.strike_thickness);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cov.bounds = visible;
    cov.cells.resize(static_cast<size_t>(w) * h);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int yy = 0; yy < h; ++yy)
      for (int xx = 0; xx < w; ++xx)
        cov.cells[static_cast<size_t>(yy) * w + xx] = data[yy * stride + xx] >= 128;
    cairo_surface_destroy(surface);
  }
  internal::PaintCoverage(dc, cov, dc.text_color(), false);
  return true;
}

}  // namespace

bool ExtTextOut(Dc& dc, int32_t x, int32_t y, uint32_t options, const Rect* rect,
                std::string_view text) {
  const Font& font = FontOf(dc);
  const TextMetric& tm = font.metrics;
  const uint32_t align = dc.text_align();
  if (align & kTaUpdateCp) {
    x = dc.current_position().x;
    y = dc.current_position().y;
  }
  const int32_t cx = text.empty() ? 0 : Measure(font, text, DcAccess::CharExtra(dc));
  int32_t left = x;
  if ((align & kTaCenter) == kTaCenter)
    left = x - cx / 2;
  else if (align & kTaRight)
    left = x - cx;
  int32_t top = y;
  if ((align & kTaBaseline) == kTaBaseline)
    top = y - tm.ascent;
  else if (align & kTaBottom)
    top = y - tm.height;
  if (align & kTaUpdateCp) {
    int32_t next = x + cx;
    if ((align & kTaCenter) == kTaCenter)
      next = x;
    else if (align & kTaRight)
      next = x - cx;
    DcAccess::SetCurrent(dc, {next, dc.current_position().y});
  }
  const Point org = dc.viewport_org();
  if (auto* m = DcAccess::Metafile(dc)) {
    // One advance per UTF-16 unit (the second of a pair takes none), so that a player
    // places the glyphs as they are placed here.
    const std::u16string units = internal::Utf8ToUtf16(text);
    const std::vector<size_t> starts = CharStarts(text);
    const std::vector<int32_t> advances = CharAdvances(font, text, DcAccess::CharExtra(dc));
    std::vector<int32_t> dx;
    dx.reserve(units.size());
    for (size_t k = 0; k < starts.size(); ++k) {
      const size_t end = k + 1 < starts.size() ? starts[k + 1] : text.size();
      const size_t n = internal::Utf8ToUtf16(text.substr(starts[k], end - starts[k])).size();
      dx.push_back(advances[k]);
      dx.insert(dx.end(), n > 0 ? n - 1 : 0, 0);
    }
    dx.resize(units.size(), 0);
    Rect cell = Offset(Rect{left, top, left + cx, top + tm.height}, org.x, org.y);
    if (font.log.escapement % 3600 != 0) {
      const auto [min_x, min_y, max_x, max_y] = TurnedCellBounds(font, x, y, left, top, cx);
      cell = Offset(Rect{static_cast<int32_t>(std::floor(min_x)),
                         static_cast<int32_t>(std::floor(min_y)),
                         static_cast<int32_t>(std::ceil(max_x)) + 1,
                         static_cast<int32_t>(std::ceil(max_y)) + 1},
                    org.x, org.y);
    }
    m->Text(dc, x, y, options, rect, units, dx, cell);
    return true;
  }
  std::optional<Rect> clip_rect;
  if (rect && (options & kEtoClipped)) clip_rect = Offset(*rect, org.x, org.y);
  if (DcAccess::Recording(dc)) {
    // Nothing is painted while a path records.
  } else if (rect && (options & kEtoOpaque)) {
    internal::FillDeviceRect(dc, Offset(*rect, org.x, org.y), dc.bk_color());
  } else if (dc.bk_mode() == kOpaque && cx > 0 && font.log.escapement % 3600 == 0) {
    Rect cell = Offset(Rect{left, top, left + cx, top + tm.height}, org.x, org.y);
    if (clip_rect) cell = Intersect(cell, *clip_rect);
    internal::FillDeviceRect(dc, cell, dc.bk_color());
  }
  if (!text.empty() && DcAccess::Recording(dc)) {
    RecordTextPath(dc, font, x, y, left, top, cx, text);
    return true;
  }
  if (text.empty() || dc.target() == nullptr) return true;
  if (font.log.escapement % 3600 != 0) return RotatedTextOut(dc, font, x, y, left, top, cx, clip_rect, text);

  // Glyphs may overhang their cell: render with a margin of one em around it.
  const int32_t margin = font.em_px + 2;
  const Rect area = Offset(Rect{left - margin, top - margin, left + cx + margin,
                                top + tm.height + margin},
                           org.x, org.y);
  // Pango renders each glyph whole, however little of it shows.
  if (!area.IsEmpty())
    internal::text_cell_pixels.fetch_add(static_cast<uint64_t>(area.Width()) * area.Height(),
                                         std::memory_order_relaxed);
  Rect visible = Intersect(area, internal::TargetBounds(dc));
  if (clip_rect) visible = Intersect(visible, *clip_rect);
  if (visible.IsEmpty()) return true;
  internal::Coverage cov;
  {
    FontSystem& fs = Fonts();
    std::lock_guard<std::mutex> lock(fs.mutex);
    const int w = visible.Width(), h = visible.Height();
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(surface);
      return false;
    }
    cairo_t* cr = cairo_create(surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    {
      // A long line is laid out, and drawn, only as far as it reaches the surface.
      const int64_t reach = static_cast<int64_t>(w) + margin - (left + org.x - visible.left);
      const LineLayout line(fs, font, text, DcAccess::CharExtra(dc),
                            std::max<int64_t>(reach, 0) * PANGO_SCALE);
      line.Show(cr, left + org.x - visible.left,
                top + org.y + tm.ascent - line.Baseline() - visible.top,
                /*path=*/false, -margin, w + margin);
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cov.bounds = visible;
    cov.cells.resize(static_cast<size_t>(w) * h);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int yy = 0; yy < h; ++yy)
      for (int xx = 0; xx < w; ++xx)
        cov.cells[static_cast<size_t>(yy) * w + xx] = data[yy * stride + xx] >= 128;
    cairo_surface_destroy(surface);
    // Underline and strike-out span the text's extent.
    const int32_t base = top + org.y + tm.ascent - visible.top;
    auto line = [&](int32_t offset, int32_t thickness) {
      for (int32_t yy = base + offset; yy < base + offset + thickness; ++yy) {
        if (yy < 0 || yy >= h) continue;
        for (int32_t xx = left + org.x - visible.left; xx < left + org.x + cx - visible.left; ++xx)
          if (xx >= 0 && xx < w) cov.cells[static_cast<size_t>(yy) * w + xx] = 1;
      }
    };
    if (font.log.underline) line(font.underline_offset, font.underline_thickness);
    if (font.log.strike_out) line(font.strike_offset, font.strike_thickness);
  }
  internal::PaintCoverage(dc, cov, dc.text_color(), false);
  return true;
}

bool TextOut(Dc& dc, int32_t x, int32_t y, std::string_view text) {
  return ExtTextOut(dc, x, y, 0, nullptr, text);
}

namespace {

// Replaces the end of the part before the last path separator by "..." until the text
// fits; the last component is kept whole. Widths grow with the part kept: the longest that
// fits is searched for.
std::string PathEllipsis(const Font& font, const std::string& text, int32_t width,
                         int32_t extra) {
  const size_t sep = text.find_last_of("\\/");
  if (sep == std::string::npos) return text;
  const std::string tail = text.substr(sep);
  const std::string head = text.substr(0, sep);
  const auto with = [&](size_t n) {
    while (n > 0 && (static_cast<unsigned char>(head[n]) & 0xC0) == 0x80) --n;
    return head.substr(0, n) + "..." + tail;
  };
  // Lengths kept short of the whole head; 0 keeps nothing.
  size_t lo = 0, hi = head.empty() ? 0 : head.size() - 1;
  while (lo < hi) {
    const size_t mid = (lo + hi + 1) / 2;
    if (Measure(font, with(mid), extra) <= width)
      lo = mid;
    else
      hi = mid - 1;
  }
  return with(lo);
}

// The first n bytes of text, moved back to a character boundary.
std::string Utf8Prefix(const std::string& text, size_t n) {
  while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return text.substr(0, n);
}

// The longest start of text that fits width with "..." after it; "..." alone when none.
std::string EndEllipsis(const Font& font, const std::string& text, int32_t width,
                        int32_t extra) {
  size_t lo = 0, hi = text.size();
  // Widths grow with the length: search for the longest start that fits.
  while (lo < hi) {
    const size_t mid = (lo + hi + 1) / 2;
    if (Measure(font, Utf8Prefix(text, mid) + "...", extra) <= width)
      lo = mid;
    else
      hi = mid - 1;
  }
  return Utf8Prefix(text, lo) + "...";
}

// Whole words from the start with "..." after them; the end ellipsis when not even the
// first word fits. Widths grow with the words kept: the most that fit are searched for.
std::string WordEllipsis(const Font& font, const std::string& text, int32_t width,
                         int32_t extra) {
  // Ends of the starts that may be kept: before each run of blanks but the first.
  std::vector<size_t> ends;
  for (size_t blank = text.find(' ', 1); blank != std::string::npos;
       blank = text.find(' ', blank + 1)) {
    const size_t end = text.find_last_not_of(' ', blank);
    if (end != std::string::npos && (ends.empty() || ends.back() != end + 1))
      ends.push_back(end + 1);
  }
  const auto with = [&](size_t k) { return text.substr(0, ends[k]) + "..."; };
  size_t lo = 0, hi = ends.size();  // how many ends fit: search [lo, hi]
  while (lo < hi) {
    const size_t mid = (lo + hi + 1) / 2;
    if (Measure(font, with(mid - 1), extra) <= width)
      lo = mid;
    else
      hi = mid - 1;
  }
  if (lo > 0) return with(lo - 1);
  return EndEllipsis(font, text, width, extra);
}

}  // namespace

namespace {

// One line as drawn: its text without prefixes and the byte ranges of its underlined
// characters.
struct DrawLine {
  std::string text;
  std::vector<std::pair<size_t, size_t>> underlines;
};

DrawLine RemovePrefixes(std::string_view text) {
  DrawLine line;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&' && i + 1 < text.size()) {
      ++i;
      if (text[i] != '&') {
        size_t end = i + 1;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
        line.underlines.emplace_back(line.text.size(), end - i);
      }
    } else if (text[i] == '&') {
      continue;  // a lone '&' at the end
    }
    line.text += text[i];
  }
  return line;
}

// The cells of the characters starting at the given byte offsets (ascending) of text, as
// x ranges matching the widths of text's prefixes, and text's width: one layout for all.
// A character inside a cluster takes the whole cluster. Pango spaces letters by cluster,
// so the extra is added here per cluster to a layout without it.
struct CellSpans {
  std::vector<std::pair<int32_t, int32_t>> spans;
  std::vector<int32_t> leading;  // the edge each character's text starts from
  int32_t width = 0;
};

CellSpans ValidCellsAt(const Font& font, std::string_view text, int32_t extra,
                       const std::vector<size_t>& offsets) {
  CellSpans out;
  if (text.empty()) {
    out.spans.assign(offsets.size(), {0, 0});
    out.leading.assign(offsets.size(), 0);
    return out;
  }
  FontSystem& fs = Fonts();
  std::lock_guard<std::mutex> lock(fs.mutex);
  const LineLayout line(fs, font, text, 0);
  out.width = line.Width() + extra * line.Graphemes();
  for (const LineLayout::Cell& cell : line.CellsOf(offsets)) {
    if (!cell.found) {
      out.spans.emplace_back(out.width, out.width);
      out.leading.push_back(out.width);
      continue;
    }
    const int32_t k = cell.graphemes_before;
    const int32_t a = PANGO_PIXELS(cell.left) + k * extra;
    const int32_t z = PANGO_PIXELS(cell.right) + (k + 1) * extra;
    out.spans.emplace_back(a, z);
    out.leading.push_back(cell.leading == cell.left ? a : z);
  }
  return out;
}

// As ValidCellsAt on text made valid UTF-8 as layouts make it (U+FFFD for each bad byte),
// the offsets following their characters.
CellSpans CellsAt(const Font& font, std::string_view text, int32_t extra,
                  const std::vector<size_t>& offsets) {
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
    return ValidCellsAt(font, text, extra, offsets);
  std::string valid;
  std::vector<size_t> moved;
  for (size_t b = 0, next = 0; b < text.size();) {
    for (; next < offsets.size() && offsets[next] <= b; ++next) moved.push_back(valid.size());
    const gunichar c =
        g_utf8_get_char_validated(text.data() + b, static_cast<gssize>(text.size() - b));
    const size_t n = g_utf8_skip[static_cast<uint8_t>(text[b])];
    if (c == 0 || c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2) ||
        n > text.size() - b) {
      valid += "\xEF\xBF\xBD";
      ++b;
    } else {
      valid.append(text.substr(b, n));
      b += n;
    }
  }
  moved.resize(offsets.size(), valid.size());
  return ValidCellsAt(font, valid, extra, moved);
}

// The advance of each character of text (as CharStarts splits it): the distance from its
// leading edge to the next one's, the last reaching the text's width, so that they add up
// to Measure. A character inside a cluster starts where its cluster does.
std::vector<int32_t> CharAdvances(const Font& font, std::string_view text, int32_t extra) {
  const std::vector<size_t> starts = CharStarts(text);
  const CellSpans cells = CellsAt(font, text, extra, starts);
  std::vector<int32_t> advances(starts.size());
  for (size_t k = 0; k < starts.size(); ++k)
    advances[k] = (k + 1 < starts.size() ? cells.leading[k + 1] : cells.width) - cells.leading[k];
  return advances;
}

// Draws or measures lines with tab stops: segments between tabs start at the next
// multiple of the stop. Each segment is measured once: widths are kept and placed, not
// measured again from the start of the line.
class LineMetrics {
 public:
  LineMetrics(const Font& font, int32_t extra, int32_t tab_stop)
      : font_(font), extra_(extra), tab_stop_(tab_stop) {}

  // The widths of the segments of text between tabs (the whole text without tab stops).
  std::vector<int32_t> PieceWidths(std::string_view text) const {
    std::vector<int32_t> widths;
    size_t from = 0;
    for (;;) {
      const size_t tab = tab_stop_ > 0 ? text.find('\t', from) : std::string_view::npos;
      const std::string_view piece = text.substr(from, tab == std::string_view::npos ? std::string_view::npos : tab - from);
      widths.push_back(piece.empty() ? 0 : Measure(font_, piece, extra_));
      if (tab == std::string_view::npos) return widths;
      from = tab + 1;
    }
  }

  // Where text with these segment widths ends when it starts at x.
  int32_t Advance(int32_t x, const std::vector<int32_t>& widths) const {
    for (size_t i = 0; i < widths.size(); ++i) x = (i > 0 ? NextStop(x) : x) + widths[i];
    return x;
  }

  int32_t WidthOf(std::string_view text) const { return Advance(0, PieceWidths(text)); }

  // The x ranges of the characters starting at the given byte offsets (ascending) of one
  // line: one layout per segment.
  std::vector<std::pair<int32_t, int32_t>> Cells(std::string_view text,
                                                 const std::vector<size_t>& offsets) const {
    std::vector<std::pair<int32_t, int32_t>> cells;
    size_t from = 0, next = 0;
    int32_t x = 0;
    while (next < offsets.size()) {
      const size_t tab = tab_stop_ > 0 ? text.find('\t', from) : std::string_view::npos;
      const size_t to = tab == std::string_view::npos ? text.size() : tab;
      std::vector<size_t> inside;
      for (; next < offsets.size() && offsets[next] < to; ++next)
        inside.push_back(offsets[next] - from);
      const CellSpans piece = CellsAt(font_, text.substr(from, to - from), extra_, inside);
      for (const auto& [a, z] : piece.spans) cells.emplace_back(x + a, x + z);
      x += piece.width;
      if (tab == std::string_view::npos) break;
      for (; next < offsets.size() && offsets[next] == tab; ++next)
        cells.emplace_back(x, NextStop(x));
      x = NextStop(x);
      from = tab + 1;
    }
    cells.resize(offsets.size(), {x, x});
    return cells;
  }

  void Draw(Dc& dc, int32_t x, int32_t y, uint32_t options, const Rect* clip,
            std::string_view text) const {
    if (tab_stop_ <= 0) {
      ExtTextOut(dc, x, y, options, clip, text);
      return;
    }
    size_t from = 0;
    int32_t at = 0;
    for (;;) {
      const size_t tab = text.find('\t', from);
      const std::string_view piece = text.substr(from, tab == std::string_view::npos ? std::string_view::npos : tab - from);
      if (!piece.empty()) {
        ExtTextOut(dc, x + at, y, options, clip, piece);
        at += Measure(font_, piece, extra_);
      }
      if (tab == std::string_view::npos) return;
      at = NextStop(at);
      from = tab + 1;
    }
  }

 private:
  int32_t NextStop(int32_t x) const { return (x / tab_stop_ + 1) * tab_stop_; }

  const Font& font_;
  int32_t extra_;
  int32_t tab_stop_;
};

// Splits at CR LF and LF.
std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t from = 0;
  for (;;) {
    const size_t lf = text.find('\n', from);
    if (lf == std::string_view::npos) {
      lines.emplace_back(text.substr(from));
      return lines;
    }
    size_t end = lf;
    if (end > from && text[end - 1] == '\r') --end;
    lines.emplace_back(text.substr(from, end - from));
    from = lf + 1;
  }
}

// Breaks a line at blanks so that each piece fits width; a word wider than width stands
// alone. Breaks keep the prefix characters with their words. The width of the piece under
// way is kept as words join it, so each word is measured once.
std::vector<std::string> BreakWords(const std::string& line, int32_t width,
                                    const LineMetrics& metrics, bool prefixes) {
  std::vector<std::string> out;
  std::string current;
  int32_t current_width = 0;
  const std::vector<int32_t> blank = metrics.PieceWidths(" ");
  size_t pos = 0;
  while (pos <= line.size()) {
    size_t end = line.find(' ', pos);
    if (end == std::string::npos) end = line.size();
    const std::string_view word(line.data() + pos, end - pos);
    const std::vector<int32_t> pieces =
        metrics.PieceWidths(prefixes ? std::string_view(RemovePrefixes(word).text) : word);
    const int32_t joined = metrics.Advance(metrics.Advance(current_width, blank), pieces);
    if (current.empty() || joined > width) {
      if (!current.empty()) out.push_back(std::move(current));
      current.assign(word);
      current_width = metrics.Advance(0, pieces);
    } else {
      current.append(1, ' ').append(word);
      current_width = joined;
    }
    pos = end + 1;
  }
  out.push_back(std::move(current));
  return out;
}

}  // namespace

namespace {

int DrawTextLines(Dc& dc, std::string_view text, Rect* r, uint32_t format,
                  const DrawTextParams* params, std::string* modified) {
  if (r == nullptr) return 0;
  const Font& font = FontOf(dc);
  const int32_t extra = DcAccess::CharExtra(dc);
  const int32_t height = font.metrics.height;
  const bool prefixes = (format & kDtNoPrefix) == 0;
  const int32_t tab_stop =
      (format & kDtExpandTabs) ? 8 * std::max(1, font.metrics.ave_char_width) : 0;
  const LineMetrics metrics(font, extra, tab_stop);
  Rect area = *r;
  if (params != nullptr) {
    area.left += params->left_margin;
    area.right -= params->right_margin;
  }

  std::vector<std::string> raw;
  if (format & kDtSingleLine) {
    raw.emplace_back(text);
  } else {
    for (std::string& line : SplitLines(text)) {
      if (format & kDtWordBreak) {
        for (std::string& piece : BreakWords(line, area.Width(), metrics, prefixes))
          raw.push_back(std::move(piece));
      } else {
        raw.push_back(std::move(line));
      }
    }
  }
  std::vector<DrawLine> lines;
  for (const std::string& line : raw)
    lines.push_back(prefixes ? RemovePrefixes(line) : DrawLine{line, {}});
  bool shortened = false;
  if (format & (kDtPathEllipsis | kDtEndEllipsis | kDtWordEllipsis)) {
    for (DrawLine& line : lines) {
      if (metrics.WidthOf(line.text) <= area.Width()) continue;
      if (format & kDtPathEllipsis)
        line.text = PathEllipsis(font, line.text, area.Width(), extra);
      else if (format & kDtWordEllipsis)
        line.text = WordEllipsis(font, line.text, area.Width(), extra);
      else
        line.text = EndEllipsis(font, line.text, area.Width(), extra);
      line.underlines.clear();
      shortened = true;
    }
  }
  if (shortened && (format & kDtModifyString) && modified != nullptr) {
    std::string drawn;
    for (size_t i = 0; i < lines.size(); ++i) drawn += (i ? "\r\n" : "") + lines[i].text;
    *modified = std::move(drawn);
  }
  std::vector<int32_t> widths;
  int32_t widest = 0;
  for (const DrawLine& line : lines) {
    widths.push_back(metrics.WidthOf(line.text));
    widest = std::max(widest, widths.back());
  }
  const int32_t total = height * static_cast<int32_t>(lines.size());
  if (params != nullptr) params->length_drawn = static_cast<uint32_t>(text.size());
  if (format & kDtCalcRect) {
    r->right = area.left + widest + (params != nullptr ? params->right_margin : 0);
    r->bottom = r->top + total;
    return total;
  }
  int32_t y = area.top;
  if (format & kDtSingleLine) {
    if (format & kDtVCenter)
      y = area.top + (area.Height() - height) / 2;
    else if (format & kDtBottom)
      y = area.bottom - height;
  }
  const uint32_t old_align = dc.SetTextAlign(kTaLeft | kTaTop);
  const uint32_t options = (format & kDtNoClip) ? 0 : kEtoClipped;
  const Point org = dc.viewport_org();
  for (size_t i = 0; i < lines.size(); ++i, y += height) {
    int32_t x = area.left;
    if (format & kDtCenter)
      x = area.left + (area.Width() - widths[i]) / 2;
    else if (format & kDtRight)
      x = area.right - widths[i];
    metrics.Draw(dc, x, y, options, r, lines[i].text);
    // Prefixed characters are underlined like the font's own underline.
    std::vector<size_t> starts;
    for (const auto& underline : lines[i].underlines) starts.push_back(underline.first);
    for (const auto& [x0, x1] : metrics.Cells(lines[i].text, starts)) {
      Rect bar =
          Offset(Rect{x + x0, y + font.metrics.ascent + font.underline_offset, x + x1,
                      y + font.metrics.ascent + font.underline_offset + font.underline_thickness},
                 org.x, org.y);
      if (options & kEtoClipped) bar = Intersect(bar, Offset(*r, org.x, org.y));
      bar = Intersect(bar, internal::TargetBounds(dc));
      if (!bar.IsEmpty()) internal::FillDeviceRect(dc, bar, dc.text_color());
    }
  }
  dc.SetTextAlign(old_align);
  return total;
}

}  // namespace

int DrawTextEx(Dc& dc, std::string_view text, Rect* r, uint32_t format,
               const DrawTextParams* params) {
  return DrawTextLines(dc, text, r, format, params, nullptr);
}

int DrawTextEx(Dc& dc, std::string* text, Rect* r, uint32_t format,
               const DrawTextParams* params) {
  if (text == nullptr) return 0;
  const std::string original = *text;
  return DrawTextLines(dc, original, r, format, params, text);
}

int DrawText(Dc& dc, std::string_view text, Rect* r, uint32_t format) {
  return DrawTextEx(dc, text, r, format, nullptr);
}

}  // namespace platform::gdi
