// Fonts and text on Pango: a private font map over a fixed set of font files, layouts
// without kerning or ligatures, glyphs rendered to one-bit coverage and painted by the
// context.
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <cctype>
#include <list>
#include <mutex>

#include "platform/gdi/dc_internal.h"

namespace platform::gdi {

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
// every use holds the lock.
struct FontSystem {
  std::mutex mutex;
  PangoFontMap* map = nullptr;
  PangoContext* context = nullptr;
};

FontSystem& Fonts() {
  static FontSystem* system = [] {
    auto* fs = new FontSystem();
    FcConfig* config = FcConfigCreate();
    FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(kFontsConf),
                                   FcTrue);
    for (const char* file : kFontFiles)
      FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(file));
    fs->map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
    pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(fs->map), config);
    FcConfigDestroy(config);
    pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(fs->map), 96);
    fs->context = pango_font_map_create_context(fs->map);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_NONE);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_FULL);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
    pango_cairo_context_set_font_options(fs->context, options);
    cairo_font_options_destroy(options);
    pango_cairo_context_set_resolution(fs->context, 96);
    pango_context_set_round_glyph_positions(fs->context, TRUE);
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

PangoLayout* MakeLayout(FontSystem& fs, const Font& font, std::string_view text,
                        int32_t char_extra) {
  PangoLayout* layout = pango_layout_new(fs.context);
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

const Font& FontOf(const Dc& dc) {
  static const FontRef kDefault = DefaultGuiFont();
  return dc.font() ? *dc.font() : *kDefault;
}

int32_t Measure(const Font& font, std::string_view text, int32_t char_extra) {
  FontSystem& fs = Fonts();
  std::lock_guard<std::mutex> lock(fs.mutex);
  PangoLayout* layout = MakeLayout(fs, font, text, char_extra);
  const int32_t w = LayoutWidth(layout);
  g_object_unref(layout);
  return w;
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

bool SameLogFont(const LogFont& a, const LogFont& b) {
  return a.height == b.height && a.width == b.width && a.escapement == b.escapement &&
         a.orientation == b.orientation && a.weight == b.weight && a.italic == b.italic &&
         a.underline == b.underline && a.strike_out == b.strike_out &&
         a.char_set == b.char_set && a.pitch_and_family == b.pitch_and_family &&
         a.face_name == b.face_name;
}

// The fonts made so far, the most recently asked for first. Forms and scripts create the
// same fonts again and again, and a new font probes the font map at several sizes, which
// keeps what it loads: past the capacity the least recently used font goes and the font
// map's caches are emptied, so that neither grows with every new font.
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
      if (!SameLogFont(it->first, lf)) continue;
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
  bool evicted = false;
  {
    std::lock_guard<std::mutex> lock(cache.mutex);
    // Another thread may have made the same font meanwhile.
    if (FontRef font = find()) return font;
    cache.entries.emplace_front(lf, std::make_shared<Font>(*made));
    while (cache.entries.size() > kFontCacheCapacity) {
      cache.entries.pop_back();
      evicted = true;
    }
  }
  if (evicted) {
    FontSystem& fs = Fonts();
    std::lock_guard<std::mutex> lock(fs.mutex);
    pango_fc_font_map_cache_clear(PANGO_FC_FONT_MAP(fs.map));
  }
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
    if (SameLogFont(entry.first, lf)) return true;
  return false;
}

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
  std::optional<Rect> clip_rect;
  if (rect && (options & kEtoClipped)) clip_rect = Offset(*rect, org.x, org.y);
  if (rect && (options & kEtoOpaque)) {
    internal::FillDeviceRect(dc, Offset(*rect, org.x, org.y), dc.bk_color());
  } else if (dc.bk_mode() == kOpaque && cx > 0) {
    Rect cell = Offset(Rect{left, top, left + cx, top + tm.height}, org.x, org.y);
    if (clip_rect) cell = Intersect(cell, *clip_rect);
    internal::FillDeviceRect(dc, cell, dc.bk_color());
  }
  if (text.empty() || dc.target() == nullptr) return true;

  // Glyphs may overhang their cell: render with a margin of one em around it.
  const int32_t margin = font.em_px + 2;
  const Rect area = Offset(Rect{left - margin, top - margin, left + cx + margin,
                                top + tm.height + margin},
                           org.x, org.y);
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
    PangoLayout* layout = MakeLayout(fs, font, text, DcAccess::CharExtra(dc));
    const int32_t baseline = PANGO_PIXELS(pango_layout_get_baseline(layout));
    cairo_move_to(cr, left + org.x - visible.left,
                  top + org.y + tm.ascent - baseline - visible.top);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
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

std::string StripPrefixes(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&') {
      if (i + 1 < text.size() && text[i + 1] == '&') {
        out += '&';
        ++i;
      }
      continue;
    }
    out += text[i];
  }
  return out;
}

// Replaces the end of the part before the last path separator by "..." until the text
// fits; the last component is kept whole.
std::string PathEllipsis(const Font& font, const std::string& text, int32_t width,
                         int32_t extra) {
  const size_t sep = text.find_last_of("\\/");
  if (sep == std::string::npos) return text;
  const std::string tail = text.substr(sep);
  std::string head = text.substr(0, sep);
  while (!head.empty()) {
    size_t cut = head.size() - 1;
    while (cut > 0 && (static_cast<unsigned char>(head[cut]) & 0xC0) == 0x80) --cut;
    head.resize(cut);
    const std::string candidate = head + "..." + tail;
    if (Measure(font, candidate, extra) <= width) return candidate;
  }
  return "..." + tail;
}

}  // namespace

int DrawText(Dc& dc, std::string_view text, Rect* r, uint32_t format) {
  if (r == nullptr) return 0;
  const Font& font = FontOf(dc);
  const int32_t extra = DcAccess::CharExtra(dc);
  std::string shown = (format & kDtNoPrefix) ? std::string(text) : StripPrefixes(text);
  int32_t cx = shown.empty() ? 0 : Measure(font, shown, extra);
  if ((format & kDtPathEllipsis) && cx > r->Width()) {
    shown = PathEllipsis(font, shown, r->Width(), extra);
    cx = Measure(font, shown, extra);
  }
  const int32_t height = font.metrics.height;
  if (format & kDtCalcRect) {
    r->right = r->left + cx;
    r->bottom = r->top + height;
    return height;
  }
  int32_t x = r->left;
  if (format & kDtCenter)
    x = r->left + (r->Width() - cx) / 2;
  else if (format & kDtRight)
    x = r->right - cx;
  int32_t y = r->top;
  if (format & kDtVCenter)
    y = r->top + (r->Height() - height) / 2;
  else if (format & kDtBottom)
    y = r->bottom - height;
  const uint32_t old_align = dc.SetTextAlign(kTaLeft | kTaTop);
  ExtTextOut(dc, x, y, (format & kDtNoClip) ? 0 : kEtoClipped, r, shown);
  dc.SetTextAlign(old_align);
  return height;
}

}  // namespace platform::gdi
